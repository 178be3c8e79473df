#!/usr/bin/env bash
# Builds everything and runs every test through CTest; exits non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$repo/build"
configure "$build" -DPLUMORA_WARNINGS_AS_ERRORS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
