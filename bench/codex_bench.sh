#!/usr/bin/env bash
# Codex benchmark, whole processes as an author's script would run them: the runner answering
# the advisor's search_codex and get_character_context tools and the list_codex_entries
# command on a generated book (1,400 codex entries in seven types, 300 chapters), each run
# paired with `grep -rli` over the same book folder as the baseline. Prints the median of the
# pairs and the ratio. Goal: each at most 3x the grep baseline.
#
#   bench/codex_bench.sh [/path/to/vozododer-invoke] [pairs]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer-invoke}"
pairs="${2:-9}"
[ -x "$bin" ] || { echo "no runner at $bin (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-codex-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
book="$work/book"
mkdir -p "$book/manuscript"
printf -- '---\ntitle: Bench\n---\n\n# Bench\n' >"$book/book.md"

# a paragraph of fixed words, so every run reads the same text
para="The harbor lights flickered over the quay while the pilots argued about tides, debts and the old lamp."
body=""
for _ in $(seq 1 12); do body+="$para "; done
for type in characters locations organizations items concepts events style; do
  mkdir -p "$book/codex/$type"
  for i in $(seq 1 200); do
    printf -- '---\nname: %s %03d\naliases: [Alias %03d]\nshort_description: Entry %d of %s\n---\n\n## Summary\n\n%s\n\n## Notes\n\n%s\n' \
      "${type^}" "$i" "$i" "$i" "$type" "$body" "$body" >"$book/codex/$type/$type-$i.md"
  done
done
for i in $(seq 1 300); do
  { printf -- '---\nunit_type: chapter\norder: %d\n---\n\n# Chapter %d\n\n' "$i" "$i"
    for _ in $(seq 1 20); do printf '%s\n\n' "$body"; done; } >"$book/manuscript/chapter-$i.md"
done

now_ns() { date +%s%N; }

# median wall time in ms of A and of grep, and the median of the per-pair ratios
measure() {
  local label="$1"; shift
  local a=() b=() r=()
  for _ in $(seq 1 "$pairs"); do
    local t0 t1 t2
    t0=$(now_ns)
    "$@" >/dev/null
    t1=$(now_ns)
    grep -rli "harbor" "$book" >/dev/null
    t2=$(now_ns)
    a+=($(( (t1 - t0) / 1000 )))
    b+=($(( (t2 - t1) / 1000 )))
    r+=($(( (t1 - t0) * 100 / (t2 - t1) )))
  done
  local ma mb mr
  ma=$(printf '%s\n' "${a[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  mb=$(printf '%s\n' "${b[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  mr=$(printf '%s\n' "${r[@]}" | sort -n | sed -n "$(( (pairs + 1) / 2 ))p")
  printf '%-34s %8.1f ms   grep -rli %8.1f ms   ratio %d.%02dx (goal <= 3x)\n' \
    "$label" "$(echo "$ma / 1000" | bc -l)" "$(echo "$mb / 1000" | bc -l)" $((mr / 100)) $((mr % 100))
}

call() {  # one tool call through the runner
  printf '{"projectPath":"%s","call":{"id":"b","name":"%s","arguments":"%s"}}' "$book" "$1" "$2"
}

echo "book: 1400 codex entries, 300 chapters, $(du -sh "$book" | cut -f1); median of $pairs pairs"
measure "search_codex (tool)" "$bin" execute_canon_tool_call "$(call search_codex '{\"query\":\"harbor pilot\"}')"
measure "get_character_context (tool)" "$bin" execute_canon_tool_call \
  "$(call get_character_context '{\"name\":\"Characters 150\"}')"
measure "list_codex_entries (command)" "$bin" list_codex_entries \
  "{\"request\":{\"projectPath\":\"$book\",\"query\":\"alias\"}}"
