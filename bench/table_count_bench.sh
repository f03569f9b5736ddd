#!/usr/bin/env bash
# Word counts of chapters far from ordinary text: the sidebar listing (list_tree_entries, which
# counts every chapter's words) of a book whose one chapter holds about 2 MB of
#   wide    a table header thousands of columns wide over thousands of one-cell rows,
#   long    an ordinary table of 8 columns with links and emphasis in every cell,
#   para    one paragraph of links and emphasis without a blank line,
#   prose   ordinary paragraphs with some emphasis and links (the yardstick for the others).
# Each listing is a whole runner process, run in turn with `wc -w` of the same file as the
# baseline; the figure is the median of the pair ratios, with the median times. Goal: each
# listing well under a second.
#
#   bench/table_count_bench.sh [/path/to/vozododer-invoke] [pairs]
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer-invoke}"
pairs="${2:-7}"
[ -x "$bin" ] || { echo "no runner at $bin (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-table-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

make_book() {  # name, python expression printing the chapter body
  mkdir -p "$work/$1/manuscript"
  printf -- '---\ntitle: Book\n---\n' > "$work/$1/book.md"
  {
    printf -- '---\nunit_type: chapter\ninclude_in_manuscript: true\norder: 1000\n---\n\n'
    python3 -c "$2"
  } > "$work/$1/manuscript/chapter-1.md"
}
make_book wide 'import sys; sys.stdout.write("|" + "a|" * 20000 + "\n|" + "-|" * 20000 + "\n" + "| x |\n" * 300000)'
make_book long 'import sys; c = " *two* [words](http://x.y/z) |"; sys.stdout.write("|" + " h |" * 8 + "\n|" + "---|" * 8 + "\n" + ("|" + c * 8 + "\n") * 8000)'
make_book para 'import sys; sys.stdout.write("*two* [words](http://x.y/z)\n" * 70000)'
make_book prose 'import sys; p = "The *tide* came in over the [flats](http://x.y/z) before anyone saw it. " * 6; sys.stdout.write((p + "\n\n") * 4300)'

now_ms() { date +%s%3N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for book in wide long para prose; do
  file="$work/$book/manuscript/chapter-1.md"
  args="{\"projectPath\":\"$work/$book\",\"section\":\"Manuscript\"}"
  out="$("$bin" list_tree_entries "$args")" || { echo "$book: the listing failed"; exit 1; }
  words="$(printf '%s' "$out" | sed -n 's/.*"wordCount":\([0-9]*\).*/\1/p')"
  runner=() baseline=() ratios=()
  for _ in $(seq 1 "$pairs"); do
    a="$(now_ms)"; "$bin" list_tree_entries "$args" >/dev/null; b="$(now_ms)"
    wc -w "$file" >/dev/null; c="$(now_ms)"
    runner+=($((b - a))) baseline+=($((c - b)))
    ratios+=("$(awk -v x=$((b - a)) -v y=$((c - b)) 'BEGIN { if (y < 1) y = 1; printf "%.1f", x / y }')")
  done
  printf '%-5s %5d KB, %7s words: listing median %4d ms, wc -w median %3d ms, ratio median %s (goal: listing < 1000 ms)\n' \
    "$book" $(($(stat -c %s "$file") / 1024)) "$words" "$(median "${runner[@]}")" "$(median "${baseline[@]}")" \
    "$(median "${ratios[@]}")"
done
