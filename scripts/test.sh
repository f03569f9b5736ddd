#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

scripts/cmake-configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOZ_BUILD_SHELL=ON -DVOZ_BUILD_UI=ON
cmake --build build -j "$jobs"
cd build
status=0
ctest --output-on-failure -j "$jobs" || status=$?
# where the time went, so that the next slow test shows in the log
python3 ../scripts/test-times.py . || true
exit "$status"
