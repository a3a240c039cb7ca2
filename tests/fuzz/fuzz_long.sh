#!/bin/sh
# A long fuzzing session: rounds of WORKERS libFuzzer processes on one shared corpus, until at
# least CALLS export calls were made. Prints the calls, the coverage and the time taken; fails on
# the first crash, sanitizer or leak report, stale handle or time-out (its input is kept in
# WORK/artifacts, to be added to tests/fuzz/regressions). With COVERAGE_FUZZER (the same fuzzer
# built for clang's source coverage), the corpus is then replayed through it and the library's
# source coverage printed.
#   fuzz_long.sh FUZZER WORK [CALLS [WORKERS [COVERAGE_FUZZER]]]   (FUZZ_ROUND_RUNS: inputs per
#   worker and round; FUZZ_SEED, 1 to 2000: the session's seeds, worker i of round r has
#   FUZZ_SEED * 1000000 + r * 1000 + i)
set -eu
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
fuzzer="$(absolute "$1")"
work="$2"
calls_wanted="${3:-10000000}"
workers="${4:-4}"
coverage_fuzzer="${5:-}"
runs="${FUZZ_ROUND_RUNS:-100000}"
seed="${FUZZ_SEED:-1}"
case "$seed" in
    '' | *[!0-9]*) echo "fuzz_long.sh: FUZZ_SEED is a number from 1 to 2000, not '$seed'" >&2; exit 2 ;;
esac
if [ "$seed" -lt 1 ] || [ "$seed" -gt 2000 ]; then
    echo "fuzz_long.sh: FUZZ_SEED is a number from 1 to 2000, not '$seed'" >&2
    exit 2
fi
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

mkdir -p "$work/corpus" "$work/artifacts"
work="$(cd "$work" && pwd)"
start=$(date +%s)
calls=0
closing=0
inputs=0
round=0
while [ "$calls" -lt "$calls_wanted" ]; do
    round=$((round + 1))
    pids=""
    i=1
    while [ "$i" -le "$workers" ]; do
        mkdir -p "$work/worker$i"
        # Each worker in a folder of its own: the files the library writes are its own.
        (cd "$work/worker$i" && exec "$fuzzer" "$work/corpus" -seed=$((seed * 1000000 + round * 1000 + i)) -runs="$runs" \
            -timeout=10 -max_len=512 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$work/artifacts/" >"$work/worker$i.log" 2>&1) &
        pids="$pids $!"
        i=$((i + 1))
    done
    failed=0
    for pid in $pids; do
        wait "$pid" || failed=1
    done
    for log in "$work"/worker*.log; do
        # The calls the inputs chose count; the two that close each input are shown apart.
        made=$(sed -n 's/^exports_fuzzer: \([0-9]*\) export calls chosen by inputs, [0-9]* closing them$/\1/p' "$log" | tail -n 1)
        closed=$(sed -n 's/^exports_fuzzer: [0-9]* export calls chosen by inputs, \([0-9]*\) closing them$/\1/p' "$log" | tail -n 1)
        closing=$((closing + ${closed:-0}))
        ran=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)$/\1/p' "$log" | tail -n 1)
        calls=$((calls + ${made:-0}))
        inputs=$((inputs + ${ran:-0}))
    done
    coverage=$(grep -h -o 'cov: [0-9]* ft: [0-9]*' "$work"/worker*.log | sort -t' ' -k2,2n -k4,4n | tail -n 1)
    echo "round $round: $calls export calls chosen by $inputs inputs ($closing closing them), $coverage, $(($(date +%s) - start)) s"
    # libFuzzer stops looking for leaks after each input once many inputs end with more
    # allocations than frees; the session would then miss leaks, so that fails it too.
    if grep -l 'disabled leak detection' "$work"/worker*.log; then
        echo "leak detection was switched off during the session"
        failed=1
    fi
    if [ "$failed" -ne 0 ]; then
        echo "a worker failed; its log:"
        for log in "$work"/worker*.log; do
            if grep -q -E 'ERROR|SUMMARY|stale handles|misused|ALARM' "$log"; then
                grep -E -A40 'ERROR|runtime error|stale handles|misused|ALARM' "$log" | head -n 60
            fi
        done
        ls -l "$work/artifacts"
        exit 1
    fi
done
elapsed=$(($(date +%s) - start))
echo "fuzz-long: $calls export calls chosen by $inputs inputs ($closing closing them), $coverage," \
    "$elapsed s ($workers workers, seed $seed)," \
    "no crash, sanitizer report, leak, stale handle or time-out"

if [ -n "$coverage_fuzzer" ]; then
    coverage_fuzzer="$(absolute "$coverage_fuzzer")"
    rm -rf "$work/coverage"
    mkdir -p "$work/coverage"
    # Leaks were looked for above; the profile runtime's own allocations are no concern here.
    (cd "$work/coverage" && ASAN_OPTIONS=detect_leaks=0 LLVM_PROFILE_FILE="$work/coverage/%m.profraw" \
        "$coverage_fuzzer" -runs=0 -detect_leaks=0 -timeout=10 -max_len=512 "$work/corpus" >replay.log 2>&1)
    llvm-profdata merge -sparse "$work"/coverage/*.profraw -o "$work/coverage/corpus.profdata"
    library="$(dirname "$coverage_fuzzer")/VORN.so"
    echo "source coverage of the library (src/) by the corpus of $(ls "$work/corpus" | wc -l) inputs:"
    llvm-cov report "$library" -instr-profile="$work/coverage/corpus.profdata" "$source_dir/src" |
        sed -n -e '1p' -e '/^TOTAL/p'
fi
