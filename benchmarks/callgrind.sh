#!/usr/bin/env bash
# Instructions per stereo sample of PlumoraAudioProcessor::processBlock, counted by
# callgrind on the fixed workload of plumora-callgrind-workload. Only instructions
# executed inside processBlock (and what it calls) are collected, so construction,
# preparation and building the input do not count.
#
#   benchmarks/callgrind.sh <path to plumora-callgrind-workload> [workload options]
#
# The callgrind output is kept for callgrind_annotate; its path is printed.
set -euo pipefail

workload=${1:?usage: $0 <path to plumora-callgrind-workload> [--seconds S] [--rate HZ] [--block N] [--automated]}
shift

out_dir=$(mktemp -d "${TMPDIR:-/tmp}/plumora-callgrind.XXXXXX")
profile="$out_dir/callgrind.out"

valgrind --tool=callgrind \
    --toggle-collect='PlumoraAudioProcessor::processBlock(*' \
    --callgrind-out-file="$profile" \
    "$workload" "$@" > "$out_dir/workload.txt" 2> "$out_dir/valgrind.txt"

samples=$(sed -n 's/^stereo_samples: //p' "$out_dir/workload.txt")
instructions=$(sed -n 's/^totals: //p' "$profile" | awk '{ print $1 }')

if [[ -z "$samples" || -z "$instructions" || "$samples" -eq 0 ]]; then
    echo "callgrind.sh: no figures; see $out_dir" >&2
    exit 1
fi

echo "stereo samples:             $samples"
echo "processBlock instructions:  $instructions"
awk -v i="$instructions" -v s="$samples" 'BEGIN { printf "instructions per sample:    %.1f\n", i / s }'
echo "profile:                    $profile  (callgrind_annotate $profile)"
