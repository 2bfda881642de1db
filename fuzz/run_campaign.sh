#!/usr/bin/env bash
# A bounded fuzzing campaign on one target:
#   fuzz/run_campaign.sh TARGET SECONDS [WORK_DIR]
# builds the libFuzzer targets with clang (build-fuzz/), copies the stored
# corpus of TARGET into WORK_DIR (default /tmp/h26l-campaign) and fuzzes it on
# one core for SECONDS (with fuzz/TARGET.dict where it exists). New inputs collect in WORK_DIR/TARGET, findings as
# WORK_DIR/TARGET-crash-* files; a finding that is mended joins the stored
# corpus fuzz/corpus/TARGET/ as a regression input.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=$2
work=$(realpath -m "${3:-/tmp/h26l-campaign}")

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DH26L_SANITIZE=ON -DH26L_FUZZ=ON -DH26L_BUILD_TESTS=OFF -DH26L_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j 4 --target "fuzz_${target}" >/dev/null

mkdir -p "$work/$target"
cp -n fuzz/corpus/"$target"/* "$work/$target/"
# A target's dictionary, where it has one.
dict=()
if [ -f "fuzz/${target}.dict" ]; then dict=(-dict="$PWD/fuzz/${target}.dict"); fi
# The targets change into a scratch directory of their own: every path given
# to the engine is absolute.
exec "$PWD/build-fuzz/fuzz/fuzz_${target}" "$work/$target" "${dict[@]}" \
  -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=4096 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$work/${target}-"
