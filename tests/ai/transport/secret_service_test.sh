#!/usr/bin/env bash
# The key store against a real Secret Service (gnome-keyring on a private session bus), and on
# a session bus where none answers. Usage: secret_service_test.sh path/to/vozododer-invoke
set -euo pipefail
invoke=$1
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
# each run has a home folder of its own, as a signed-in user has
mkdir -m 700 "$work/home" "$work/home2"

fail() { echo "FAIL: $*"; exit 1; }
expect() {  # expect NAME EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

cat > "$work/with_store.sh" <<'SCRIPT'
set -euo pipefail
invoke=$1
echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
key_file=$HOME/.config/com.tovrel.vozododer/openai-api-key.txt
echo "saved: $($invoke save_openai_api_key '{"request":{"apiKey":" sk-store-1 "}}')"
echo "file: $(cat "$key_file")"
# the store is read before the file
echo "sk-file-2" > "$key_file"
echo "read: $($invoke get_openai_api_key_for_testing)"
rm "$key_file"
echo "status: $($invoke get_openai_api_key_status)"
# a new save replaces the stored key
$invoke save_openai_api_key '{"request":{"apiKey":"sk-store-3"}}' >/dev/null
rm "$key_file"
echo "read: $($invoke get_openai_api_key_for_testing)"
SCRIPT

out=$(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
      timeout 120 dbus-run-session -- bash "$work/with_store.sh" "$invoke" 2>/dev/null)
expect "with a Secret Service" $'saved: {"hasOpenAiApiKey":true}\nfile: sk-store-1\nread: {"apiKey":"sk-store-1"}\nstatus: {"hasOpenAiApiKey":true}\nread: {"apiKey":"sk-store-3"}' "$out"
# the keyring holds the key encrypted, never in the clear
if grep -rq "sk-store" "$work/home/.local/share/keyrings"; then fail "the keyring file holds the key in the clear"; fi

cat > "$work/without_store.sh" <<'SCRIPT'
set -euo pipefail
invoke=$1
echo "saved: $($invoke save_openai_api_key '{"request":{"apiKey":"sk-file-only"}}')"
echo "read: $($invoke get_openai_api_key_for_testing)"
SCRIPT
out=$(env -i PATH="$PATH" HOME="$work/home2" XDG_RUNTIME_DIR="$work/run" \
      timeout 120 dbus-run-session -- bash "$work/without_store.sh" "$invoke" 2>/dev/null)
expect "without a Secret Service" $'saved: {"hasOpenAiApiKey":true}\nread: {"apiKey":"sk-file-only"}' "$out"
echo "secret service key store: ok"
