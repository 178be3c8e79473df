#!/usr/bin/env bash
# Fuzzes Plumora for as long or as many inputs as asked, in the fast fuzzing build
# (build-fuzz/: libFuzzer with UndefinedBehaviorSanitizer alone), on parallel jobs:
#   plumora_state_fuzzer      arbitrary bytes as a saved state; after each the
#                             parameters must be legal and the next save well formed,
#                             loading back to the same values and bytes;
#   plumora_processor_fuzzer  bytes read as a host's calls (preparations, blocks of any
#                             size and width, hostile parameter values, layouts, state
#                             loads between blocks); the output must stay finite, the
#                             latency as reported, the parameters legal.
# Any finding (crash, sanitizer report, failed check, leak, hang over 10 s) stops the run
# with a non-zero status; the input that caused it is kept in build-fuzz/fuzz/findings/
# (replay it: build-fuzz/fuzz/plumora_state_fuzzer FILE). What each run learns is kept in
# build-fuzz/fuzz/corpus-*/, so later runs start deeper; --asan replays those corpora
# under AddressSanitizer afterwards (build-asan/).
#
# Usage: scripts/fuzz.sh [--target state|processor|both] [--runs N] [--seconds S]
#                        [--jobs J] [--asan]
#   --runs N     stop after N inputs (per target); --seconds S: after S seconds (per
#                target); the first reached ends it; default 60 seconds
#   --jobs J     parallel fuzzing processes (default PLUMORA_JOBS, else every core)
# Prints, per target: inputs run, seconds, inputs per second, coverage (edges, features),
# corpus size, findings.
set -euo pipefail

usage() {
    sed -n '/^# Usage:/,/^# corpus size/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

target=state
runs=0
seconds=0
fuzz_jobs=""
asan_replay=false
while [ $# -gt 0 ]; do
    case $1 in
        --target) target=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --seconds) seconds=${2:?}; shift 2 ;;
        --jobs) fuzz_jobs=${2:?}; shift 2 ;;
        --asan) asan_replay=true; shift ;;
        -h | --help) usage ;;
        *) echo "fuzz: unknown option $1" >&2; usage ;;
    esac
done
case $target in
    state | processor) targets=("$target") ;;
    both) targets=(state processor) ;;
    *) echo "fuzz: --target is state, processor or both" >&2; exit 2 ;;
esac
for n in "$runs" "$seconds" ${fuzz_jobs:+"$fuzz_jobs"}; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "fuzz: '$n' is not a whole number" >&2; exit 2; }
done
[ "$runs" -gt 0 ] || [ "$seconds" -gt 0 ] || seconds=60

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fuzz_jobs=${fuzz_jobs:-$jobs}
[ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1

# A finding must end the run; the fuzzers' own checks abort.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1

fuzz="$repo/build-fuzz"
configure fuzz "$fuzz"
cmake --build --preset fuzz
dir="$fuzz/fuzz"
rm -rf "$dir/seeds-state"
"$dir/plumora_state_seeds" "$dir/seeds-state" > /dev/null
mkdir -p "$dir/seeds-processor" "$dir/findings"

# fuzz_one TARGET: the fork-mode run; its summary line on stdout.
fuzz_one() {
    local name=$1 corpus="$dir/corpus-$1" log="$dir/$1.log" limits=() extra=()
    mkdir -p "$corpus"
    [ "$runs" -gt 0 ] && limits+=("-runs=$runs")
    [ "$seconds" -gt 0 ] && limits+=("-max_total_time=$seconds")
    if [ "$name" = state ]; then extra+=("-dict=$repo/fuzz/state.dict"); fi
    local started status=0
    started=$(date +%s.%N)
    # -fork runs the jobs as child processes and merges what each finds into the
    # corpus; a finding stops them all.
    "$dir/plumora_${name}_fuzzer" -fork="$fuzz_jobs" "${limits[@]}" "${extra[@]}" \
        -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/findings/$name-" \
        "$corpus" "$dir/seeds-$name" > "$log" 2>&1 || status=$?
    local took
    took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    # The fork parent's progress lines: "#RUNS: cov: C ft: F corp: N exec/s: E
    # oom/timeout/crash: O/T/X time: Ss job: J ...".
    local last
    last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
    local done_runs=${last%%:*}
    done_runs=${done_runs#\#}
    local cov ft corp
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<< "$last")
    corp=$(find "$corpus" -type f | wc -l)
    if [ "$status" -ne 0 ]; then
        grep -E 'ERROR|runtime error|fuzzer: |SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
        echo "fuzz: $name: a finding after ${done_runs:-?} inputs in $took s (whole output in $log;" \
             "the input is in $dir/findings/)" >&2
        return 1
    fi
    echo "fuzz: $name: ${done_runs:-?} inputs in $took s ($(( ${done_runs:-0} / (took > 0 ? took : 1) )) per second," \
         "$fuzz_jobs jobs), cov ${cov:-?} ft ${ft:-?}, corpus $corp, no finding"
}

status=0
for t in "${targets[@]}"; do
    fuzz_one "$t" || status=1
done
[ "$status" -eq 0 ] || exit 1

if $asan_replay; then
    asan="$repo/build-asan"
    configure asan "$asan"
    cmake --build --preset asan --target plumora_state_fuzzer plumora_processor_fuzzer
    for t in "${targets[@]}"; do
        # -runs=0: every corpus input once, under AddressSanitizer, then stop.
        if ! "$asan/fuzz/plumora_${t}_fuzzer" -runs=0 -timeout=30 -rss_limit_mb=2048 \
            -artifact_prefix="$dir/findings/$t-asan-" "$dir/corpus-$t" "$dir/seeds-$t" > "$dir/$t-asan.log" 2>&1; then
            tail -n 40 "$dir/$t-asan.log" >&2
            echo "fuzz: $t: a corpus input fails under AddressSanitizer (whole output in $dir/$t-asan.log)" >&2
            exit 1
        fi
        echo "fuzz: $t: the corpus's $(find "$dir/corpus-$t" -type f | wc -l) inputs pass under AddressSanitizer"
    done
fi
