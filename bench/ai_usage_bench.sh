#!/usr/bin/env bash
# The monthly usage summary over a large ledger, as the user feels it: whole runs of the
# runner's get_ai_usage_summary interleaved with `grep -c` over the same file (the baseline:
# one pass over the bytes), median of several pairs, and their ratio.
#
#   bench/ai_usage_bench.sh [/path/to/vozododer-invoke] [lines] [pairs]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
invoke="${1:-$here/../build/bin/vozododer-invoke}"
lines="${2:-100000}"
pairs="${3:-7}"
[ -x "$invoke" ] || { echo "no runner at $invoke (build the vozododer-invoke target first)"; exit 2; }

work="$(mktemp -d /tmp/voz-usage-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
book="$work/book"
mkdir -p "$book/.vozododer/ai"
printf -- '---\ntitle: Bench\n---\n' > "$book/book.md"
month="$(date -u +%Y-%m)"
awk -v n="$lines" -v m="$month" 'BEGIN {
  for (i = 1; i <= n; i++) {
    day = (i % 28) + 1
    printf "{\"id\":\"usage_1_%d\",\"operationId\":\"op_1_%d\",\"createdAt\":\"%s-%02dT10:00:00Z\",\"provider\":\"%s\",\"model\":\"m%d\",\"secondaryModel\":null,\"feature\":\"f%d\",\"stage\":\"chat\",\"status\":\"success\",\"durationMs\":%d,\"inputTokens\":%d,\"outputTokens\":%d,\"totalTokens\":null,\"cachedTokens\":null,\"reasoningTokens\":null,\"estimatedCostUsd\":0.001,\"pricingSource\":\"editor-preferences\",\"provenanceId\":null,\"metadata\":{\"responseStatus\":200}}\n", i, i, m, day, (i % 2 ? "openai" : "ollama"), i % 5, i % 7, i % 900, i % 1000, i % 300
  }
}' > "$book/.vozododer/ai/usage.jsonl"
args="{\"request\":{\"projectPath\":\"$book\"}}"
ledger="$book/.vozododer/ai/usage.jsonl"
"$invoke" get_ai_usage_summary "$args" > /dev/null  # warm the caches once

ms() { local s e; s=$(date +%s%N); "$@" > /dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
runner=() base=() ratios=()
for _ in $(seq 1 "$pairs"); do
  a=$(ms "$invoke" get_ai_usage_summary "$args")
  b=$(ms grep -c usage_ "$ledger")
  runner+=("$a") base+=("$b")
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 1) }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size=$(du -h "$ledger" | cut -f1)
echo "usage summary over $lines ledger lines ($size), $pairs pairs:"
echo "  runner get_ai_usage_summary median $(median "${runner[@]}") ms; grep -c median $(median "${base[@]}") ms;" \
     "ratio median $(median "${ratios[@]}")x"
