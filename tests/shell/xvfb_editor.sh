#!/usr/bin/env bash
# Writing in the real window under Xvfb: the interface (the real build, with a small driver
# that opens a chapter and says where to press) runs in the test build of the application;
# keys typed through X into the new-book wizard never reach the chapter behind it, keys typed
# into the chapter reach its file after the autosave pause, and text typed just before Quit is
# written before the application ends.
#
#   tests/shell/xvfb_editor.sh /path/to/vozododer-test /path/to/built/interface /path/to/window_colours
set -uo pipefail

usage="usage: xvfb_editor.sh /path/to/vozododer-test /path/to/built/interface /path/to/window_colours"
bin="${1:?$usage}"
ui="${2:?$usage}"
colours="${3:?$usage}"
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

# the mapped window: the program's hidden leader window carries the same title
wait_for 20 window_shown || fail "no window"
win="$(window_shown)"
xdotool windowfocus --sync "$win" 2>/dev/null || true

# the page's place on the screen, from where the pointer is in both
xdotool mousemove --window "$win" 200 300
wait_for 30 traced '"command":"report:pointer:' || fail "the page saw no pointer"
IFS=: read -r screen_x screen_y page_x page_y < <(grep -o '"report:pointer:[-0-9:]*"' "$work/trace.jsonl" | tail -n1 | tr -d '"' | cut -d: -f3-)
origin_x=$((screen_x - page_x)) origin_y=$((screen_y - page_y))

# press NAME: a click where the driver says the page's NAME is
press() {
  local x y
  wait_for 30 traced "\"command\":\"report:at:$1:" || fail "the driver did not find $1"
  IFS=: read -r x y < <(grep -o "\"report:at:$1:[-0-9:]*\"" "$work/trace.jsonl" | tail -n1 | tr -d '"' | cut -d: -f4-)
  xdotool mousemove --sync $((origin_x + x)) $((origin_y + y)) click 1
}

# keys typed into the new-book wizard stay out of the chapter behind it, after focus mode on
# and off and a press in the text
original="$(cat "$chapter")"
press focus-mode
press exit-focus-mode
press text
xdotool key --clearmodifiers ctrl+n
press nonfiction
xdotool type --delay 40 'zebra '
press next
wait_for 30 traced '"command":"report:text-' || fail "the wizard did not go on to its next step"
traced '"command":"report:text-changed"' && fail "keys typed into the wizard reached the chapter's text"
[ "$(cat "$chapter")" = "$original" ] || fail "keys typed into the wizard reached the chapter's file"
xdotool key --clearmodifiers Escape
wait_for 30 traced '"command":"report:caret-at-end"' || fail "the wizard did not close"

# typed keys reach the file once the author pauses
xdotool type --delay 40 ' Boats came in.'
has() { grep -qF "$1" "$chapter"; }
wait_for 20 has 'The harbour was quiet. Boats came in.' || fail "the typed text did not reach the file"
# that save holds this typing and nothing the wizard took
[ "$(cat "$chapter")" = "${original/The harbour was quiet./The harbour was quiet. Boats came in.}" ] \
  || fail "the save holds more than the typing"

# Edit ▸ Undo and Redo reach the text's own history (the actions the menu items name, as the
# menu activates them)
app_action() {
  gdbus call --session --dest com.tovrel.vozododer --object-path /com/tovrel/vozododer \
    --method org.gtk.Actions.Activate "$1" '[]' '{}' >/dev/null
}
lacks() { ! grep -qF "$1" "$chapter"; }
app_action undo || fail "Edit ▸ Undo could not be chosen"
wait_for 20 lacks 'Boats came in.' || fail "Edit ▸ Undo did not undo the typing"
app_action redo || fail "Edit ▸ Redo could not be chosen"
wait_for 20 has 'The harbour was quiet. Boats came in.' || fail "Edit ▸ Redo did not bring the typing back"
# ... also a change the engine never saw as an edit of its own (strong emphasis by its key)
typed="$(cat "$chapter")"
xdotool key --clearmodifiers End shift+Home
xdotool key --clearmodifiers ctrl+b
wait_for 20 has '**' || fail "Ctrl+B did not make the selection strong"
app_action undo || fail "Edit ▸ Undo could not be chosen"
wait_for 20 lacks '**' || fail "Edit ▸ Undo did not undo the strong emphasis"
[ "$(cat "$chapter")" = "$typed" ] || fail "Edit ▸ Undo undid more than the strong emphasis"
xdotool key --clearmodifiers End

