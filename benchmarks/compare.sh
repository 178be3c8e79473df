#!/usr/bin/env bash
# The working tree against an earlier revision, side by side on one pinned core:
#   engine  the ProcessBlock cases (48 kHz, blocks of 64 and 512, held and automated) of
#           both builds, on each kernel unit asked for, taking turns case by case;
#   render  plumora-render's whole process on one 60 s stereo 48 kHz file, with the
#           module's defaults (--no-picture and with the picture) and with the engine
#           benchmark's setting (--no-picture), both builds taking turns, as CPU seconds
#           (user + sys).
# It prints the median of each side and the ratio (working tree over base: above 1 is
# faster). Taking turns in one run puts the machine's drift on both sides alike.
#
# usage: benchmarks/compare.sh [options] BASE_REV
#   --core N        the core to pin the timed runs to (default 13)
#   --rounds N      turns per case (default 7)
#   --units LIST    kernel units, comma-separated, of plain, sse, avx2, avx512, neon
#                   (default: every unit this processor has, widest first)
#   --only PART     engine or render (default both)
#   --build DIR     the working tree's build folder (default build/, the release preset)
#   --work DIR      where the base's worktree and build live (default build-compare/)
#   --jobs N        build jobs (default 4); builds run under taskset -c 2-9 unless
#                   PLUMORA_BUILD_CPUS names other cores
#
# The base is checked out in a worktree of its own with its own JUCE tree (its patches
# may differ), unpacked from the tarball in .deps/ without a download, and the ccache is
# shared. Both sides are timed by the working tree's benchmark program (benchmarks/ is
# copied over the base's), so only the plug-in's code differs between them; the
# renderers are each side's own.
set -euo pipefail

usage() { sed -n '/^# usage:/,/^# The base/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
core=13
rounds=7
units=""
only=""
build="$repo/build"
work="$repo/build-compare"
jobs=4
build_cpus=${PLUMORA_BUILD_CPUS:-2-9}
base_rev=""

while [ $# -gt 0 ]; do
    case "$1" in
        --core) core=${2:?}; shift 2 ;;
        --rounds) rounds=${2:?}; shift 2 ;;
        --units) units=${2:?}; shift 2 ;;
        --only) only=${2:?}; shift 2 ;;
        --build) build=$(realpath -m "${2:?}"); shift 2 ;;
        --work) work=$(realpath -m "${2:?}"); shift 2 ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        -h|--help) usage ;;
        -*) echo "compare: unknown option $1" >&2; usage ;;
        *) [ -z "$base_rev" ] || usage; base_rev=$1; shift ;;
    esac
done
[ -n "$base_rev" ] || usage
case "$only" in ""|engine|render) ;; *) echo "compare: --only takes engine or render" >&2; exit 2 ;; esac

base_sha=$(git -C "$repo" rev-parse --verify "$base_rev^{commit}")
base_tree="$work/base-${base_sha:0:10}"
base_build="$base_tree/build"
mkdir -p "$work"

build_targets() { # DIR TARGET...
    local dir=$1
    shift
    taskset -c "$build_cpus" cmake --build "$dir" -j "$jobs" --target "$@" > "$work/build.log" 2>&1 \
        || { tail -30 "$work/build.log" >&2; echo "compare: building in $dir failed (log: $work/build.log)" >&2; exit 1; }
}

# --- the base: a worktree, its JUCE from the tarball already downloaded, our harness
if [ ! -d "$base_tree" ]; then
    git -C "$repo" worktree add --detach "$base_tree" "$base_sha" > /dev/null
fi
git -C "$base_tree" checkout --quiet --force "$base_sha" -- benchmarks
mkdir -p "$base_tree/.deps/juce"
if [ ! -e "$base_tree/.deps/ccache" ] && [ -e "$repo/.deps/ccache" ]; then
    ln -s "$(realpath "$repo/.deps/ccache")" "$base_tree/.deps/ccache"
fi
if [ ! -d "$base_tree/.deps/juce/download" ]; then
    cp -al "$(realpath "$repo/.deps/juce/download")" "$base_tree/.deps/juce/download"
fi
cp -r "$repo/benchmarks/." "$base_tree/benchmarks/"

echo "compare: building base ${base_sha:0:10} in $base_build" >&2
if [ ! -f "$base_build/build.ninja" ]; then
    (cd "$base_tree" && taskset -c "$build_cpus" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1) \
        || { tail -30 "$work/configure.log" >&2; echo "compare: configuring the base failed" >&2; exit 1; }
fi
build_targets "$base_build" plumora-benchmarks plumora-render

echo "compare: building the working tree in $build" >&2
if [ ! -f "$build/build.ninja" ]; then
    (cd "$repo" && taskset -c "$build_cpus" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1) \
        || { tail -30 "$work/configure.log" >&2; echo "compare: configuring the working tree failed" >&2; exit 1; }
fi
build_targets "$build" plumora-benchmarks plumora-render plumora-make-test-audio

