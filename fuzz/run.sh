#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan)
# in build-fuzz/ and runs each one for a bounded time.
#
#   fuzz/run.sh            every target for 60 seconds
#   fuzz/run.sh 10         every target for 10 seconds
#   fuzz/run.sh 10 prompt_fuzz dospath_fuzz    only these
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and
# keeps what it learns in build-fuzz/corpus/<target>/.  A failing input is
# saved in build-fuzz/artifacts/; the script then exits non-zero.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$top/build-fuzz"
targets=(prompt_fuzz read_line_fuzz cmd_line_fuzz dospath_fuzz find_text_fuzz path_entry_fuzz cmd_words_fuzz)
if [ "$#" -gt 0 ]; then
    targets=("$@")
fi
case "$seconds" in
'' | *[!0-9]*)
    echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac

CXX=${CXX:-clang++}
cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

mkdir -p "$build/artifacts"
# The path target makes its drive here; each run starts with none.
rm -rf "$build/tmp"
mkdir -p "$build/tmp"
export TMPDIR="$build/tmp"
failed=()
printf '%-16s %10s %8s %s\n' target runs seconds result >"$build/summary.txt"
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    log="$build/$t.log"
    echo "== $t: $seconds s"
    status=0
    "$build/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "$top/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    result=ok
    if [ "$status" -ne 0 ]; then
        result="FAILED (status $status, see $log)"
        failed+=("$t")
        tail -n 30 "$log"
    fi
    printf '%-16s %10s %8s %s\n' "$t" "${runs:-?}" "$seconds" "$result" >>"$build/summary.txt"
done
cat "$build/summary.txt"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
