#!/usr/bin/env bash
# Holds the tree to the house style; exits non-zero, naming the files, on any departure:
#  1. every tracked C++ file must be exactly as clang-format-14 writes it (.clang-format);
#  2. every .cpp in source/, render/ and artwork/ must pass clang-tidy-14 (.clang-tidy)
#     with no finding, in our own code and in the headers of ours it includes.
# clang-tidy reads the compile commands of a configured build (build/ unless given); a
# file only a build for another processor compiles (the NEON kernels on x86-64) is read
# with that build's commands when it exists (build-aarch64/, from scripts/test-cross.sh).
#
# Usage: scripts/check-style.sh [BUILD_DIR]   (PLUMORA_JOBS sets the parallel runs)
#        scripts/check-style.sh --format-only  (step 1 alone; needs no build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
format_only=false
if [ "${1:-}" = --format-only ]; then
    format_only=true
    shift
fi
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

$format_only && exit "$status"

# 2. Static analysis.
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-style: no $build/compile_commands.json; configure the build first (cmake --preset release)" >&2
    exit 1
fi
# The editor includes the artwork header generated at build time.
cmake --build "$build" --target PlumoraArtwork > /dev/null

# compiled_by BUILD: the files of ours that BUILD's compile commands list, relative paths.
compiled_by() {
    [ -f "$1/compile_commands.json" ] || return 0
    grep -o '"file": "[^"]*"' "$1/compile_commands.json" | sed 's/^"file": "//; s/"$//' | sort -u \
        | comm -12 - <(git ls-files -- 'source/*.cpp' 'render/*.cpp' 'artwork/*.cpp' | sed "s|^|$repo/|" | sort) \
        | sed "s|^$repo/||"
}

# The files this build compiles, then those only the cross build compiles (the NEON
# kernels on x86-64), analysed with its commands for its target. Plain C++ that neither
# compiles (the plain-only unit table) is analysed with the commands clang-tidy infers
# from its neighbours; only another processor's kernels with no build here are named
# and left to a build that compiles them.
cross_build="$repo/build-aarch64"
cross_target=aarch64-linux-gnu
mapfile -t tidy_files < <(compiled_by "$build")
mapfile -t cross_files < <(compiled_by "$cross_build" | comm -23 - <(printf '%s\n' "${tidy_files[@]}"))
mapfile -t uncompiled < <(
    git ls-files -- 'source/*.cpp' 'render/*.cpp' 'artwork/*.cpp' | sort \
        | comm -23 - <(printf '%s\n' "${tidy_files[@]}" "${cross_files[@]}" | sort)
)
not_compiled=()
for f in "${uncompiled[@]}"; do
    case "$f" in
        source/engine/kernels/neon/* | source/engine/kernels/x86/*) not_compiled+=("$f") ;;
        *) tidy_files+=("$f") ;;
    esac
done
if [ ${#not_compiled[@]} -gt 0 ]; then
    echo "check-style: not compiled by $build${cross_files[*]:+ or $cross_build}, so left to a build that compiles them:"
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
        cat "$cross_build/compile_commands.json" 2> /dev/null || true
        grep -E '^PLUMORA_(JUCE|DEPS)_DIR' "$build/CMakeCache.txt" || true
        cat "$repo"/.deps/juce/JUCE-*/.plumora-juce 2> /dev/null || true
        git ls-files -z -- 'source/*.h' 'render/*.h' 'artwork/*.h' | xargs -0 cat
    } | sha256sum | cut -d' ' -f1
)
export repo build log stamps inputs_key cross_build cross_target

# tidy_one FILE: clang-tidy on one file, its output in its own log so none interleave;
# the file is added to $log when it has a finding. The compile commands are g++'s, so
# clang is told to ignore g++-only warning flags.
tidy_one() {
    local f=$1 db=$2 name key target=()
    [ "$db" = "$build" ] || target=(--extra-arg="--target=$cross_target")
    name=$(echo "$f" | tr / _)
    key=$( { echo "$inputs_key"; cat "$repo/$f"; } | sha256sum | cut -d' ' -f1)
    if [ "$(cat "$stamps/$name" 2> /dev/null)" = "$key" ]; then
        return 0
    fi
    if clang-tidy-14 -p "$db" "${target[@]}" --quiet --extra-arg=-Wno-unknown-warning-option \
        -header-filter="^$repo/(source|render|artwork)/" "$repo/$f" > "$log.$name" 2>&1; then
        echo "$key" > "$stamps/$name"
    else
        rm -f "$stamps/$name"
        echo "$f" >> "$log"
    fi
}
export -f tidy_one
{
    for f in "${tidy_files[@]}"; do printf '%s\0%s\0' "$f" "$build"; done
    for f in "${cross_files[@]}"; do printf '%s\0%s\0' "$f" "$cross_build"; done
} | xargs -0 -n 2 -P "$jobs" bash -c 'tidy_one "$1" "$2"' _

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
    echo "check-style: $(( ${#tidy_files[@]} + ${#cross_files[@]} )) files in source/, render/ and artwork/ pass clang-tidy-14" \
         "($analysed analysed now, the rest unchanged since they passed)"
fi

exit $status
