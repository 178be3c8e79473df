#!/usr/bin/env bash
# The sanitizer and fuzzing parts of scripts/test.sh; any report fails the run.
#  - build-asan: the in-process suites (labels engine, processor, editor) under clang's
#    AddressSanitizer and UndefinedBehaviorSanitizer. The suites that load the built
#    Plumora.vst3 stay with the ordinary build: here they would need a second,
#    instrumented copy of JUCE's VST3 wrapper and hosting code.
#  - build-fuzz: the fuzz minute, on every job at once (scripts/fuzz.sh): the saved-state
#    loader for 60 s, then the processor driven as a host would for 30 s, with
#    UndefinedBehaviorSanitizer alone, several times faster per input than with
#    AddressSanitizer too.
#  - back in build-asan: every input those corpora hold, replayed under AddressSanitizer,
#    then the state loader fuzzed on under it for a minute beside the next build.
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

# The fuzz minute. A finding fails the run: a crash, a sanitizer report, a leak, a hang,
# or an input after which a check of the fuzzer's own fails.
bash "$repo/scripts/fuzz.sh" --target state --seconds 60
bash "$repo/scripts/fuzz.sh" --target processor --seconds 30
t3=$(now)

# What the fast build found, under AddressSanitizer: every corpus input once (-runs=0).
fuzz_dir="$repo/build-fuzz/fuzz"
mkdir -p "$asan/fuzz/findings"
for t in state processor; do
    quietly "$asan/fuzz-$t-replay.log" "$asan/fuzz/plumora_${t}_fuzzer" -runs=0 -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$asan/fuzz/findings/" "$fuzz_dir/corpus-$t" "$fuzz_dir/seeds-$t"
done
echo "test: the fuzz corpora ($(find "$fuzz_dir/corpus-state" -type f | wc -l) state blocks," \
     "$(find "$fuzz_dir/corpus-processor" -type f | wc -l) call sequences) pass under AddressSanitizer"

# Then the state loader fuzzed on under AddressSanitizer; its minute takes one core, so
# ThreadSanitizer's build goes on beside it.
mkdir -p "$asan/fuzz/corpus"
quietly "$asan/fuzz.log" "$asan/fuzz/plumora_state_fuzzer" \
    -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -dict="$repo/fuzz/state.dict" \
    -artifact_prefix="$asan/fuzz/findings/" "$asan/fuzz/corpus" "$fuzz_dir/corpus-state" &
fuzzer=$!

tsan="$repo/build-tsan"
configure tsan "$tsan"
cmake --build --preset tsan
t4=$(now)

wait "$fuzzer"
fuzz_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$asan/fuzz.log")
fuzz_cover=$(grep -Eo 'DONE[[:space:]]+cov: [0-9]+ ft: [0-9]+' "$asan/fuzz.log" | tail -n 1 | sed -E 's/DONE[[:space:]]+//')
echo "test: state fuzzer under AddressSanitizer ran ${fuzz_runs:-?} inputs in 60 s without a finding; ${fuzz_cover:-coverage not reported} (edges, features)"

counted_ctest --preset tsan
t5=$(now)

echo "test-sanitizers: ASan/UBSan build $(elapsed "$t0" "$t1") s, run $(elapsed "$t1" "$t2") s;" \
     "fuzzing build and minute $(elapsed "$t2" "$t3") s; ASan replay and fuzzing beside the ThreadSanitizer build" \
     "$(elapsed "$t3" "$t4") s; ThreadSanitizer run $(elapsed "$t4" "$t5") s ($jobs jobs)"
