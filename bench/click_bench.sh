#!/usr/bin/env bash
# A click on a chapter in the Manuscript tree until its text is painted, in the real window
# (the test build of the application under Xvfb, with the real interface), on a generated book
# of 3,000 chapters (bench/large_book_bench.py --generate). A small driver beside the interface
# opens the book, then clicks chapters spread over the book one after another; each click is
# timed in the page from the click to the frame after the one that drew the chapter's text.
# The first click of the book also pays for the book's first look, and is shown apart. Each
# click's time is split, from the bridge trace, into the back end answering the commands the
# page sent after the click and the rest (the page's own work and painting).
# Goal: p50 <= 100 ms at 3,000 chapters. CLICK_TRACE=FILE keeps the bridge trace of the run (every
# command the page sent and when it was answered).
#
#   bench/click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]
set -uo pipefail

bin="${1:?usage: click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]}"
ui="${2:?usage: click_bench.sh /path/to/vozododer-test /path/to/built/interface [chapters] [clicks]}"
chapters="${3:-3000}"
clicks="${4:-21}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb dbus-daemon python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 2; }
done
[ -x "$bin" ] || { echo "no program at $bin (build the vozododer-test target first)"; exit 2; }
[ -f "$ui/index.html" ] || { echo "no built interface at $ui"; exit 2; }

work="$(mktemp -d /tmp/voz-click-XXXXXX)"
. "$here/../tests/shell/xvfb_session.sh"
trap session_cleanup EXIT

book="$work/home/Documents/Vozododer/large-book"
python3 "$here/large_book_bench.py" --generate "$book" --chapters "$chapters" >"$work/chapters.json" ||
  { echo "could not make the book"; exit 1; }

# the real interface with the driver and the chapters to click beside it
cp -r "$ui" "$work/pages"
python3 - "$work/chapters.json" "$clicks" >"$work/pages/click-params.js" <<'PY'
import json, sys
chapters = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
picked = [chapters[(i * (len(chapters) - 1)) // max(n - 1, 1)] for i in range(n)] if len(chapters) > 1 else chapters * n
print("window.__CLICK_BENCH__ = %s;" % json.dumps({"chapters": picked}))
PY
cp "$here/click_driver.js" "$work/pages/click-driver.js"
sed -i 's|</body>|<script src="/click-params.js"></script><script src="/click-driver.js"></script></body>|' \
  "$work/pages/index.html"

start_display_and_bus >"$work/session.err" || { cat "$work/session.err"; exit 1; }
launch_app "$work/app.log" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" GTK_USE_PORTAL=0 \
  NO_AT_BRIDGE=1 VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" VOZODODER_TEST_PAGES="$work/pages" \
  VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
  "$bin" || { echo "the display could not be started"; exit 1; }

finished() { grep -qE '"command":"report:(click-done|driver-failed)' "$work/trace.jsonl" 2>/dev/null; }
wait_for 600 finished || { echo "the clicks did not finish in 10 minutes"; tail -n 20 "$work/app.log"; exit 1; }
if grep -q '"command":"report:driver-failed' "$work/trace.jsonl"; then
  echo "the driver failed: $(grep -o '"command":"report:driver-failed[^"]*' "$work/trace.jsonl")"
  exit 1
fi
[ -n "${CLICK_TRACE:-}" ] && cp "$work/trace.jsonl" "$CLICK_TRACE"
python3 - "$work/trace.jsonl" "$chapters" <<'PY'
import json, statistics, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
reports = [i for i, d in enumerate(lines)
           if d.get("kind") == "invoke" and d.get("command", "").startswith("report:click-drawn ")]
figures, backend = [], []
for k, b in enumerate(reports):
    took = float(lines[b]["command"].split()[-1])
    clicked = lines[b]["at"] - took
    # the time the back end spent answering the commands the page sent after the click
    sent, spent = {}, 0
    for d in lines[(reports[k - 1] + 1) if k else 0:b]:
        if d["at"] < clicked:
            continue
        if d["kind"] == "invoke":
            sent[d["command"]] = d["at"]
        elif d["kind"] == "answered" and d["command"] in sent:
            spent += d["at"] - sent.pop(d["command"])
    figures.append(took)
    backend.append(spent)
if len(figures) < 2:
    sys.exit("no figures")
rest = sorted(figures[1:])
p95 = rest[min(len(rest) - 1, int(round(0.95 * (len(rest) - 1))))]
print("%s chapters: a click on a chapter in the tree until its text is painted, %d clicks: p50 %.1f ms, p95 %.1f ms"
      " (goal: p50 <= 100 ms); the book's first click %.1f ms" % (sys.argv[2], len(rest), statistics.median(rest), p95,
                                                                 figures[0]))
print("  of which the back end answering the page's commands: p50 %.1f ms; the page itself: p50 %.1f ms"
      % (statistics.median(backend[1:]), statistics.median([f - b for f, b in zip(figures[1:], backend[1:])])))
PY
