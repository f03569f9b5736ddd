#!/usr/bin/env bash
# An account confirmed through the desktop's deep link, in the real window under Xvfb: the test
# build of the application runs the real interface (with a small driver beside it that follows
# the account's screens) pointed at a loopback stand-in of the sign-in service through its
# public settings. The author signs up with keys typed through X; the confirmation mail's token
# comes back to the application as the desktop hands it a "vozododer:" link (a second start
# with the link, which passes it to the running instance); the window then shows the account
# confirmed and signed in.
#
#   tests/shell/xvfb_account.sh /path/to/vozododer-test /path/to/built/interface
set -uo pipefail

bin="${1:?usage: xvfb_account.sh /path/to/vozododer-test /path/to/built/interface}"
ui="${2:?usage: xvfb_account.sh /path/to/vozododer-test /path/to/built/interface}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb xdotool dbus-daemon node curl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
[ -f "$ui/index.html" ] || { echo "FAIL: no built interface at $ui"; exit 1; }

work="$(mktemp -d /tmp/voz-account-XXXXXX)"
. "$here/xvfb_session.sh"
auth_pid=""
cleanup() {
  [ -n "$auth_pid" ] && kill "$auth_pid" 2>/dev/null
  session_cleanup
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- bridge trace"; tail -n 40 "$work/trace.jsonl" 2>/dev/null
  echo "--- application output"; tail -n 40 "$work/app.log" 2>/dev/null
  echo "--- second start"; cat "$work/second.log" 2>/dev/null
  echo "--- sign-in service"; cat "$work/auth.log" 2>/dev/null
  display_report
  exit 1
}

email="ada@example.test"
password="correct horse 9"
confirm_page="https://vozododer.example/auth/confirm"

# the stand-in sign-in service
node "$here/account_smoke/sign_in_service.mjs" "$work/auth.json" >"$work/auth.log" 2>&1 &
auth_pid=$!
wait_for 30 test -s "$work/auth.json" || fail "the stand-in sign-in service did not start"
field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/auth.json" "$1"; }
auth_url="$(field url)" && auth_key="$(field publishableKey)" || fail "the sign-in service's address is unreadable"

# the real interface with the driver beside it
cp -r "$ui" "$work/pages"
cp "$here/account_smoke/driver.js" "$work/pages/account-smoke-driver.js"
sed -i 's|</body>|<script src="/account-smoke-driver.js"></script></body>|' "$work/pages/index.html"
grep -q account-smoke-driver "$work/pages/index.html" || fail "the driver could not be added to the page"
# a book in the library folder, so that the window shows its library once signed in
book="$work/home/Documents/Vozododer/harbour-lights"
mkdir -p "$book"
printf -- '---\ntype: book\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n' >"$book/book.md"

start_display_and_bus >"$work/session.err" || fail "$(cat "$work/session.err")"
# replaces the calling (sub)shell, so that a background start's pid is the application's
run_app() {
  exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u PUBLIC_VOZODODER_AI_GATEWAY_URL \
    HOME="$work/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
    VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" VOZODODER_TEST_PAGES="$work/pages" \
    VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
    PUBLIC_VOZODODER_AUTH_URL="$auth_url" PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY="$auth_key" \
    PUBLIC_VOZODODER_AUTH_CONFIRM_URL="$confirm_page" \
    "$bin" "$@"
}
launch_app "$work/app.log" run_app || fail "the display could not be started again"

traced() { grep -qF "$1" "$work/trace.jsonl" 2>/dev/null; }
# step SECONDS NAME WHAT: waits for the driver to report the step (or its failure)
step() {
  local failed='"command":"report:driver-failed' done="\"command\":\"report:$2\""
  wait_for "$1" bash -c "grep -qF -e '$failed' -e '$done' '$work/trace.jsonl'"
  traced "$failed" && fail "$3 ($(grep -m1 -o 'report:driver-failed[^"]*' "$work/trace.jsonl" | sed 's/^report://'))"
  traced "$done" || fail "$3"
}
step 90 sign-up-form "the sign-up form did not open"

# the mapped window: the program's hidden leader window carries the same title
wait_for 20 window_shown || fail "no window"
win="$(window_shown)"
xdotool windowfocus --sync "$win" 2>/dev/null || true

# the author signs up: email, then the password field, then Enter sends the form
xdotool type --delay 40 "$email"
xdotool key --clearmodifiers Tab
xdotool type --delay 40 "$password"
xdotool key --clearmodifiers Return
step 90 awaiting-confirmation "the window does not wait for the confirmation"

# the confirmation mail, for the confirmation page: its one-time token hash, which the page
# hands to the application as it is. (The token is what confirms the address, so only the
# application's own link can finish the sign-up: the window's retries of the typed password
# keep failing until then.)
mail() { curl -sf "$auth_url/__mailbox?email=$email" >"$work/mail.json" && grep -q '"tokenHash"' "$work/mail.json"; }
wait_for 30 mail || fail "no confirmation mail was sent to $email"
mailed() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0][sys.argv[2]])' "$work/mail.json" "$1"; }
[ "$(mailed redirectTo)" = "$confirm_page" ] || fail "the sign-up asked for '$(mailed redirectTo)' as its confirmation page"
token_hash="$(mailed tokenHash)"

# the desktop hands the page's link to the application: a second start, which passes it to the
# running instance over the session bus and ends
(run_app "vozododer://auth/confirm?token_hash=$token_hash&type=signup") >"$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the second start ended with status $rc"
wait_for 30 traced '"kind":"event","event":"vozododer:deep-link"' || fail "the link did not reach the page as a deep link"
step 90 account-confirmed "the window did not show the account confirmed and signed in"

echo "PASS: signed up in the window, confirmed through the deep link, shown signed in"
