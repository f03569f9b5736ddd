#!/usr/bin/env bash
# Start-up benchmark of the desktop application under Xvfb: the time from starting the
# process to the page's first command arriving at the back end (bridge trace), against the
# floor: a bare WebKitGTK window that loads an empty page from the same custom scheme and
# posts one message. The two run interleaved (their order alternating) in one session, each
# run a whole new process; the medians of both and the median of the per-pair ratios are
# printed. Goal: median under 1 s and at most 1.3 times the bare window.
#
# Runs start with the home folder the earlier runs left, as an author's everyday start does;
# FRESH_HOME=1 gives every run an empty one (the first start after installing).
#
#   bench/startup_bench.sh [/path/to/vozododer] [runs] [/path/to/vozododer-bare-window]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer}"
runs="${2:-10}"
bare="${3:-$(dirname "$bin")/vozododer-bare-window}"
[ -x "$bin" ] || { echo "no program at $bin (build the vozododer target first)"; exit 2; }
[ -x "$bare" ] || { echo "no program at $bare (build the vozododer-bare-window target first)"; exit 2; }
for tool in Xvfb dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 2; }
done

work="$(mktemp -d /tmp/voz-startup-XXXXXX)"
. "$here/../tests/shell/xvfb_session.sh"
trap session_cleanup EXIT

start_display_and_bus || exit 1
# a descriptor that never has data: `read -t` on it waits without starting a process
mkfifo "$work/idle" && exec {idle}<>"$work/idle"

# measure PROGRAM: starts it, prints the milliseconds until its first command, ends it
measure() {
  local program="$1" home="$work/home-$(basename "$1")"
  [ "${FRESH_HOME:-0}" = 1 ] && rm -rf "$home"
  mkdir -p "$home"
  rm -f "$work/trace.jsonl"
  local start at="" line="" i
  start="$(date +%s%3N)"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
    VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" \
    VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
    "$program" >/dev/null 2>&1 &
  app_pid=$!
  # polled with shell built-ins only, so that the polling itself does not load the machine
  for ((i = 0; i < 3000; i++)); do
    if [[ -s "$work/trace.jsonl" ]]; then
      while IFS= read -r line; do [[ $line == *'"kind":"invoke"'* ]] && break; line=""; done <"$work/trace.jsonl"
      [[ -n $line ]] && break
    fi
    read -r -t 0.005 -u "$idle" _
  done
  [[ $line =~ \"at\":([0-9]+) ]] && at="${BASH_REMATCH[1]}"
  kill -TERM "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
  [ -n "$at" ] || { echo "no command arrived from $program within 15 s" >&2; return 1; }
  echo $((at - start))
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# one unmeasured start of each: caches and the home folders are set up
measure "$bin" >/dev/null || exit 1
measure "$bare" >/dev/null || exit 1

app_times=() bare_times=() ratios=()
for run in $(seq 1 "$runs"); do
  if ((run % 2)); then
    a="$(measure "$bin")" || exit 1
    b="$(measure "$bare")" || exit 1
  else
    b="$(measure "$bare")" || exit 1
    a="$(measure "$bin")" || exit 1
  fi
  app_times+=("$a") bare_times+=("$b")
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  echo "run $run: application $a ms, bare window $b ms"
done

app_median="$(median "${app_times[@]}")"
bare_median="$(median "${bare_times[@]}")"
ratio="$(median "${ratios[@]}")"
echo "process start to first command over $runs interleaved pairs (median): application ${app_median} ms," \
  "bare WebKitGTK window ${bare_median} ms, ratio ${ratio} (median of pairs)"
echo "goals: application < 1000 ms and ratio <= 1.3"
