#!/usr/bin/env bash
# Builds the citation reader fuzz targets with clang (libFuzzer) and runs each one.
#
#   scripts/fuzz.sh [--seconds N] [--build-dir DIR] [--keep-corpus] [TARGET...]
#
# TARGET is bibtex, ris or csl_json (default: all three, one after the other). Each run starts
# from fuzz/research/corpus/<target>; new inputs go to a scratch folder unless --keep-corpus,
# which adds them to the stored corpus. Exits 77 when clang with libFuzzer is not available,
# 1 when a target crashes (the crashing input is left in the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=20
build_dir="$root/build-fuzz"
keep=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --keep-corpus) keep=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(bibtex ris csl_json)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzz targets skipped"
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "clang++ cannot link libFuzzer: fuzz targets skipped"
  exit 77
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null 2>&1 && [ "${VOZ_NO_CCACHE:-0}" != 1 ]; then
  cc="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=true;ccache"
  launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
fi
cmake -S "$root/fuzz" -B "$build_dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir" -j "${FUZZ_JOBS:-4}" >/dev/null

status=0
for t in "${targets[@]}"; do
  corpus="$root/fuzz/research/corpus/$t"
  if ((keep)); then
    work="$corpus"
    seeds=()
  else
    work="$build_dir/work/$t"
    mkdir -p "$work"
    seeds=("$corpus")
  fi
  echo "fuzzing $t for ${seconds}s"
  if ! (cd "$build_dir" && "./${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len=65536 -print_final_stats=1 "$work" "${seeds[@]}" 2>"$build_dir/$t.log"); then
    echo "$t: crash or failure, see $build_dir/$t.log"
    tail -40 "$build_dir/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build_dir/$t.log" || true
  fi
done
exit $status
