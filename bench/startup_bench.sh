#!/usr/bin/env bash
# Start-up benchmark of the desktop application under Xvfb: the time from starting the
# process to the page's first command arriving at the back end (bridge trace), against the
# floor: a bare WebKitGTK window that loads an empty page from the same custom scheme and
# posts a message. The two run interleaved (their order alternating) in one session, each
# run a whole new process; the medians of both and the median of the per-pair ratios are
# printed.
#
# Start-up is judged by the first screen: the application's runs also time it, from process start until the page's first
# screen (the library list with the author's book, or the welcome screen) has been painted, as
# the page notes it in the trace. It is set against two floors: the bare window's first message
# (which comes once its own empty page has loaded, before anything of it is painted) and the bare
# window's first screen painted (noted by the same rule as the application's: the frame after
# the one that drew it), screen against screen. Goal: the application's first screen at most 1.2
# times the bare window's first screen (median of pairs).
#
# Runs start with the home folder the earlier runs left, as an author's everyday start does: a
# library with one book (made once with the command runner beside the application). FRESH_HOME=1
# gives every run an empty home (the first start after installing: the welcome screen).
#
# BEFORE=/path/to/an/older/vozododer runs that build too, in the same rounds, and prints its
# figures beside the application's (the same home, interleaved with both).
#
#   bench/startup_bench.sh [/path/to/vozododer] [runs] [/path/to/vozododer-bare-window]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer}"
runs="${2:-10}"
bare="${3:-$(dirname "$bin")/vozododer-bare-window}"
[ -x "$bin" ] || { echo "no program at $bin (build the vozododer target first)"; exit 2; }
[ -x "$bare" ] || { echo "no program at $bare (build the vozododer-bare-window target first)"; exit 2; }
before="${BEFORE:-}"
[ -z "$before" ] || [ -x "$before" ] || { echo "no program at $before (BEFORE)"; exit 2; }
for tool in Xvfb dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 2; }
done

work="$(mktemp -d /tmp/voz-startup-XXXXXX)"
. "$here/../tests/shell/xvfb_session.sh"
trap session_cleanup EXIT

start_display_and_bus || exit 1
# a descriptor that never has data: `read -t` on it waits without starting a process
mkfifo "$work/idle" && exec {idle}<>"$work/idle"

