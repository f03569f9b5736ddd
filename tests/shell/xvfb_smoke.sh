#!/usr/bin/env bash
# Starts the real application under Xvfb with a temporary home folder and checks that the
# window opens at 1280 x 820 titled "Vozododer", that the page reaches the command table
# through the bridge, that a menu accelerator reaches the page as its event, that a second
# start hands its deep link to the running instance and refuses malformed ones with a
# message, that the process ends cleanly on SIGTERM, and that start-up failures end with
# status 101 and one line on standard error. The shipped program ignores an updater key, a
# release feed and the interface's public settings from the environment (only the test build,
# vozododer-test, takes them): its start-up check asks its own HTTPS feed, which a loopback
# proxy sees and refuses.
#
#   tests/shell/xvfb_smoke.sh /path/to/vozododer /path/to/vozododer-test
set -uo pipefail

bin="${1:?usage: xvfb_smoke.sh /path/to/vozododer /path/to/vozododer-test}"
test_bin="${2:?usage: xvfb_smoke.sh /path/to/vozododer /path/to/vozododer-test}"
for tool in Xvfb xdotool xwininfo dbus-daemon python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

work="$(mktemp -d /tmp/voz-smoke-XXXXXX)"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_session.sh"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  session_cleanup
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- bridge trace"; cat "$work/trace.jsonl" 2>/dev/null
  echo "--- application output"; cat "$work/app.log" 2>/dev/null
  echo "--- requests seen on loopback"; cat "$work/requests.log" 2>/dev/null
  display_report
  exit 1
}

# One loopback server that notes every request line and answers none: it is the release feed
# the environment names and the HTTPS proxy through which the program's own feed is asked.
python3 -u - >"$work/requests.out" 2>"$work/requests.log" <<'PY' &
import http.server, sys
class Refuse(http.server.BaseHTTPRequestHandler):
    def do_CONNECT(self): self.send_error(502)
    def do_GET(self): self.send_error(404)
    def log_message(self, *args): sys.stderr.write(self.requestline + "\n")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Refuse)
print("port", server.server_address[1])
server.serve_forever()
PY
server_pid=$!
wait_for 10 grep -q '^port ' "$work/requests.out" || fail "the loopback server did not start"
loopback="http://127.0.0.1:$(sed -n 's/^port //p' "$work/requests.out")"

# ---- start-up failures -------------------------------------------------------
mkdir -p "$work/home"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$bin" 2>&1 >/dev/null)"; rc=$?
[ "$rc" -eq 101 ] || fail "without a display the exit status is $rc, not 101"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "without a display stderr is not one line: $out"
case "$out" in *display*) ;; *) fail "the no-display message does not say so: $out" ;; esac

# ---- display and session bus -------------------------------------------------
start_display_and_bus >"$work/session.err" || fail "$(cat "$work/session.err")"

# replaces the calling (sub)shell, so that a background start's pid is the application's
app_bin="$bin"
run_app() {
  exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u no_proxy -u NO_PROXY -u ALL_PROXY -u all_proxy \
    HOME="$work/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
    VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" \
    VOZODODER_UPDATER_ENDPOINT="$loopback/from-environment/latest.json" https_proxy="$loopback" \
    "$app_bin" "$@"
}

out="$(app_bin="$test_bin" VOZODODER_UPDATER_PUBKEY="not a key" run_app 2>&1 >/dev/null)"; rc=$?
[ "$rc" -eq 101 ] || fail "a broken context gives exit status $rc, not 101"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "a broken context writes more than one line: $out"
case "$out" in *"context failed while it was being created"*) ;; *) fail "unexpected context failure text: $out" ;; esac
xdotool search --name '^Vozododer$' >/dev/null 2>&1 && fail "a window opened although the context failed"
# the test build takes the interface's public settings from the environment, and refuses an
# address the page could not be allowed to connect to
out="$(app_bin="$test_bin" PUBLIC_VOZODODER_AUTH_URL="javascript:alert(1)" run_app 2>&1 >/dev/null)"; rc=$?
[ "$rc" -eq 101 ] || fail "a public setting that is no web address gives exit status $rc, not 101"
case "$out" in *"PUBLIC_VOZODODER_AUTH_URL is not an http or https address"*) ;; *) fail "unexpected public setting failure text: $out" ;; esac

