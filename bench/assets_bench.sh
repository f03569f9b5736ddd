#!/usr/bin/env bash
# Asset benchmark, whole processes as an author's script would run them: the runner resolving
# an image reference by name below assets/images/ (2,000 images in 100 folders, the walk every
# call makes) paired with `find -name` over the same folder, and importing an 8 MB picture
# paired with `cp` of the same file. Prints the medians of the pairs and the median ratio.
# Goal: each at most 3x its baseline.
#
#   bench/assets_bench.sh [/path/to/vozododer-invoke] [pairs]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer-invoke}"
pairs="${2:-9}"
[ -x "$bin" ] || { echo "no runner at $bin (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-assets-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
book="$work/book"
mkdir -p "$book/manuscript"
printf -- '---\ntitle: Bench\n---\n\n# Bench\n' >"$book/book.md"
for d in $(seq 1 100); do
  mkdir -p "$book/assets/images/place-$d"
  for i in $(seq 1 20); do printf 'img' >"$book/assets/images/place-$d/image-$d-$i.png"; done
done
head -c 8388608 /dev/urandom >"$work/picture.png"
copies="$work/copies"
mkdir -p "$copies"

now_ns() { date +%s%N; }

# median wall time of A and of B, and the median of the per-pair ratios
measure() {
  local label="$1" baseline="$2"; shift 2
  local a=() b=() r=()
  for n in $(seq 1 "$pairs"); do
    local t0 t1 t2
    t0=$(now_ns)
    "$@" >/dev/null
    t1=$(now_ns)
    sh -c "$baseline" >/dev/null
    t2=$(now_ns)
    a+=($(( (t1 - t0) / 1000 )))
    b+=($(( (t2 - t1) / 1000 )))
    r+=($(( (t1 - t0) * 100 / (t2 - t1) )))
  done
  local ma mb mr
  ma=$(printf '%s\n' "${a[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  mb=$(printf '%s\n' "${b[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  mr=$(printf '%s\n' "${r[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  printf '%-30s %8.1f ms   %-14s %8.1f ms   ratio %d.%02dx (goal <= 3x)\n' \
    "$label" "$(echo "$ma / 1000" | bc -l)" "${baseline%% *}" "$(echo "$mb / 1000" | bc -l)" $((mr / 100)) $((mr % 100))
}

echo "book: 2000 images in 100 folders; an 8 MB picture; median of $pairs pairs"
measure "resolve_asset (by name)" "find $book/assets/images -name image-100-20.png" \
  "$bin" resolve_asset "{\"projectPath\":\"$book\",\"documentPath\":\"manuscript/ch.md\",\"assetRef\":\"image-100-20.png\"}"
measure "import_character_asset" "cp $work/picture.png $copies/" \
  "$bin" import_character_asset \
  "{\"request\":{\"projectPath\":\"$book\",\"characterPath\":\"codex/characters/mara.md\",\"sourcePath\":\"$work/picture.png\"}}"
