#!/usr/bin/env bash
# The whole crash sweep: every writing command killed, and failed with ENOSPC and EIO, at each
# of its file calls in turn, with the book's invariants checked after every fault (see
# scripts/crash_sweep.py). CI runs a sample of it as the test crash_sweep_sample.
#   scripts/crash_sweep.sh [build folder] [crash_sweep.py options, e.g. --only save,export]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ $# -gt 0 ] && shift
cmake --build "$build" --target vozododer-invoke voz_fault_inject
exec python3 scripts/crash_sweep.py --invoke "$build/bin/vozododer-invoke" \
  --preload "$build/libvoz_fault_inject.so" "$@"
