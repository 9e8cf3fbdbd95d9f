#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the whole suite in an optimised
# build, then the non-widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# Every fuzz target (clang, libFuzzer) for a short fixed number of inputs over its seed corpus.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh runs 5000
