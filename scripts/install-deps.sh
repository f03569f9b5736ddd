#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libboost-dev libicu-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  uuid-dev libssl-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3 libgit2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libbrotli-dev libcpp-httplib-dev chromium
  libpng-dev libjpeg62-turbo-dev libwebp-dev
  libgtk-3-dev libx11-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev webkit2gtk-driver libsodium-dev libcurl4-openssl-dev
  libarchive-dev libargon2-dev zlib1g-dev
  xvfb xdotool x11-utils dbus-daemon python3 librsvg2-bin
  libsecret-1-dev gnome-keyring dbus-bin
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm build the web interface; a machine that has them already (from any source)
# keeps its own, since Debian's npm package conflicts with other Node.js packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The bundled `typst` command (output/typst/launcher): its compiler package, installed from the
# committed lock file when missing or older than the lock.
launcher="$(cd "$(dirname "$0")/.." && pwd)/output/typst/launcher"
if [ ! -d "$launcher/node_modules/@myriaddreamin/typst-ts-node-compiler" ] ||
   [ "$launcher/package-lock.json" -nt "$launcher/node_modules/.package-lock.json" ]; then
  echo "Installing the Typst launcher's compiler package"
  (cd "$launcher" && npm ci --no-audit --no-fund --loglevel=error)
fi
