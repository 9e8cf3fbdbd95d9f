#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the whole suite in an optimised
# build, then the non-widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded modules' tests under ThreadSanitizer, then each fuzz target briefly. The output stays short: one line a step, a failing step's output
# in full, failing tests with their output, passing tests only as ctest's count ("N% tests
# passed, N tests failed out of M").
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# Runs a command with its output held back, and shows that output only if the command fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log"
  rm -f "$log"
  return "$status"
}

# ctest without the line of each test that starts or passes.
run_tests() {
  ctest "$@" | grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
}

# Configures, builds and tests one preset; extra arguments go to ctest.
build_and_test() {
  local preset=$1
  shift
  echo "== $preset: build"
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  run_tests --preset "$preset" -j "$jobs" "$@"
}

echo "== setup"
quietly bash scripts/setup.sh
build_and_test release
build_and_test asan
build_and_test tsan

# Every fuzz target (clang, libFuzzer) for a short fixed number of inputs over its seed corpus.
echo "== fuzz"
quietly cmake --preset fuzz
quietly cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh runs 5000
