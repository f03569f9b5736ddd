#!/usr/bin/env bash
# Installs the desktop entry of Vozododer for the current user, so that vozododer:// links
# open the application.
#
#   scripts/install-desktop-entry.sh /path/to/vozododer
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
program="${1:-}"
if [ -z "$program" ] || [ ! -x "$program" ]; then
  echo "usage: $0 /path/to/vozododer (the built program)" >&2
  exit 2
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

# Exec value: the path in double quotes, with the characters the desktop entry format
# reserves inside quotes escaped, then backslashes doubled for the string level, and
# percent signs doubled for field codes.
quoted="$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')"
exec_line="\"$quoted\""

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
entry="$apps/com.tovrel.vozododer.desktop"
tmp="$(mktemp "$apps/.com.tovrel.vozododer.desktop.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$line" = "Exec=@EXEC@ %u" ]; then
    printf 'Exec=%s %%u\n' "$exec_line"
  else
    printf '%s\n' "$line"
  fi
done <"$root/app/shell/vozododer.desktop.in" >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"
trap - EXIT

# The application icons, in the sizes of the hicolor theme.
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
(cd "$root/app/shell/icons/hicolor" && find . -type f -name 'com.tovrel.vozododer.*') | while IFS= read -r icon; do
  mkdir -p "$icons/$(dirname "$icon")"
  install -m 0644 "$root/app/shell/icons/hicolor/$icon" "$icons/$icon"
done
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$icons" || true
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.tovrel.vozododer.desktop x-scheme-handler/vozododer || true
fi
echo "Installed $entry"
