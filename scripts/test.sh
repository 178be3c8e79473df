#!/usr/bin/env bash
# Builds everything and runs every test through CTest; exits non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$repo/build"
configure "$build" -DPLUMORA_WARNINGS_AS_ERRORS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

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

# The state loader under libFuzzer for a minute, in its own clang build where the
# plug-in's code and JUCE are instrumented too. Any finding fails the run: a crash, a
# sanitizer report, a leak, a hang, or an input after which a parameter is illegal or
# the next save is not a well-formed block.
fuzz_build="$repo/build-fuzz"
fuzz_dir="$fuzz_build/fuzz"
mkdir -p "$fuzz_build"
CC=clang CXX=clang++ quietly "$fuzz_build/configure.log" configure "$fuzz_build" \
    -DPLUMORA_BUILD_FUZZERS=ON -DPLUMORA_SANITIZE="fuzzer-no-link;address;undefined" \
    -DPLUMORA_BUILD_TESTS=OFF -DPLUMORA_BUILD_BENCHMARKS=OFF -DPLUMORA_BUILD_TOOLS=OFF
quietly "$fuzz_build/build.log" cmake --build "$fuzz_build" --target plumora_state_fuzzer plumora_state_seeds
rm -rf "$fuzz_dir/seeds"
quietly "$fuzz_build/seeds.log" "$fuzz_dir/plumora_state_seeds" "$fuzz_dir/seeds"
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    quietly "$fuzz_build/fuzz.log" "$fuzz_dir/plumora_state_fuzzer" \
    -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/findings/" "$fuzz_dir/corpus" "$fuzz_dir/seeds"
fuzz_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_build/fuzz.log")
fuzz_cover=$(grep -Eo 'DONE[[:space:]]+cov: [0-9]+ ft: [0-9]+' "$fuzz_build/fuzz.log" | tail -n 1 | sed -E 's/DONE[[:space:]]+//')
echo "test: state fuzzer ran ${fuzz_runs:-?} inputs in 60 s without a finding; ${fuzz_cover:-coverage not reported} (edges, features)"

# Saving and loading while audio runs, under ThreadSanitizer: any report fails the run.
tsan_build="$repo/build-tsan"
mkdir -p "$tsan_build"
CC=clang CXX=clang++ quietly "$tsan_build/configure.log" configure "$tsan_build" \
    -DPLUMORA_SANITIZE=thread -DPLUMORA_BUILD_BENCHMARKS=OFF -DPLUMORA_BUILD_TOOLS=OFF
quietly "$tsan_build/build.log" cmake --build "$tsan_build" --target plumora_state_threading_tests
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
    ctest --test-dir "$tsan_build" -L threading --output-on-failure
