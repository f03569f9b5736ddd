#!/usr/bin/env bash
# Opening an annotated chapter: list_prose_annotations through the command runner on a chapter
# of about 1 MB carrying 300 annotations, after text was typed at the top (so every
# annotation is re-found by search), against `cat` of the same chapter. Runs the two in turn,
# prints the median of each and the median of the per-pair ratios. Goal: under 150 ms a listing.
#
#   bench/annotations_bench.sh [/path/to/vozododer-invoke] [pairs]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:-$here/../build/bin/vozododer-invoke}"
pairs="${2:-15}"
[ -x "$bin" ] || { echo "no runner at $bin (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-annotations-XXXXXX)"
trap 'rm -rf "$work"' EXIT
book="$work/book"
mkdir -p "$book/manuscript"
printf -- '---\ntitle: Book\n---\n' > "$book/book.md"

# 6000 paragraphs; paragraph i holds the unique word "marker<i>".
chapter="$book/manuscript/chapter.md"
{
  printf -- '---\ntitle: Long chapter\n---\n'
  for i in $(seq 1 6000); do
    printf 'The rain kept falling on the old mill while marker%d waited by the river, counting boats.\n\n' "$i"
  done
} > "$chapter"

export HOME="$work"
# the database with its schema, then 300 annotations made at the passages' first places
"$bin" get_document_position "{\"request\":{\"projectPath\":\"$book\",\"documentPath\":\"manuscript/chapter.md\"}}" > /dev/null
python3 - "$chapter" "$book/.vozododer/affordances.sqlite" <<'PY'
import sqlite3, sys, uuid
text = open(sys.argv[1], encoding="utf-8").read()
body = text[text.index("\n---\n", 3) + 5:]
db = sqlite3.connect(sys.argv[2])
for i in range(1, 6001, 20):
    word = "marker%d waited" % i
    start = body.index(word)
    db.execute(
        "INSERT INTO prose_annotations (id, document_path, mark, label, comment, selected_text_snapshot, "
        "anchor_start, anchor_end, prefix_text, suffix_text, status, created_at, updated_at) "
        "VALUES (?, 'manuscript/chapter.md', 'rep', 'Repetition', '', ?, ?, ?, '', '', 'active', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        (str(uuid.uuid4()), word, start, start + len(word)))
db.commit()
# typing at the top moves every passage
i = text.index("\n---\n", 3) + 5
open(sys.argv[1], "w", encoding="utf-8").write(text[:i] + "A new opening line, typed later.\n\n" + text[i:])
PY

request="{\"request\":{\"projectPath\":\"$book\",\"documentPath\":\"manuscript/chapter.md\"}}"
count=$("$bin" list_prose_annotations "$request" | grep -o '"status":"active"' | wc -l)
[ "$count" -eq 300 ] || { echo "expected 300 active annotations, got $count"; exit 1; }

ns() { date +%s%N; }
a=(); b=(); r=()
for _ in $(seq 1 "$pairs"); do
  t0=$(ns); "$bin" list_prose_annotations "$request" > /dev/null; t1=$(ns)
  cat "$chapter" > /dev/null; t2=$(ns)
  a+=($(( (t1 - t0) / 1000 ))); b+=($(( (t2 - t1) / 1000 )))
  r+=($(( (t1 - t0) * 100 / (t2 - t1) )))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
echo "list_prose_annotations, 300 moved annotations on a $(($(wc -c < "$chapter") / 1024)) KiB chapter: median $(($(median "${a[@]}") / 1000)) ms;" \
     "cat of the chapter: median $(median "${b[@]}") us; median ratio $(median "${r[@]}" | sed 's/..$/.&/') x (goal < 150 ms)"
