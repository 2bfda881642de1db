#!/usr/bin/env bash
# Builds everything (release and sanitizer builds) and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

# The unit tests once more as one process per seed, in shuffled order: CTest
# runs each test in a process of its own, so only this shows a test that
# depends on what an earlier one left behind. The seeds are fixed, so a
# failure can be run again with the seed it names.
shuffled_unit_runs() {
  local unit_tests=$1 failed=0 seed
  local scratch
  scratch=$(mktemp -d)
  for seed in $(seq 1 16); do
    mkdir -p "$scratch/$seed"
    echo "$seed"
  done | xargs -P "$jobs" -I{} sh -c \
    'cd "$1/$2" && "$3" --gtest_shuffle --gtest_random_seed="$2" >log.txt 2>&1 || touch failed' \
    sh "$scratch" {} "$unit_tests"
  for seed in $(seq 1 16); do
    if [ -e "$scratch/$seed/failed" ]; then
      echo "Unit tests failed in one shuffled process: $unit_tests --gtest_shuffle --gtest_random_seed=$seed"
      grep -E '^\[  FAILED  \] [^ ]+$' "$scratch/$seed/log.txt" || tail -20 "$scratch/$seed/log.txt"
      failed=1
    fi
  done
  rm -rf "$scratch"
  if [ "$failed" -ne 0 ]; then return 1; fi
  echo "Unit tests pass in one shuffled process for seeds 1 to 16."
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
shuffled_unit_runs "$PWD/build/tests/unit_tests"

# The same tests under the address and undefined-behaviour sanitizers
# (the end-to-end tests run a reduced matrix there).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DH26L_SANITIZE=ON -DH26L_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
H26L_REDUCED_MATRIX=1 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
shuffled_unit_runs "$PWD/build-sanitize/tests/unit_tests"
