#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure. Each part has
# its own build folder, so a second run only rebuilds what changed:
#   build/       the plug-in, the tools and every test suite (Release, warnings as
#                errors), run through CTest under a virtual display;
#   build-asan/  the in-process suites under AddressSanitizer and UndefinedBehavior-
#                Sanitizer, and the saved-state loader under libFuzzer for a minute;
#   build-tsan/  saving and loading while audio runs, under ThreadSanitizer;
#   build-aarch64/ the plug-in and its engine, processor and host suites cross-built
#                for 64-bit ARM Linux and run under user-mode QEMU;
#   dist/        the .deb packages and tarballs made from those builds, installed and
#                used as a user would (scripts/test-packages.sh);
# and last the house style (scripts/check-style.sh: clang-format-14 and clang-tidy-14).
#
# Usage: scripts/test.sh [--quick]
#   --quick  the inner loop while changing code: builds only the in-process suites in
#            build/ and runs them (labels engine, processor, editor), then checks the
#            formatting. No sanitizers, no bundles loaded in hosts, no cross build, no
#            clang-tidy: the full run, which CI makes, still has to pass.
quick=false
case ${1:-} in
    "") ;;
    --quick) quick=true ;;
    *)
        echo "usage: scripts/test.sh [--quick]" >&2
        exit 2
        ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

started=$(date +%s)
export PLUMORA_CTEST_LOG="$repo/build/ctest-summaries.log"
mkdir -p "$repo/build"
: > "$PLUMORA_CTEST_LOG"
part() { echo "test: $1 took $(( $(date +%s) - started )) s so far"; }

build="$repo/build"
configure release "$build"

if $quick; then
    cmake --build --preset release --target plumora_in_process_tests
    # The editor's suites draw into images, but JUCE's desktop still wants a display.
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --preset release -j "$jobs" -L '^(engine|processor|editor)$' 2>&1 | tee -a "$PLUMORA_CTEST_LOG"
    part "the in-process suites"
    bash "$repo/scripts/check-style.sh" --format-only
    echo "test: the quick loop passed in $(( $(date +%s) - started )) s; the full run (scripts/test.sh) is what CI checks"
    exit 0
fi

cmake --build --preset release
# One test opens the window in a VST3 host, which needs an X display.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset release -j "$jobs" 2>&1 \
    | tee -a "$PLUMORA_CTEST_LOG"
part "the main suite"

bash "$repo/scripts/test-sanitizers.sh"
part "the sanitizer and fuzzing parts"

bash "$repo/scripts/test-cross.sh"
part "the aarch64 build and its emulated suites"

bash "$repo/scripts/test-packages.sh"
part "the packages, installed as a user installs them"

# Last, so that the NEON kernels are analysed with the cross build's commands too.
bash "$repo/scripts/check-style.sh" "$build"
part "the formatting and static analysis check"

total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$PLUMORA_CTEST_LOG" \
    | awk '{ n += $1; f += $2 } END { print n - f, f }')
echo "test: every part passed"
echo "test: ${total% *} passed, ${total#* } failed"
