#!/usr/bin/env bash
# Builds the in-process test suites (labels engine, processor, editor) with clang's
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs them; any
# report fails the run. The suites that load the built Plumora.vst3 stay with the
# ordinary build: here they would need a second, instrumented copy of JUCE's VST3
# wrapper and hosting code, and the module's build step loads it in a helper program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=${PLUMORA_SANITIZE_BUILD_DIR:-"$repo/build-asan"}
labels='^(engine|processor|editor)$'

# A sanitizer report must end the program with a failure, and leaks count.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

t0=$(now)
configure "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPLUMORA_SANITIZE="address;undefined" \
    -DPLUMORA_BUILD_BENCHMARKS=OFF -DPLUMORA_BUILD_TOOLS=OFF
t1=$(now)
cmake --build "$build" --target plumora_in_process_tests
t2=$(now)
status=0
ctest --test-dir "$build" -L "$labels" --output-on-failure -j "$jobs" || status=$?
t3=$(now)

echo "test-sanitizers: configure $(elapsed "$t0" "$t1") s, build $(elapsed "$t1" "$t2") s, run $(elapsed "$t2" "$t3") s with $jobs jobs"
exit "$status"
