#!/usr/bin/env bash
# Line and branch coverage of the decoder's code reached by corpora:
#   fuzz/coverage.sh [CORPUS_ROOT]
# builds the replay programs of the decoder's fuzz targets with clang's
# source coverage (build-coverage/), replays CORPUS_ROOT/<target>/ (default
# the stored corpus, fuzz/corpus; a target without its directory there is
# left out) through each and prints the coverage of decoder/ per target and
# for all together, and of common/ for all.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath "${1:-fuzz/corpus}")
targets=()
for target in decoder_plain decoder_rtp; do
  if [ -d "$root/$target" ]; then targets+=("$target"); fi
done
out=$PWD/build-coverage

cmake -S . -B build-coverage -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" -DH26L_STATIC_PROGRAMS=OFF -DH26L_BUILD_BENCH=OFF >/dev/null
cmake --build build-coverage -j 3 $(printf -- '--target fuzz_replay_%s ' "${targets[@]}") >/dev/null 2>&1

rm -rf "$out/profiles"
mkdir -p "$out/profiles"
objects=()
for target in "${targets[@]}"; do
  # The replay changes into a scratch directory: the profile path is absolute.
  LLVM_PROFILE_FILE="$out/profiles/$target.profraw" "$out/fuzz/fuzz_replay_$target" "$root/$target" >/dev/null 2>&1
  llvm-profdata merge -sparse "$out/profiles/$target.profraw" -o "$out/profiles/$target.profdata"
  objects+=("$out/fuzz/fuzz_replay_$target")
done
llvm-profdata merge -sparse "$out"/profiles/*.profraw -o "$out/profiles/all.profdata"

summary() {  # profile, directory, programs...
  local profile=$1 what=$2 first=$3 more=() program
  shift 3
  for program in "$@"; do more+=(-object "$program"); done
  llvm-cov report "$first" "${more[@]}" -instr-profile="$profile" "$PWD/$what" | tail -n 1 |
    awk -v w="$what" '{ printf "%-8s regions %s, functions %s, lines %s, branches %s\n", w, $4, $7, $10, $13 }'
}
for target in "${targets[@]}"; do
  echo "$target ($(ls "$root/$target" | wc -l) inputs):"
  summary "$out/profiles/$target.profdata" decoder "$out/fuzz/fuzz_replay_$target"
done
echo "all:"
summary "$out/profiles/all.profdata" decoder "${objects[@]}"
summary "$out/profiles/all.profdata" common "${objects[@]}"
