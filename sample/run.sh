#!/usr/bin/env bash
# Builds the project and codes the bundled sample sequence in sample/run/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" --target encoder >/dev/null

mkdir -p "$here/run"
cp "$here/encoder.cfg" "$here/run/encoder.cfg"
cd "$here/run"
"$root/build/bin/encoder" "$@"
echo
echo "Bitstream, reconstruction, trace, leaky-bucket file and the reports (stat.dat, log.dat, data.txt) are in $here/run/"
