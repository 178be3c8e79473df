#!/usr/bin/env bash
# Holds the tree to the house style; exits non-zero, naming the files, on any departure:
#  1. every tracked C++ file must be exactly as clang-format-14 writes it (.clang-format);
#  2. every .cpp in source/, render/ and artwork/ must pass clang-tidy-14 (.clang-tidy)
#     with no finding, in our own code and in the headers of ours it includes.
# clang-tidy reads the compile commands of a configured build (build/ unless given).
#
# Usage: scripts/check-style.sh [BUILD_DIR]   (PLUMORA_JOBS sets the parallel runs)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
jobs=${PLUMORA_JOBS:-$(nproc)}
cd "$repo"

status=0

# 1. Formatting.
mapfile -t cpp_files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c' '*.mm')
unformatted=()
for f in "${cpp_files[@]}"; do
    if ! clang-format-14 --dry-run --Werror "$f" > /dev/null 2>&1; then
        unformatted+=("$f")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-style: not as clang-format-14 writes them (fix with clang-format-14 -i FILE...):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    status=1
else
    echo "check-style: ${#cpp_files[@]} C++ files formatted as clang-format-14 writes them"
fi

# 2. Static analysis.
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-style: no $build/compile_commands.json; configure the build first (cmake --preset release)" >&2
    exit 1
fi
# The editor includes the artwork header generated at build time.
cmake --build "$build" --target PlumoraArtwork > /dev/null

# The files this build compiles. A file for another processor (the NEON kernels on an
# x86 build) has no compile command here; it is analysed by a build for its processor.
mapfile -t tidy_files < <(
    grep -o '"file": "[^"]*"' "$build/compile_commands.json" | sed 's/^"file": "//; s/"$//' | sort -u \
        | comm -12 - <(git ls-files -- 'source/*.cpp' 'render/*.cpp' 'artwork/*.cpp' | sed "s|^|$repo/|" | sort) \
        | sed "s|^$repo/||"
)
mapfile -t not_compiled < <(
    git ls-files -- 'source/*.cpp' 'render/*.cpp' 'artwork/*.cpp' | sed "s|^|$repo/|" | sort \
        | comm -23 - <(grep -o '"file": "[^"]*"' "$build/compile_commands.json" | sed 's/^"file": "//; s/"$//' | sort -u) \
        | sed "s|^$repo/||"
)
if [ ${#not_compiled[@]} -gt 0 ]; then
    echo "check-style: not compiled by $build, so left to a build that compiles them:"
    printf '  %s\n' "${not_compiled[@]}"
fi
log=$(mktemp)
trap 'rm -f "$log" "$log".*' EXIT

# A file that passed is not analysed again while nothing it is analysed with changes:
# the tool, .clang-tidy, the compile commands, the JUCE patches and JUCE's tree marker,
# every header of ours, and the file itself. A fresh build folder analyses everything.
stamps="$build/check-style"
mkdir -p "$stamps"
inputs_key=$(
    {
        clang-tidy-14 --version
        cat .clang-tidy "$build/compile_commands.json" scripts/juce-patches/*.patch
        grep -E '^PLUMORA_(JUCE|DEPS)_DIR' "$build/CMakeCache.txt" || true
        cat "$repo"/.deps/juce/JUCE-*/.plumora-juce 2> /dev/null || true
        git ls-files -z -- 'source/*.h' 'render/*.h' 'artwork/*.h' | xargs -0 cat
    } | sha256sum | cut -d' ' -f1
)
export repo build log stamps inputs_key

# tidy_one FILE: clang-tidy on one file, its output in its own log so none interleave;
# the file is added to $log when it has a finding. The compile commands are g++'s, so
# clang is told to ignore g++-only warning flags.
tidy_one() {
    local f=$1 name key
    name=$(echo "$f" | tr / _)
    key=$( { echo "$inputs_key"; cat "$repo/$f"; } | sha256sum | cut -d' ' -f1)
    if [ "$(cat "$stamps/$name" 2> /dev/null)" = "$key" ]; then
        return 0
    fi
    if clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
        -header-filter="^$repo/(source|render|artwork)/" "$repo/$f" > "$log.$name" 2>&1; then
        echo "$key" > "$stamps/$name"
    else
        rm -f "$stamps/$name"
        echo "$f" >> "$log"
    fi
}
export -f tidy_one
printf '%s\0' "${tidy_files[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {}

if [ -s "$log" ]; then
    for f in $(sort -u "$log"); do
        out="$log.$(echo "$f" | tr / _)"
        grep -E -A2 '^(/[^ ]*: )?(warning|error):' "$out" >&2 || cat "$out" >&2
    done
    echo "check-style: clang-tidy-14 findings in:" >&2
    sort -u "$log" | sed 's/^/  /' >&2
    status=1
else
    analysed=$(find "$(dirname "$log")" -maxdepth 1 -name "$(basename "$log").*" | wc -l)
    echo "check-style: ${#tidy_files[@]} files in source/, render/ and artwork/ pass clang-tidy-14" \
         "($analysed analysed now, the rest unchanged since they passed)"
fi

exit $status