# at_of LINE: the "at" time of a trace line
at_of() { [[ $1 =~ \"at\":([0-9]+) ]] && echo "${BASH_REMATCH[1]}"; }

runner="$(dirname "$bin")/vozododer-invoke"
# a home with one book in the library (when the command runner is there to make it)
seed_home() {
  local home="$1"
  mkdir -p "$home"
  [ "${FRESH_HOME:-0}" = 1 ] && return 0
  if [ -e "$home/Documents/Vozododer/harbour-lights" ] || [ ! -x "$runner" ]; then return 0; fi
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" "$runner" create_book_project \
    '{"request":{"title":"Harbour Lights","bookType":"fiction","structure":"blank","projectPath":"~/Documents/Vozododer/harbour-lights"}}' \
    >/dev/null || { echo "could not make the sample book with $runner" >&2; return 1; }
}

# measure PROGRAM ANSWERS: starts it and prints, in milliseconds, the time to its first
# command, the part of it after the page was committed, (when the program ANSWERS, 1) how
# long the first command took, and the time to its first screen painted; then ends it
measure() {
  local program="$1" answers="$2" home="$work/home-$([ "$2" = 1 ] && echo app || basename "$1")"
  [ "${FRESH_HOME:-0}" = 1 ] && rm -rf "$home"
  seed_home "$home" || return 1
  rm -f "$work/trace.jsonl"
  local start first="" committed="" answered="" drawn="" line i name
  start="$(date +%s%3N)"
  # the start-up update check asks its HTTPS feed through a proxy that is not there
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u no_proxy -u NO_PROXY \
    HOME="$home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" \
    https_proxy="http://127.0.0.1:9" \
    "$program" >"$work/run.log" 2>&1 &
  app_pid=$!
  # polled with shell built-ins only, so that the polling itself does not load the machine
  for ((i = 0; i < 3000; i++)); do
    if [[ -s "$work/trace.jsonl" ]]; then
      first="" committed="" answered="" drawn=""
      while IFS= read -r line; do
        if [[ -z $committed && $line == *'"step":"committed"'* ]]; then committed="$(at_of "$line")"
        elif [[ -z $drawn && $line == *'"step":"first-screen"'* ]]; then drawn="$(at_of "$line")"
        elif [[ -z $first && $line == *'"kind":"invoke"'* ]]; then
          first="$(at_of "$line")"
          [[ $line =~ \"command\":\"([^\"]*)\" ]] && name="${BASH_REMATCH[1]}"
        elif [[ -n $first && -z $answered && $line == *'"kind":"answered","command":"'"$name"'"'* ]]; then
          answered="$(at_of "$line")"
        fi
      done <"$work/trace.jsonl"
      [[ -n $first && -n $drawn && ( $answers != 1 || -n $answered ) ]] && break
    fi
    ((i % 20 == 19)) && ! kill -0 "$app_pid" 2>/dev/null && break
    read -r -t 0.005 -u "$idle" _
  done
  kill -TERM "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
  [ -n "$first" ] || { echo "no command came from $program (it ended, or 15 s passed): $(head -c 300 "$work/run.log")" >&2; return 1; }
  [ -n "$drawn" ] || { echo "$program drew no first screen within 15 s" >&2; return 1; }
  echo "$((first - start)) $((first - ${committed:-$first})) $([ -n "$answered" ] && echo $((answered - first)) || echo -)" \
    "$((drawn - start))"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measured PROGRAM ANSWERS: measure, once more after the display was started again when the
# program found none (the test machine's fault, not the program's)
measured() {
  measure "$@" && return 0
  found_no_display "$work/run.log" || return 1
  restart_display_after_loss && measure "$@"
}

# one unmeasured start of each: caches and the home folders are set up
measured "$bin" 1 >/dev/null || exit 1
measured "$bare" 0 >/dev/null || exit 1
[ -z "$before" ] || measured "$before" 1 >/dev/null || exit 1

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
app_times=() bare_times=() ratios=() app_pages=() bare_pages=() firsts=() screens=() screen_ratios=()
bare_screens=() screen_to_screen=()
old_screens=() old_ratios=() old_new=() after_answers=()
for run in $(seq 1 "$runs"); do
  a="" b="" a_screen="" o_screen=""
  # the order of the programs turns from round to round
  order=(app bare)
  [ -n "$before" ] && order+=(before)
  shift_by=$((run % ${#order[@]}))
  order=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
  for which in "${order[@]}"; do
    case $which in
      app) measured "$bin" 1 >"$work/measured" && read -r a a_page a_first a_screen <"$work/measured" || exit 1 ;;
      bare) measured "$bare" 0 >"$work/measured" && read -r b b_page _ b_screen <"$work/measured" || exit 1 ;;
      before) measured "$before" 1 >"$work/measured" && read -r _ _ _ o_screen <"$work/measured" || exit 1 ;;
    esac
  done
  [ -n "$a" ] && [ -n "$b" ] && [ -n "$a_screen" ] || exit 1
  if [ -n "$before" ]; then
    [ -n "$o_screen" ] || exit 1
    old_screens+=("$o_screen")
    old_ratios+=("$(awk -v a="$o_screen" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
    old_new+=("$(awk -v a="$a_screen" -v b="$o_screen" 'BEGIN { printf "%.3f", a / b }')")
    echo "run $run: before: first screen $o_screen ms"
  fi
  app_times+=("$a") bare_times+=("$b") app_pages+=("$a_page") bare_pages+=("$b_page") screens+=("$a_screen")
  if [ "$a_first" != - ]; then
    firsts+=("$a_first")
    after_answers+=("$((a_screen - a - a_first))")
  fi
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  screen_ratios+=("$(awk -v a="$a_screen" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  bare_screens+=("$b_screen")
  screen_to_screen+=("$(awk -v a="$a_screen" -v b="$b_screen" 'BEGIN { printf "%.3f", a / b }')")
  echo "run $run: application $a ms (page $a_page ms, first command $a_first ms, first screen $a_screen ms)," \
    "bare window $b ms (page $b_page ms, first screen $b_screen ms)"
done

app_median="$(median "${app_times[@]}")"
bare_median="$(median "${bare_times[@]}")"
ratio="$(median "${ratios[@]}")"
echo "process start to first command over $runs interleaved pairs (median): application ${app_median} ms," \
  "bare WebKitGTK window ${bare_median} ms, ratio ${ratio} (median of pairs)"
echo "of which, after the page was committed: application $(median "${app_pages[@]}") ms," \
  "bare window $(median "${bare_pages[@]}") ms; the first command itself took $(median "${firsts[@]:-0}") ms"
echo "process start to the application's first screen painted: $(median "${screens[@]}") ms," \
  "$(median "${screen_ratios[@]}") times the bare window's first message (median of pairs)"
echo "the bare window's first (empty) screen painted: $(median "${bare_screens[@]}") ms; the application's first" \
  "screen is $(median "${screen_to_screen[@]}") times it (median of pairs)"
echo "the application's first screen came $(median "${after_answers[@]:-0}") ms after its first command was answered" \
  "(the page's own work: loading and running the interface, and painting)"
if [ -n "$before" ]; then
  echo "the build before ($before), same rounds: first screen $(median "${old_screens[@]}") ms," \
    "$(median "${old_ratios[@]}") times the bare window; after / before $(median "${old_new[@]}") (median of rounds)"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
screen_ratio="$(median "${screen_to_screen[@]}")"
echo "figure beside goal: first screen painted $screen_ratio times the bare window's first screen, goal <= 1.2:" \
  "$(awk -v r="$screen_ratio" 'BEGIN { print (r <= 1.2) ? "met" : "NOT MET" }')"
