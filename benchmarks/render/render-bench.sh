#!/usr/bin/env bash
# The renderer measured as a whole process, as a user runs it:
#   memory  peak resident memory (/usr/bin/time -v) of 30-minute and 3-hour renders of
#           48 kHz stereo, with the picture;
#   speed   one 60 s stereo 48 kHz file, with --no-picture and with the picture, taking
#           turns: the median of several runs, as seconds of audio per second of CPU
#           (user + sys, the process runs on one core) and of wall time;
#   batch   eight 60 s files with -j 1 and with -j 8, wall time and the ratio;
#   instructions
#           what the whole process executes (user and kernel, from perf stat) per second
#           of audio for one 60 s file, with --no-picture and with the picture, against
#           the engine alone (plumora-callgrind-workload at the same settings, less its
#           start): figures that hardly move with the machine's load. Without an
#           instruction counter (perf says "not supported") callgrind counts them instead,
#           user space only.
# usage: benchmarks/render/render-bench.sh BUILD_DIR [memory|speed|batch|instructions|all] [SCRATCH_DIR]
# The scratch folder (default: a new one under /tmp, removed at the end) needs about 6 GB
# for the memory case. Build first: cmake --build BUILD_DIR --target plumora-render plumora-make-test-audio
set -euo pipefail

build=$(cd "${1:?usage: render-bench.sh BUILD_DIR [memory|speed|batch|instructions|all] [SCRATCH_DIR]}" && pwd)
what=${2:-all}
render="$build/render/plumora-render"
make_audio="$build/benchmarks/render/plumora-make-test-audio"
repeats=${PLUMORA_BENCH_REPEATS:-7}
if [ -n "${3:-}" ]; then
    scratch=$3
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d /tmp/plumora-render-bench.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
fi
for tool in "$render" "$make_audio"; do
    [ -x "$tool" ] || { echo "render-bench: build $tool first" >&2; exit 2; }
done

echo "render-bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# median of the numbers on stdin
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

memory() {
    for minutes in 30 180; do
        local input="$scratch/long-$minutes.wav"
        "$make_audio" --seconds $((minutes * 60)) "$input"
        /usr/bin/time -v "$render" "$input" -o "$scratch/long-$minutes-out.wav" > /dev/null 2> "$scratch/time.txt"
        local kib seconds
        kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt")
        seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time.txt")
        echo "memory: $minutes min of 48 kHz stereo, with the picture: peak RSS $((kib / 1024)) MiB ($kib KiB), wall $seconds"
        rm -f "$input" "$scratch/long-$minutes-out.wav" "$scratch/long-$minutes-out.png"
    done
}

# cpu_and_wall ARGS...: one render; prints its CPU seconds (user + sys, to the
# millisecond, from bash's own accounting) and its wall seconds
cpu_and_wall() {
    local TIMEFORMAT='%3U %3S %3R'
    { time "$render" "$@" > /dev/null 2> /dev/null; } 2> "$scratch/one.txt"
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$scratch/one.txt"
}

# median_of FILE COLUMN
median_of() { awk -v c="$2" '{ print $c }' "$1" | median; }

speed() {
    "$make_audio" --seconds 60 "$scratch/one.wav"
    "$render" "$scratch/one.wav" -o "$scratch/one-out.wav" > /dev/null # warm the page cache
    # The two cases take turns, so that the machine's drift (large on shared virtual
    # machines) falls on both alike; the picture's share is the median of each turn's.
    : > "$scratch/plain.txt"
    : > "$scratch/picture.txt"
    : > "$scratch/share.txt"
    for _ in $(seq "$repeats"); do
        local plain picture
        plain=$(cpu_and_wall "$scratch/one.wav" -o "$scratch/one-out.wav" --no-picture)
        picture=$(cpu_and_wall "$scratch/one.wav" -o "$scratch/one-out.wav")
        echo "$plain" >> "$scratch/plain.txt"
        echo "$picture" >> "$scratch/picture.txt"
        awk -v a="${plain% *}" -v b="${picture% *}" 'BEGIN { print 100 * (b - a) / a }' >> "$scratch/share.txt"
    done
    for case in plain picture; do
        local cpu wall label
        cpu=$(median_of "$scratch/$case.txt" 1)
        wall=$(median_of "$scratch/$case.txt" 2)
        [ "$case" = plain ] && label="60 s, --no-picture" || label="60 s, with the picture"
        echo "speed: $label: median of $repeats runs: cpu $cpu s ($(awk -v c="$cpu" 'BEGIN { printf "%.0f", 60 / c }')x realtime of one core), wall $wall s ($(awk -v w="$wall" 'BEGIN { printf "%.0f", 60 / w }')x)"
    done
    echo "speed: the picture costs $(median < "$scratch/share.txt" | awk '{ printf "%.0f", $1 }') % more CPU (median of the turns)"
}

