#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
scripts/cmake-configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOZ_BUILD_SHELL=ON -DVOZ_BUILD_UI=ON
cmake --build build -j "$jobs"

if [ -x scripts/install-desktop-entry.sh ]; then
  scripts/install-desktop-entry.sh "$PWD/build/bin/vozododer" || true
fi

if [ -x build/bin/vozododer ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): start scripts/run.sh from a desktop session, or under xvfb-run." >&2
    exit 1
  fi
  exec build/bin/vozododer "$@"
fi

echo "The desktop shell is not built in this tree; the command runner is available:"
exec build/bin/vozododer-invoke --help