# the menu bar as the desktop shows it: the editing items with their keys, a Help menu that
# is not empty
menus="$(gdbus call --session --dest com.tovrel.vozododer --object-path /com/tovrel/vozododer/menus/menubar \
  --method org.gtk.Menus.Start "[$(seq -s, 0 40)]" 2>&1)" || fail "the menu bar is not on the bus: $menus"
printf '%s\n' "$menus" >"$work/menus.txt"
python3 - "$work/menus.txt" <<'PY' || fail "the menu bar is not as the desktop should show it: $menus"
import re, sys
text = open(sys.argv[1]).read()
# each menu of the bar: (group, menu) and its items, each item a dict of its attributes
menus = {}
for group, menu, body in re.findall(r"\((?:uint32 )?(\d+), (?:uint32 )?(\d+), \[(.*?)\]\)", text):
    menus[(int(group), int(menu))] = [dict(re.findall(r"'([:\w]+)': <('[^']*'|\([^)]*\))>", item)) for item in re.findall(r"\{(.*?)\}", body)]
def items(where):
    out = []
    for item in menus.get(where, []):
        link = re.search(r"(\d+), (?:uint32 )?(\d+)", item.get(":section", ""))
        out += items((int(link[1]), int(link[2]))) if link else [item]
    return out
bar = {item["label"].strip("'"): re.search(r"(\d+), (?:uint32 )?(\d+)", item[":submenu"]) for item in menus[(0, 0)]}
submenu = lambda name: items((int(bar[name][1]), int(bar[name][2])))
keys = {item["label"].strip("'"): item.get("accel", "").strip("'") for item in submenu("Edit")}
want = {"Undo": "<Primary>z", "Redo": "<Primary><Shift>z", "Cut": "<Primary>x", "Copy": "<Primary>c", "Paste": "<Primary>v", "Select All": "<Primary>a"}
assert keys == want, f"the Edit menu shows {keys}"
assert submenu("Help"), "the Help menu is empty"
PY

# the window and the About dialog carry the application's icon (the window's waited for as the
# dialog's always was: once, on a loaded display, the property was not there at the first look)
has_icon() { xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '; }
wait_for 10 has_icon "$win" || fail "the window has no icon"
app_action about || fail "About could not be chosen"
about=""
find_about() { about="$(xdotool search --onlyvisible --name '^About Vozododer$' 2>/dev/null | tail -n1)"; [ -n "$about" ]; }
wait_for 20 find_about || fail "no About dialog"
wait_for 10 has_icon "$about" || fail "the About dialog has no icon"
# ... and draws the application's logo (the icon's dark green), not a missing-image sign
logo_drawn() { [ "$("$colours" "$about" 44 92 92 16 2>/dev/null || echo 0)" -gt 300 ]; }
wait_for 10 logo_drawn || fail "the About dialog does not draw the application's logo ($("$colours" "$about" 44 92 92 16 2>&1) pixels of its green)"
xdotool windowfocus --sync "$about" 2>/dev/null || true
xdotool key --clearmodifiers Escape
wait_for 20 bash -c "! xdotool search --onlyvisible --name '^About Vozododer$'" || fail "the About dialog did not close"
xdotool windowfocus --sync "$win" 2>/dev/null || true

# text typed just before Quit is written before the application ends
xdotool type --delay 20 ' Gulls.'
xdotool key --clearmodifiers ctrl+q
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the application did not end after Quit"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit status after Quit is $rc"
has 'The harbour was quiet. Boats came in. Gulls.' || fail "the text typed before Quit was lost"
# ... once the page had every key the window handed it, not when it stopped waiting for them
grep -F 'Saving before closing without every key press' "$work/app.log" \
  && fail "the page was told of key presses it never got, and waited for them"
traced '"event":"vozododer:before-close"' || fail "the page was not asked to save before closing"

echo "PASS: keys in the wizard stay out of the chapter; typed text saved after the pause and before Quit; Edit menu, Help menu and icons"
