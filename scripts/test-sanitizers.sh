#!/usr/bin/env bash
# The sanitizer parts of scripts/test.sh; any report fails the run.
#  - build-asan: the in-process suites (labels engine, processor, editor) under clang's
#    AddressSanitizer and UndefinedBehaviorSanitizer, and in the same instrumented build
#    the saved-state loader under libFuzzer for a minute. The suites that load the
#    built Plumora.vst3 stay with the ordinary build: here they would need a second,
#    instrumented copy of JUCE's VST3 wrapper and hosting code.
#  - build-tsan: saving and loading while audio runs, under ThreadSanitizer, unoptimised:
#    the test takes seconds either way, and JUCE's modules compile in half the time.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# A sanitizer report must end the program with a failure, and leaks count. The suites
# take these options from the asan test preset; the fuzzer, run outside ctest, from here.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# quietly LOG COMMAND...: runs a step with its output in LOG, shown only on failure.
quietly() {
    local log=$1
    shift
    if ! "$@" > "$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "test: failed: $* (whole output in $log)" >&2
        return 1
    fi
}

asan="$repo/build-asan"
t0=$(now)
configure asan "$asan"
cmake --build --preset asan
t1=$(now)
counted_ctest --preset asan -j "$jobs"
t2=$(now)

# The fuzzer fails the run on any finding: a crash, a sanitizer report, a leak, a hang,
# or an input after which a parameter is illegal or the next save is not well formed.
fuzz_dir="$asan/fuzz"
rm -rf "$fuzz_dir/seeds"
quietly "$asan/seeds.log" "$fuzz_dir/plumora_state_seeds" "$fuzz_dir/seeds"
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings"
# Its minute takes one core, so ThreadSanitizer's build goes on beside it.
quietly "$asan/fuzz.log" "$fuzz_dir/plumora_state_fuzzer" \
    -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/findings/" "$fuzz_dir/corpus" "$fuzz_dir/seeds" &
fuzzer=$!

tsan="$repo/build-tsan"
configure tsan "$tsan"
cmake --build --preset tsan
t3=$(now)

wait "$fuzzer"
fuzz_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$asan/fuzz.log")
fuzz_cover=$(grep -Eo 'DONE[[:space:]]+cov: [0-9]+ ft: [0-9]+' "$asan/fuzz.log" | tail -n 1 | sed -E 's/DONE[[:space:]]+//')
echo "test: state fuzzer ran ${fuzz_runs:-?} inputs in 60 s without a finding; ${fuzz_cover:-coverage not reported} (edges, features)"

counted_ctest --preset tsan
t4=$(now)

echo "test-sanitizers: ASan/UBSan build $(elapsed "$t0" "$t1") s, run $(elapsed "$t1" "$t2") s;" \
     "fuzzing beside the ThreadSanitizer build $(elapsed "$t2" "$t3") s; ThreadSanitizer run $(elapsed "$t3" "$t4") s ($jobs jobs)"
