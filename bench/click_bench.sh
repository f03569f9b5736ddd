#!/usr/bin/env bash
# Clicks in the real window, as the author makes them: real X pointer clicks (xdotool on the Xvfb
# display) on the test build of the application showing the real interface, on a generated book
# of 3,000 chapters (bench/large_book_bench.py --generate) with a chapter of 100,000 words and a
# second, small book beside it in the library.
#
# Beside the application, in the same shell (a second process of the same program, its window
# next to the first), runs the baseline: a plain page listing the same chapters beside a plain
# editable element, which reads a chapter with the same bridge command (`read_tree_entry`) and
# shows its paragraphs (bench/click/plain*). Each click is timed in its page from the real press
# to the frame after the one that drew what the click opens (the rule of the first screen).
# The chapters are clicked in turn in both windows, the order of the two turning from click to
# click, and a window prepares its next click before the other is clicked.
#
# Printed, with the load average:
# - opening the large book from the library until its tree is painted: the first opening in the
#   process, and reopenings after another book was opened (goal: <= 300 ms);
# - a click on a chapter until its text is painted: p50 and p95 of both windows, and the median
#   of the per-pair ratios (goal: the application <= 1.3 times the plain page, p50 and p95); the
#   application's time split, from its bridge trace, into the back end answering the commands
#   the page sent after the click and the rest (the page's own work and painting);
# - memory with the long chapter open in both windows: resident memory of each shell process and
#   of its web process (goal: the application's web process <= 1.3 times the plain page's).
#
# CLICK_TRACE=FILE keeps the application's bridge trace (every command the page sent and when it
# was answered); REOPENINGS=n reopens the book n times (3).
#
#   bench/click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]
set -uo pipefail

bin="${1:?usage: click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]}"
ui="${2:?usage: click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]}"
chapters="${3:-3000}"
clicks="${4:-21}"
reopenings="${REOPENINGS:-3}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb dbus-daemon python3 xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 2; }
done
[ -x "$bin" ] || { echo "no program at $bin (build the vozododer-test target first)"; exit 2; }
[ -f "$ui/index.html" ] || { echo "no built interface at $ui"; exit 2; }

work="$(mktemp -d /tmp/voz-click-XXXXXX)"
. "$here/../tests/shell/xvfb_session.sh"
plain_pid="" plain_bus_pid=""
cleanup() {
  [ -n "${CLICK_TRACE:-}" ] && cp "$work/trace.jsonl" "$CLICK_TRACE" 2>/dev/null
  [ -n "$plain_pid" ] && kill -KILL "$plain_pid" 2>/dev/null
  [ -n "$plain_bus_pid" ] && kill "$plain_bus_pid" 2>/dev/null
  session_cleanup
}
trap cleanup EXIT

home="$work/home"
book="$home/Documents/Vozododer/large-book"
python3 "$here/large_book_bench.py" --generate "$book" --chapters "$chapters" >"$work/chapters.json" ||
  { echo "could not make the book"; exit 1; }

# the long chapter, the small book, and each page's steps
mkdir -p "$work/pages" "$work/plain"
python3 - "$here" "$work" "$book" "$clicks" "$reopenings" <<'PY' || { echo "could not make the pages' steps"; exit 1; }
import json, os, random, sys
here, work, book, n, reopenings = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
sys.path.insert(0, here)
import large_book_bench as lb
chapters = json.load(open(os.path.join(work, "chapters.json")))
vocab, r = lb.vocabulary(), random.Random(7)
words = ["LongOpening"] + [vocab[r.randrange(len(vocab))] for _ in range(100_000 - 1)]
body = "\n\n".join(" ".join(words[i:i + 100]) + "." for i in range(0, len(words), 100))
long = {"path": "manuscript/act-1/chapter-long.md", "act": "manuscript/act-1.md", "marker": "LongOpening"}
lb.write(os.path.join(book, long["path"]), "---\ntitle: The Long Chapter\nunit_type: chapter\norder: 1500\n"
         "include_in_manuscript: true\n---\n\n# The Long Chapter\n\n" + body + "\n")
