#!/usr/bin/env bash
# Builds everything (release and sanitizer builds) and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The same tests under the address and undefined-behaviour sanitizers
# (the end-to-end tests run a reduced matrix there).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DH26L_SANITIZE=ON -DH26L_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
H26L_REDUCED_MATRIX=1 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