# ---- the running application -------------------------------------------------
# arguments other than deep links are ignored; the shipped program never reads its updater
# key or the interface's public settings from the environment, so broken ones there change
# nothing
start_running_app() {
  VOZODODER_UPDATER_PUBKEY="not a key" PUBLIC_VOZODODER_AUTH_URL="javascript:alert(1)" run_app --no-such-option extra-argument
}
launch_app "$work/app.log" start_running_app || fail "the display could not be started again"
wait_for 30 window_shown || fail "no window titled Vozododer appeared"
win="$(window_shown)"
geometry="$(xwininfo -id "$win")"
width="$(printf '%s\n' "$geometry" | sed -n 's/^ *Width: //p')"
height="$(printf '%s\n' "$geometry" | sed -n 's/^ *Height: //p')"
[ "$width" = 1280 ] && [ "$height" = 820 ] || fail "window is ${width}x${height}, not 1280x820"
[ "$(xdotool getwindowname "$win")" = "Vozododer" ] || fail "window title is $(xdotool getwindowname "$win")"

traced() { grep -qF "$1" "$work/trace.jsonl" 2>/dev/null; }
wait_for 30 traced '{"kind":"invoke","command":"get_editor_preferences"' \
  || fail "the page did not call get_editor_preferences through the bridge"

# the start-up update check of the shipped program asks its own feed over HTTPS, never the
# plain-http one the environment names
wait_for 60 grep -q '^CONNECT [^ ]*:443 ' "$work/requests.log" \
  || fail "the shipped program did not ask its own HTTPS release feed"
grep -q 'from-environment' "$work/requests.log" && fail "the shipped program read the release feed the environment names"

# a menu accelerator reaches the page's listener (retried until the page has subscribed)
xdotool windowfocus --sync "$win" 2>/dev/null || true
delivered=""
for attempt in $(seq 1 40); do
  xdotool key --clearmodifiers ctrl+n
  if wait_for 1 traced '{"kind":"delivered","event":"vozododer:new-book"'; then delivered=yes; break; fi
done
[ -n "$delivered" ] || fail "New Book (Ctrl+N) did not reach the page"
traced '{"kind":"event","event":"vozododer:new-book"' || fail "the shell did not trace the sent event"
xdotool key --clearmodifiers ctrl+shift+e
wait_for 10 traced '{"kind":"delivered","event":"vozododer:export-book-archive"' \
  || fail "Export Current Book (Ctrl+Shift+E) did not reach the page"

# a second start hands its deep link to the running instance and ends
(run_app "vozododer://auth/confirm?token_hash=abc&type=signup") >"$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the second instance ended with status $rc"
wait_for 10 traced '{"kind":"event","event":"vozododer:deep-link"' \
  || fail "the deep link did not reach the running instance"
shown=0
for w in $(xdotool search --name '^Vozododer$'); do
  xwininfo -id "$w" | grep -q IsViewable && shown=$((shown + 1))
done
[ "$shown" -eq 1 ] || fail "the second start opened another window"

# malformed deep links are refused with a message by the starting instance, never reach the
# running one, and GLib never sees them
long_link="vozododer://auth/confirm?token_hash=$(head -c 100000 /dev/zero | tr '\0' 'a')"
many_links=(); for i in $(seq 1 2000); do many_links+=("vozododer://auth/confirm?n=$i"); done
(run_app "$(printf 'vozododer://auth/\xff\xfe')" "$long_link" "$(printf 'vozododer://auth/a\nb')") \
  >"$work/bad-links.log" 2>&1; rc=$?
[ "$rc" -eq 0 ] || fail "a start with malformed deep links ended with status $rc"
grep -q "not valid UTF-8" "$work/bad-links.log" || fail "invalid UTF-8 was not refused with a message: $(cat "$work/bad-links.log")"
grep -q "bytes was refused" "$work/bad-links.log" || fail "an overlong link was not refused: $(cat "$work/bad-links.log")"
grep -q "control characters" "$work/bad-links.log" || fail "a link with a line break was not refused"
grep -qi "critical" "$work/bad-links.log" && fail "GLib complained about a deep link: $(cat "$work/bad-links.log")"
(run_app "${many_links[@]}") >"$work/many-links.log" 2>&1 || fail "a start with 2,000 links failed"
grep -q "1984 more deep links were refused" "$work/many-links.log" \
  || fail "2,000 links at once were not capped: $(head -c 300 "$work/many-links.log")"
wait_for 60 bash -c "[ \$(grep -c '\"kind\":\"event\",\"event\":\"vozododer:deep-link\"' '$work/trace.jsonl') -ge 2 ]" \
  || fail "the capped links did not reach the running instance"
sleep 0.5
[ "$(grep -c '"kind":"event","event":"vozododer:deep-link"' "$work/trace.jsonl")" -eq 2 ] \
  || fail "malformed deep links reached the running instance"

kill -0 "$app_pid" 2>/dev/null || fail "the application ended on its own"
kill -TERM "$app_pid"
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit status after SIGTERM is $rc, not 0"

echo "PASS: window 1280x820 \"Vozododer\", bridge call, menu event, deep link, clean exit"