small = os.path.join(os.path.dirname(book), "small-book")
lb.write(os.path.join(small, "book.md"), "---\ntitle: Small Book\n---\n\n# Small Book\n")
lb.write(os.path.join(small, "manuscript/prologue.md"), "---\nunit_type: prologue\ntitle: Prologue\n---\n\nA start.\n")
picked = [chapters[(i * (len(chapters) - 1)) // max(n - 1, 1)] for i in range(n)] if len(chapters) > 1 else chapters * n
app = {"large": "The Large Book", "small": "Small Book", "firstAct": "manuscript/act-1.md",
       "smallRow": "manuscript/prologue.md", "reopenings": reopenings, "chapters": picked, "long": long}
every = [{"path": long["path"], "title": "The Long Chapter"}] + [
    {"path": c["path"], "title": "Chapter %d" % (i + 1)} for i, c in enumerate(chapters)]
plain = {"projectPath": book, "all": every, "chapters": picked, "long": long}
for folder, params in (("pages", app), ("plain", plain)):
    with open(os.path.join(work, folder, "click-params.js"), "w") as f:
        f.write("window.__CLICK_BENCH__ = %s;\n" % json.dumps(params))
PY
cp -r "$ui/." "$work/pages/"
cp "$here/click/common.js" "$work/pages/click-common.js"
cp "$here/click/app_driver.js" "$work/pages/click-driver.js"
sed -i 's|</body>|<script src="/click-params.js"></script><script src="/click-common.js"></script><script src="/click-driver.js"></script></body>|' \
  "$work/pages/index.html"
cp "$here/click/plain.html" "$work/plain/index.html"
cp "$here/click/plain.css" "$work/plain/plain.css"
cp "$here/click/plain.js" "$work/plain/plain.js"
cp "$here/click/plain_driver.js" "$work/plain/plain-driver.js"
cp "$here/click/common.js" "$work/plain/click-common.js"

XVFB_SCREEN=2640x1000x24 start_display_and_bus >"$work/session.err" || { cat "$work/session.err"; exit 1; }
shell_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1
  VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json")
launch_app "$work/app.log" "${shell_env[@]}" VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" \
  VOZODODER_TEST_PAGES="$work/pages" "$bin" || { echo "the display could not be started"; exit 1; }
# the plain page's process has a session bus of its own: it is not handed over to the first one
bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/bus-plain")" ||
  { echo "no second session bus"; exit 1; }
plain_bus_pid="$(printf '%s\n' "$bus_info" | sed -n 2p)"
"${shell_env[@]}" DBUS_SESSION_BUS_ADDRESS="$(printf '%s\n' "$bus_info" | sed -n 1p)" \
  VOZODODER_TRACE_BRIDGE="$work/plain-trace.jsonl" VOZODODER_TEST_PAGES="$work/plain" "$bin" >"$work/plain.log" 2>&1 &
plain_pid=$!

# a descriptor that never has data: `read -t` on it waits without starting a process
mkfifo "$work/idle" && exec {idle}<>"$work/idle"

# traced FILE TEXT...: the first line of the trace holding one of the TEXTs
traced() {
  local file="$1" patterns=() text
  shift
  for text; do patterns+=(-e "$text"); done
  grep -m1 -F "${patterns[@]}" "$file" 2>/dev/null
}
# await FILE TEXT [SECONDS [OTHER]]: waits for a traced line holding TEXT (or OTHER) and prints it
await() {
  local file="$1" text="$2" limit=$((${3:-600} * 50)) other="${4:-}" i line
  for ((i = 0; i < limit; i++)); do
    line="$(traced "$file" "$text" ${other:+"$other"})" && { printf '%s\n' "$line"; return 0; }
    if grep -q -F '"command":"report:driver-failed' "$file" 2>/dev/null; then
      echo "the driver failed: $(grep -o '"command":"report:driver-failed[^"]*' "$file")" >&2
      return 1
    fi
    read -r -t 0.02 -u "$idle" _
  done
  echo "waited $((limit / 50)) s for \"$text\" in $(basename "$file")" >&2
  return 1
}

# window_of PID: the mapped top-level window of that process
window_of() {
  local w
  for w in $(xdotool search --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}

# place PID X TRACE: moves its window to (X, 0) and prints the screen position of the page's
# top-left corner, from the pointer moved onto the page
place() {
  local pid="$1" x="$2" trace="$3" win line cx cy
  wait_for 60 window_of "$pid" || { echo "no window of $pid" >&2; return 1; }
  win="$(window_of "$pid")"
  xdotool windowmove --sync "$win" "$x" 0 >/dev/null 2>&1 || xdotool windowmove "$win" "$x" 0
  await "$trace" '"command":"report:calibrate' >/dev/null || return 1
  for try in 1 2 3 4 5; do
    xdotool mousemove "$((x + 600 + try))" "$((400 + try))"
    line="$(await "$trace" '"command":"report:mouse ' 5 2>/dev/null)" && break
  done
  [ -n "$line" ] || { echo "the page of $pid does not see the pointer" >&2; return 1; }
  [[ $line =~ report:mouse\ ([0-9.]+)\ ([0-9.]+) ]] || return 1
  cx="${BASH_REMATCH[1]%.*}" cy="${BASH_REMATCH[2]%.*}"
  echo "$((x + 600 + try - cx)) $((400 + try - cy))"
}

# quiet TRACE: whether every command the page sent has been answered
quiet() {
  awk '/"kind":"invoke"/ { i++ } /"kind":"answered"/ { a++ } END { exit !(i == a) }' "$1" 2>/dev/null
}

# click TRACE OX OY STEP NEXT: once the page has prepared STEP and every command it sent has been
# answered, moves the pointer onto the page (away from what it will click), clicks where the
# page then offers STEP, and waits until it is drawn and the page has prepared NEXT (or ended),
# so that no page prepares while the other is measured. A press the page says missed (what it
# offered moved before the click came) is made again where the page offers it next.
moves=0
click() {
  local trace="$1" ox="$2" oy="$3" step="$4" next="$5" line i tag="$4" attempt=0
  await "$trace" "\"command\":\"report:prepare $step\"" >/dev/null || return 1
  for ((i = 0; i < 30000; i++)); do
    quiet "$trace" && break
    read -r -t 0.02 -u "$idle" _
  done
  moves=$((moves + 1))
  xdotool mousemove "$((ox + 1100 + moves % 2))" "$((oy + 700))"
  while :; do
    line="$(await "$trace" "\"command\":\"report:ready $tag ")" || return 1
    [[ $line =~ report:ready\ [^\ ]+\ (-?[0-9]+)\ (-?[0-9]+) ]] || return 1
    xdotool mousemove "$((ox + BASH_REMATCH[1]))" "$((oy + BASH_REMATCH[2]))" click 1
    line="$(await "$trace" "\"command\":\"report:drawn $step " 600 "\"command\":\"report:missed $tag ")" || return 1
    [[ $line == *'"command":"report:missed '* ]] || break
    line="${line#*report:missed $tag }"
    echo "$(basename "$trace"): the press for $tag missed, landing on ${line%%\"*}" >&2
    attempt=$((attempt + 1))
    tag="$step~$attempt"
  done
  await "$trace" "\"command\":\"report:$next" >/dev/null
}

app_at="$(place "$app_pid" 0 "$work/trace.jsonl")" || { tail -n 20 "$work/app.log"; exit 1; }
plain_at="$(place "$plain_pid" 1320 "$work/plain-trace.jsonl")" || { tail -n 20 "$work/plain.log"; exit 1; }
read -r ax ay <<<"$app_at"
read -r px py <<<"$plain_at"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

app_click() { click "$work/trace.jsonl" "$ax" "$ay" "$@"; }
plain_click() { click "$work/plain-trace.jsonl" "$px" "$py" "$@"; }
# (the step a page prepares next is named with the quote that ends it: click-1 is not click-10)
next='prepare click-0"'
((reopenings > 0)) && next='prepare other-0"'
app_click book-first "$next" || exit 1
for ((i = 0; i < reopenings; i++)); do
  app_click "other-$i" "prepare book-$i\"" || exit 1
  next='prepare click-0"'
  ((i + 1 < reopenings)) && next="prepare other-$((i + 1))\""
  app_click "book-$i" "$next" || exit 1
done
for ((i = 0; i < clicks; i++)); do
  next='prepare memory"'
  ((i + 1 < clicks)) && next="prepare click-$((i + 1))\""
  if ((i % 2 == 0)); then
    app_click "click-$i" "$next" && plain_click "click-$i" "$next" || exit 1
  else
    plain_click "click-$i" "$next" && app_click "click-$i" "$next" || exit 1
  fi
done
app_click memory memory-shown && plain_click memory memory-shown || exit 1

# rss PID: resident memory in kB
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# web_process PID: the web process the shell started (a descendant: its child, or a process of
# the sandbox it runs in)
web_process() {
  local queue=("$1") p c
  while ((${#queue[@]})); do
    p="${queue[0]}" queue=("${queue[@]:1}")
    for c in $(pgrep -P "$p"); do
      [[ "$(cat "/proc/$c/comm" 2>/dev/null)" == WebKitWebProces* ]] && { echo "$c"; return 0; }
      queue+=("$c")
    done
  done
  return 1
}
app_web="$(web_process "$app_pid")" plain_web="$(web_process "$plain_pid")"
# memory is read once it has stopped changing (two readings a second apart within 1 %)
last=""
for ((i = 0; i < 30; i++)); do
  now="$(rss "$app_pid") $(rss "${app_web:-0}") $(rss "$plain_pid") $(rss "${plain_web:-0}")"
  if [ -n "$last" ] && python3 -c 'import sys; a, b = (list(map(int, s.split())) for s in sys.argv[1:]); sys.exit(0 if all(abs(x - y) <= 0.01 * max(y, 1) for x, y in zip(a, b)) else 1)' "$now" "$last"; then
    break
  fi
  last="$now"
  read -r -t 1 -u "$idle" _
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/trace.jsonl" "$work/plain-trace.jsonl" "$chapters" "$now" <<'PY'
import json, statistics, sys
def load(name):
    return [json.loads(l) for l in open(name)]
def drawn(lines):
    out = {}
    for i, d in enumerate(lines):
        c = d.get("command", "")
        if d.get("kind") == "invoke" and c.startswith("report:drawn "):
            _, step, took, shown = c.split()
            out[step] = (float(took), i, float(shown))
    return out
def pct(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(q * (len(s) - 1))))]
app_lines = load(sys.argv[1])
app, plain = drawn(app_lines), drawn(load(sys.argv[2]))
chapters = sys.argv[3]
first = app["book-first"][0]
again = [app[k][0] for k in sorted(app) if k.startswith("book-") and k != "book-first"]
print("opening the %s-chapter book from the library until its tree is painted: first in the process %.1f ms; "
      "reopened %s (p50 %s) (goal: <= 300 ms)" % (chapters, first, ", ".join("%.1f" % a for a in again) or "-",
                                                  "%.1f ms" % statistics.median(again) if again else "-"))
steps = sorted((k for k in app if k.startswith("click-")), key=lambda k: int(k.split("-")[1]))
a = [app[k][0] for k in steps]
p = [plain[k][0] for k in steps]
# the back end's share of each application click: the commands the page sent after the press
backend = []
for k in steps:
    took, at, _ = app[k]
    clicked = app_lines[at]["at"] - took
    sent, spent = {}, 0
    for d in app_lines[:at]:
        if d["at"] < clicked:
            continue
        if d["kind"] == "invoke":
            sent[d["command"]] = d["at"]
        elif d["kind"] == "answered" and d["command"] in sent:
            spent += d["at"] - sent.pop(d["command"])
    backend.append(spent)
ratio = statistics.median([x / y for x, y in zip(a, p)])
print("%s chapters: a real click on a chapter until its text is painted, %d clicks in each window:" % (chapters, len(a)))
print("  application p50 %.1f ms, p95 %.1f ms; plain page p50 %.1f ms, p95 %.1f ms" % (
    statistics.median(a), pct(a, 0.95), statistics.median(p), pct(p, 0.95)))
print("  application / plain page: median of pairs %.2fx; p50 %.2fx, p95 %.2fx (goal: <= 1.3x, p50 and p95)" % (
    ratio, statistics.median(a) / statistics.median(p), pct(a, 0.95) / pct(p, 0.95)))
print("  the text in the document: application p50 %.1f ms, plain page p50 %.1f ms; from there to painted: "
      "application p50 %.1f ms, plain page p50 %.1f ms" % (
          statistics.median([app[k][2] for k in steps]), statistics.median([plain[k][2] for k in steps]),
          statistics.median([app[k][0] - app[k][2] for k in steps]),
          statistics.median([plain[k][0] - plain[k][2] for k in steps])))
print("  of the application's: the back end answering the page's commands p50 %.1f ms; the page itself p50 %.1f ms" % (
    statistics.median(backend), statistics.median([x - b for x, b in zip(a, backend)])))
shell, web, plain_shell, plain_web = (int(v) / 1024 for v in sys.argv[4].split())
if web and plain_web:
    print("memory with the long chapter open: application %.0f MB (web process %.0f MB), plain page %.0f MB "
          "(web process %.0f MB); web process %.2fx the plain page's (goal: <= 1.3x)" % (
              shell + web, web, plain_shell + plain_web, plain_web, web / plain_web))
else:
    print("memory with the long chapter open: the web process of the %s was not found or had ended; "
          "no ratio (shells: application %.0f MB, plain page %.0f MB)" % (
              "application" if not web else "plain page", shell, plain_shell))
PY
