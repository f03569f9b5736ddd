#!/usr/bin/env bash
# Research library benchmark, whole process through the command runner:
#   1. import of a 5,000-entry BibTeX file into an empty book (goal: under 5 s);
#   2. a listing with a text query over those 5,000 items (goal: under 50 ms).
# Each run is paired with a baseline run of grep over the same file (A B A B ...); the
# report gives the median of each side and the median of the per-pair ratios.
#
#   bench/research_bench.sh [path/to/vozododer-invoke] [runs]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
invoke="${1:-$here/../build/bin/vozododer-invoke}"
runs="${2:-7}"
[ -x "$invoke" ] || { echo "no runner at $invoke (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-research-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
bib="$work/refs.bib"
book="$work/book"

# 5,000 entries of mixed types; every 10th has a DOI, every 7th an ISBN.
awk 'BEGIN {
  split("article book inproceedings misc online techreport", types, " ");
  split("harbor lantern orchard meridian cobalt glacier", words, " ");
  for (i = 1; i <= 5000; i++) {
    t = types[(i % 6) + 1]; w = words[(i % 6) + 1];
    printf "@%s{key%05d,\n  author = {Author%d, Ann and Writer%d, Ben},\n", t, i, i, i % 97;
    printf "  title = {The %s study number %d: {Field} notes},\n  journal = {Journal of %s},\n", w, i, w;
    printf "  year = %d,\n  pages = {%d--%d},\n  volume = {%d},\n", 1900 + i % 120, i, i + 9, i % 40;
    if (i % 10 == 0) printf "  doi = {10.5555/BENCH-%d},\n", i;
    if (i % 7 == 0) printf "  isbn = {978-0-%06d-00},\n", i;
    printf "  url = {https://example.org/%d}\n}\n\n", i;
  }
}' > "$bib"

fresh_book() {
  rm -rf "$book"
  mkdir -p "$book"
  printf -- '---\ntitle: Bench\n---\n# Bench\n' > "$book/book.md"
}
now_ns() { date +%s%N; }
# Runs "$@" quietly and prints its wall time in milliseconds (three decimals).
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(now_ns)
  awk -v d=$((end - start)) 'BEGIN { printf "%.3f\n", d / 1e6 }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
report() {  # name goal_ms a_times b_times ratios
  local a b r
  a=$(printf '%s\n' $3 | median)
  b=$(printf '%s\n' $4 | median)
  r=$(printf '%s\n' $5 | median)
  printf '%-38s median %10.1f ms   baseline (grep) %7.1f ms   ratio %8.1f   goal < %s ms\n' "$1" "$a" "$b" "$r" "$2"
}

import_args="$work/import.json"
printf '{"request":{"projectPath":"%s","sourcePath":"%s","scopeType":"book","scopeId":"bench"}}' "$book" "$bib" > "$import_args"

a_times=""; b_times=""; ratios=""
for _ in $(seq 1 "$runs"); do
  fresh_book
  a=$(time_ms "$invoke" import_research_sources "@$import_args")
  b=$(time_ms grep -c '^@' "$bib")
  a_times+="$a "; b_times+="$b "
  ratios+="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') "
done
imported=$("$invoke" list_research_items "{\"request\":{\"projectPath\":\"$book\",\"limit\":500}}" | grep -o '"kind":"source"' | wc -l)
[ "$imported" -eq 500 ] || { echo "import check failed: listing shows $imported items"; exit 1; }
report "import 5,000 BibTeX entries" 5000 "$a_times" "$b_times" "$ratios"

list_args="{\"request\":{\"projectPath\":\"$book\",\"query\":\"harbor\"}}"
"$invoke" list_research_items "$list_args" >/dev/null  # warm-up
a_times=""; b_times=""; ratios=""
for _ in $(seq 1 "$((runs * 3))"); do
  a=$(time_ms "$invoke" list_research_items "$list_args")
  b=$(time_ms grep -ci harbor "$bib")
  a_times+="$a "; b_times+="$b "
  ratios+="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') "
done
report "list with query over 5,000 items" 50 "$a_times" "$b_times" "$ratios"