batch() {
    mkdir -p "$scratch/batch"
    for i in 1 2 3 4 5 6 7 8; do
        "$make_audio" --seconds 60 --period $((10 + i)) "$scratch/batch/take$i.wav"
    done
    local one eight
    for jobs in 1 8; do
        rm -rf "$scratch/batch-out"
        /usr/bin/time -f "%e" -o "$scratch/one.txt" "$render" "$scratch/batch" --out-dir "$scratch/batch-out" -j "$jobs" > /dev/null
        [ "$jobs" = 1 ] && one=$(cat "$scratch/one.txt") || eight=$(cat "$scratch/one.txt")
    done
    echo "batch: 8 files of 60 s with the picture: -j 1 ${one} s, -j 8 ${eight} s wall, $(awk -v a="$one" -v b="$eight" 'BEGIN { printf "%.1f", a / b }')x faster"
    echo "render-bench: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
}

# instructions_of COMMAND...: the instructions COMMAND executes: user and kernel from the
# processor's counter, or user only under callgrind where the machine has no counter to
# read (many virtual machines)
instructions_of() {
    if [ "$counter" = perf ]; then
        perf stat -x, -e instructions "$@" 2> "$scratch/perf.txt" > /dev/null
        awk -F, '$3 ~ /^instructions/ { print $1 }' "$scratch/perf.txt"
    else
        valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" "$@" > /dev/null 2> "$scratch/callgrind.txt"
        sed -n 's/^summary: //p' "$scratch/callgrind.out"
    fi
}

instructions() {
    local workload="$build/benchmarks/plumora-callgrind-workload"
    [ -x "$workload" ] || { echo "render-bench: build $workload first" >&2; exit 2; }
    if perf stat -x, -e instructions true 2>&1 > /dev/null | grep -q '^[0-9]'; then
        counter=perf
        echo "instructions: counted by perf stat, user and kernel"
    elif command -v valgrind > /dev/null; then
        counter=callgrind
        echo "instructions: this machine has no instruction counter for perf; counted by callgrind, user only (a minute or two)"
    else
        echo "render-bench: instructions needs perf with access to the instruction counter, or valgrind" >&2
        exit 2
    fi
    "$make_audio" --seconds 60 "$scratch/one.wav"
    # The workload's settings, so that the module does the same work in both.
    local settings=(--detune 4 --warmth 60 --mix 50 --output -3)
    local long short engine plain picture
    long=$(instructions_of "$workload" --seconds 61)
    short=$(instructions_of "$workload" --seconds 1)
    engine=$(awk -v a="$long" -v b="$short" 'BEGIN { printf "%.0f", (a - b) / 60 }')
    plain=$(instructions_of "$render" "$scratch/one.wav" -o "$scratch/one-out.wav" --no-picture "${settings[@]}")
    picture=$(instructions_of "$render" "$scratch/one.wav" -o "$scratch/one-out.wav" "${settings[@]}")
    awk -v e="$engine" -v p="$plain" -v q="$picture" 'BEGIN {
        printf "instructions: engine alone %.1f M per second of audio\n", e / 1e6
        printf "instructions: 60 s, --no-picture: %.1f M per second of audio, %.1f %% more than the engine\n", p / 60 / 1e6, 100 * (p / 60 - e) / e
        printf "instructions: 60 s, with the picture: %.1f M per second of audio, %.1f %% more than without\n", q / 60 / 1e6, 100 * (q - p) / p
    }'
}

case $what in
    memory) memory ;;
    speed) speed ;;
    batch) batch ;;
    instructions) instructions ;;
    all) speed; batch; instructions; memory ;;
    *) echo "render-bench: unknown case '$what'" >&2; exit 2 ;;
esac
