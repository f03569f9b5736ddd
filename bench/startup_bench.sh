#!/usr/bin/env bash
# Start-up benchmark of the desktop application under Xvfb: the time from starting the
# process to the page's first command arriving at the back end (bridge trace), over several
# runs. Goal: under 1 s.
#
#   bench/startup_bench.sh [/path/to/vozododer] [runs]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer}"
runs="${2:-10}"
[ -x "$bin" ] || { echo "no program at $bin (build the vozododer target first)"; exit 2; }
for tool in Xvfb dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 2; }
done

work="$(mktemp -d /tmp/voz-startup-XXXXXX)"
. "$here/../tests/shell/xvfb_session.sh"
trap session_cleanup EXIT

start_display_and_bus || exit 1

times=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/home" "$work/trace.jsonl"
  mkdir -p "$work/home"
  start="$(date +%s%3N)"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 \
    VOZODODER_TRACE_BRIDGE="$work/trace.jsonl" \
    VOZODODER_UPDATER_ENDPOINT="http://127.0.0.1:9/downloads/releases/latest.json" \
    "$bin" >/dev/null 2>&1 &
  app_pid=$!
  at=""
  for _ in $(seq 1 300); do
    at="$(grep -m1 '"kind":"invoke"' "$work/trace.jsonl" 2>/dev/null | sed -n 's/.*"at":\([0-9]*\).*/\1/p')"
    [ -n "$at" ] && break
    sleep 0.01
  done
  kill -TERM "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
  [ -n "$at" ] || { echo "run $run: no command arrived within 3 s"; exit 1; }
  times+=($((at - start)))
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
echo "process start to first command (ms) over $n runs: min ${sorted[0]}, median ${sorted[$((n / 2))]}, max ${sorted[$((n - 1))]} (goal < 1000)"
