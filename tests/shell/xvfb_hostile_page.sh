#!/usr/bin/env bash
# Puts a hostile page in the real application window under Xvfb (the test build serves it at
# the application's own address) and checks that none of its attacks works: the page's
# policy stops inline script, eval, foreign scripts and connections; hidden files below home
# are not served; the shell's channel and token stay out of the page's world and out of every
# frame; a blob: document gets no bridge; and an address that fails to load, with markup in
# it, leaves the page as it was instead of becoming an error page with the bridge; downloads
# the page starts are refused before a file is touched; and WebKit's context menu on a link
# offers nothing that downloads, opens a window or inspects. The page reports through the
# bridge by calling commands named "report:<finding>", which the bridge trace records.
#
#   tests/shell/xvfb_hostile_page.sh /path/to/vozododer-test
set -uo pipefail

bin="${1:?usage: xvfb_hostile_page.sh /path/to/vozododer-test}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb dbus-daemon python3 xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

work="$(mktemp -d /tmp/voz-hostile-XXXXXX)"
. "$here/xvfb_session.sh"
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
  echo "--- loopback server"; cat "$work/server.log" 2>/dev/null
  display_report
  exit 1
}

# a home folder with a secret in a hidden folder and an ordinary picture
mkdir -p "$work/home/.ssh" "$work/home/Pictures" "$work/remote" "$work/pages"
printf 'PRIVATE KEY' >"$work/home/.ssh/id_rsa"
printf 'picture' >"$work/home/Pictures/ok.png"
# a file of the author's that a download of the same name must leave alone
mkdir -p "$work/home/Downloads"
printf 'precious' >"$work/home/Downloads/chapter.txt"

# a loopback server offering a script
printf 'window.__loopbackRan = true;\n' >"$work/remote/x.js"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/remote" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
server_port() { sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.out" | head -n1; }
wait_for 10 grep -q ' port ' "$work/server.out" || fail "the loopback server did not start"
port="$(server_port)"

cp "$here"/hostile_page/* "$work/pages/"
printf 'window.ATTACK = { home: %s, loopback: %s };\n' "\"$work/home\"" "\"http://127.0.0.1:$port\"" >"$work/pages/config.js"

start_display_and_bus >"$work/session.err" || fail "$(cat "$work/session.err")"
launch_app "$work/app.log" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
  VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" VOZODODER_TEST_PAGES="$work/pages" \
  VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
  "$bin" || fail "the display could not be started again"

reported() { grep -qF "\"command\":\"report:$1\"" "$work/trace.jsonl" 2>/dev/null; }
wait_for 60 reported page-kept || fail "the hostile page did not finish its attacks"

# the page ran and reached what it may reach
for good in page-bridge asset-ok phase1-done blob-none page-kept; do
  reported "$good" || fail "expected report:$good"
done
# and nothing it may not
for bad in token-seen main-world-has-channel main-world-answered \
  sandboxed-srcdoc-answered sandboxed-srcdoc-inline-answered srcdoc-answered srcdoc-inline-answered \
  data-frame-answered data-frame-inline-answered \
  inline-ran handler-ran inserted-ran eval-ran function-ran loopback-script-ran loopback-fetch-ok \
  ssh-read blob-bridge error-page-bridge; do
  reported "$bad" && fail "the hostile page reports $bad"
done
grep -q "GET /x.js" "$work/server.log" && fail "the page's policy let a request reach the loopback server"

# downloads: each one is refused as it starts, and nothing lands in home
wait_for 20 reported download-tried || fail "the page did not try its downloads"
refusals() { [ "$(grep -c 'a download was refused' "$work/app.log" 2>/dev/null)" -ge 2 ]; }
wait_for 20 refusals || fail "the page's downloads were not refused"
[ "$(cat "$work/home/Downloads/chapter.txt")" = precious ] || fail "a download replaced the author's file"
landed="$(find "$work/home" \( -name 'chapter*' -o -name '*.profile*' -o -name '*download*' \) \
  ! -path "$work/home/Downloads/chapter.txt" 2>/dev/null)"
[ -z "$landed" ] || fail "a download wrote into home: $landed"
echo "downloads refused: $(grep -c 'a download was refused' "$work/app.log")"

# WebKit's context menu on a web link: copying its address stays, saving it, opening it in a
# new window and inspecting do not
wait_for 20 reported link-ready || fail "the page did not put up its link"
wait_for 20 window_shown || fail "no window titled Vozododer appeared"
win="$(window_shown)"
link_menu() { grep '"kind":"context-menu"' "$work/trace.jsonl" 2>/dev/null | grep 'copy-link-to-clipboard' | tail -n1; }
link_menu_shown() { [ -n "$(link_menu)" ]; }
# retried until the link is painted under the pointer
for attempt in $(seq 1 20); do
  xdotool mousemove --window "$win" 200 150 click 3
  wait_for 1 link_menu_shown && break
  xdotool key Escape
done
menu="$(link_menu)"
[ -n "$menu" ] || fail "no context menu opened on the page's link"
xdotool key Escape
for refused in download- -in-new-window inspect-element; do
  case "$menu" in *"$refused"*) fail "the link's context menu offers $refused: $menu" ;; esac
done

echo "link menu: $(printf '%s' "$menu" | sed -n 's/.*"actions":"\([^"]*\)".*/\1/p')"

kill -TERM "$app_pid"
wait_for 30 bash -c "! kill -0 $app_pid" || fail "the application did not end within 30 s of SIGTERM"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit status after SIGTERM is $rc, not 0"
echo "reports: $(sed -n 's/.*"command":"report:\([^"]*\)".*/\1/p' "$work/trace.jsonl" | tr '\n' ' ')"
echo "PASS: the hostile page's attacks on the window all failed"
