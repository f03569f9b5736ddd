#!/usr/bin/env bash
# Writing in the real window under Xvfb: the interface (the real build, with a small driver
# that opens a chapter) runs in the test build of the application; keys typed through X reach
# the chapter's file after the autosave pause, and text typed just before Quit is written
# before the application ends.
#
#   tests/shell/xvfb_editor.sh /path/to/vozododer-test /path/to/built/interface
set -uo pipefail

bin="${1:?usage: xvfb_editor.sh /path/to/vozododer-test /path/to/built/interface}"
ui="${2:?usage: xvfb_editor.sh /path/to/vozododer-test /path/to/built/interface}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
[ -f "$ui/index.html" ] || { echo "FAIL: no built interface at $ui"; exit 1; }

work="$(mktemp -d /tmp/voz-editor-XXXXXX)"
. "$here/xvfb_session.sh"
trap session_cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- chapter"; cat "$chapter" 2>/dev/null
  echo "--- bridge trace"; tail -n 40 "$work/trace.jsonl" 2>/dev/null
  echo "--- application output"; tail -n 40 "$work/app.log" 2>/dev/null
  display_report
  exit 1
}

# the real interface with the driver beside it
cp -r "$ui" "$work/pages"
cp "$here/editor_smoke/driver.js" "$work/pages/editor-smoke-driver.js"
sed -i 's|</body>|<script src="/editor-smoke-driver.js"></script></body>|' "$work/pages/index.html"
grep -q editor-smoke-driver "$work/pages/index.html" || fail "the driver could not be added to the page"

# a book in the library folder
book="$work/home/Documents/Vozododer/smoke-book"
chapter="$book/manuscript/act-1/chapter-1.md"
mkdir -p "$book/manuscript/act-1"
printf -- '---\ntitle: Smoke Book\n---\n\n# Smoke Book\n' >"$book/book.md"
printf -- '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n' >"$book/manuscript/act-1.md"
printf -- '---\ntitle: First Light\nunit_type: chapter\norder: 1\n---\n\n# First Light\n\nThe harbour was quiet.\n' >"$chapter"

start_display_and_bus >"$work/session.err" || fail "$(cat "$work/session.err")"
launch_app "$work/app.log" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
  VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" VOZODODER_TEST_PAGES="$work/pages" \
  VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
  "$bin" || fail "the display could not be started again"

traced() { grep -qF "$1" "$work/trace.jsonl" 2>/dev/null; }
wait_for 60 traced '"command":"report:editor-ready"' || fail "the chapter did not open in the editor"
traced '"command":"report:driver-failed"' && fail "the driver could not open the chapter"

win=""
for w in $(xdotool search --name '^Vozododer$' 2>/dev/null); do win="$w"; done
[ -n "$win" ] || fail "no window"
xdotool windowfocus --sync "$win" 2>/dev/null || true

# typed keys reach the file once the author pauses
xdotool type --delay 40 ' Boats came in.'
has() { grep -qF "$1" "$chapter"; }
wait_for 20 has 'The harbour was quiet. Boats came in.' || fail "the typed text did not reach the file"
grep -q '^title: First Light$' "$chapter" || fail "the frontmatter changed"

# text typed just before Quit is written before the application ends
xdotool type --delay 20 ' Gulls.'
xdotool key --clearmodifiers ctrl+q
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the application did not end after Quit"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit status after Quit is $rc"
has 'The harbour was quiet. Boats came in. Gulls.' || fail "the text typed before Quit was lost"
traced '"event":"vozododer:before-close"' || fail "the page was not asked to save before closing"

echo "PASS: typed text saved after the pause and before Quit"
