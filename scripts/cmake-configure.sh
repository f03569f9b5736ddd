#!/usr/bin/env bash
# Configures a build folder: scripts/cmake-configure.sh BUILD_DIR [cmake options...]
# Compiles through ccache when it is installed (keyed on paths relative to the checkout, so
# another clone or work tree of the same sources reuses its objects); builds without it too.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
shift
launcher=()
if command -v ccache >/dev/null 2>&1 && [ "${VOZ_NO_CCACHE:-0}" != 1 ]; then
  # paths under the checkout are hashed relative to it, and the build folder's own path not at all
  cc="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
  launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
else
  # a folder configured with ccache before forgets it
  launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
exec cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