base_bench="$base_build/benchmarks/plumora-benchmarks"
new_bench="$build/benchmarks/plumora-benchmarks"
base_render="$base_build/render/plumora-render"
new_render="$build/render/plumora-render"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumora-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "compare: base ${base_sha:0:10} ($(git -C "$repo" log -1 --format=%s "$base_sha" | cut -c1-60))"
echo "compare: working tree $(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- . ':!build*' || echo ' with changes')"
echo "compare: core $core, $rounds turns, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the engine
# realtime_factor of one case, one unit, one program: a process of its own each time
realtime_factor() { # PROGRAM UNIT CASE
    taskset -c "$core" "$1" "--unit=$2" --benchmark_filter="^$3(/manual_time)?\$" --benchmark_min_time=0.4 \
        --benchmark_format=json 2> /dev/null \
        | jq -r '.benchmarks[0].realtime_factor'
}

engine() {
    if [ -z "$units" ]; then
        # every unit the processor has, as the benchmark reports it settling on each
        local u found=()
        for u in avx512 avx2 sse neon plain; do
            local got
            got=$(taskset -c "$core" "$new_bench" "--unit=$u" --benchmark_filter='^InstanceMemory/48kHz/64/real_time$' \
                --benchmark_min_time=0.01 --benchmark_format=json 2> /dev/null \
                | jq -r '.context.kernel_unit')
            [ "$got" = "$u" ] && found+=("$u")
        done
        units=$(IFS=,; echo "${found[*]}")
    fi
    local cases=(ProcessBlock/48kHz/512/held ProcessBlock/48kHz/512/automated
                 ProcessBlock/48kHz/64/held ProcessBlock/48kHz/64/automated)
    printf '\n%-34s %-7s %12s %12s %8s\n' "engine (realtime factor)" unit base "this tree" ratio
    local unit case round
    for unit in ${units//,/ }; do
        for case in "${cases[@]}"; do
            local file="$scratch/${unit}-${case//\//-}"
            : > "$file.base"
            : > "$file.new"
            for round in $(seq "$rounds"); do
                # alternate which side goes first, so neither always follows the other
                if [ $((round % 2)) = 1 ]; then
                    realtime_factor "$base_bench" "$unit" "$case" >> "$file.base"
                    realtime_factor "$new_bench" "$unit" "$case" >> "$file.new"
                else
                    realtime_factor "$new_bench" "$unit" "$case" >> "$file.new"
                    realtime_factor "$base_bench" "$unit" "$case" >> "$file.base"
                fi
            done
            local b n
            b=$(median < "$file.base")
            n=$(median < "$file.new")
            printf '%-34s %-7s %12.1f %12.1f %7.3fx\n' "$case" "$unit" "$b" "$n" "$(awk -v b="$b" -v n="$n" 'BEGIN { print n / b }')"
        done
    done
}

# --- the renderer's whole process
cpu_seconds() { # RENDER ARGS...
    local TIMEFORMAT='%3U %3S'
    local render=$1
    shift
    { time taskset -c "$core" "$render" "$@" > /dev/null 2> /dev/null; } 2> "$scratch/time.txt"
    awk '{ printf "%.3f\n", $1 + $2 }' "$scratch/time.txt"
}

render() {
    local audio="$scratch/one.wav"
    "$build/benchmarks/render/plumora-make-test-audio" --seconds 60 "$audio" > /dev/null
    local seconds=60
    # warm the page cache and check both run
    "$base_render" "$audio" -o "$scratch/base.wav" --no-picture > /dev/null
    "$new_render" "$audio" -o "$scratch/new.wav" --no-picture > /dev/null
    printf '\n%-34s %12s %12s %8s\n' "render, 60 s stereo 48 kHz (CPU s)" base "this tree" ratio
    # The module's defaults, and the engine benchmark's setting, where every stage works.
    local typical=(--detune 4 --warmth 60 --mix 50 --output -3)
    local mode
    for mode in no-picture picture typical-no-picture; do
        local extra=()
        case "$mode" in
            no-picture) extra=(--no-picture) ;;
            typical-no-picture) extra=(--no-picture "${typical[@]}") ;;
        esac
        : > "$scratch/render.base"
        : > "$scratch/render.new"
        local round
        for round in $(seq "$rounds"); do
            if [ $((round % 2)) = 1 ]; then
                cpu_seconds "$base_render" "$audio" -o "$scratch/base.wav" "${extra[@]}" >> "$scratch/render.base"
                cpu_seconds "$new_render" "$audio" -o "$scratch/new.wav" "${extra[@]}" >> "$scratch/render.new"
            else
                cpu_seconds "$new_render" "$audio" -o "$scratch/new.wav" "${extra[@]}" >> "$scratch/render.new"
                cpu_seconds "$base_render" "$audio" -o "$scratch/base.wav" "${extra[@]}" >> "$scratch/render.base"
            fi
        done
        local b n
        b=$(median < "$scratch/render.base")
        n=$(median < "$scratch/render.new")
        local label="defaults, --$mode"
        [ "$mode" = typical-no-picture ] && label="${typical[*]}, --no-picture"
        printf '%-34s %12.3f %12.3f %7.3fx\n' "$label" "$b" "$n" "$(awk -v b="$b" -v n="$n" 'BEGIN { print b / n }')"
        printf '%-34s %11.0fx %11.0fx\n' "  realtime of one core" "$(awk -v s=$seconds -v b="$b" 'BEGIN { print s / b }')" \
            "$(awk -v s=$seconds -v n="$n" 'BEGIN { print s / n }')"
    done
}

[ "$only" = render ] || engine
[ "$only" = engine ] || render
echo
echo "compare: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
