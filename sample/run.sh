#!/usr/bin/env bash
# Builds the programs and runs the whole workflow on the bundled sample in a
# fresh sample/run/: the two probe encoders code the sequence with one scan
# each and write the side statistics files, the main encoder chooses the scan
# of every slice from them, and the main decoder decodes the bitstream and
# measures it against the source.
#
# Extra arguments go to all three encoders, e.g. ./sample/run.sh -p "QPFirstFrame=24".
# The decoder's configuration follows sample/encoder.cfg: leave OutputFile,
# SymbolMode, OutFileMode, UseConstrainedIntraPred and NumberRefereceFrames alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
bin="$root/build/bin"
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" \
  --target encoder decoder encoder-probe-double encoder-probe-single encoder-fixed-scan decoder-fixed-scan >/dev/null

rm -rf "$here/run"
mkdir -p "$here/run"
cp "$here/encoder.cfg" "$here/run/encoder.cfg"
# The configuration names the source as "city_qcif.yuv" in the working
# directory; a link puts it there, and with it the side files, which are
# named after the source and lie beside it, stay in the run directory.
ln -s ../city_qcif.yuv "$here/run/city_qcif.yuv"
cd "$here/run"

for scan in double single; do
  "$bin/encoder-probe-$scan" "$@" >"probe-$scan.log"
done
double_file=$(ls *-Double.txt)
single_file=$(ls *-Simple.txt)
echo "== Probe encoders (output in probe-double.log, probe-single.log)"
echo "   $double_file and $single_file: the bits of every slice with each scan;"
paste "$single_file" "$double_file" | awk 'NR == 1 { print "   " $1 " pictures of " $2 " slice(s);" }
  NR > 1 { n++; if ($2 >= $4) d++ } END { print "   the double scan costs no more in " d + 0 " of " n + 0 " slices" }'
echo
echo "== Main encoder: each slice coded with the cheaper scan"
"$bin/encoder" "$@"
echo

cat >decoder.cfg <<'EOF'
city.26l               # bitstream
city_dec.yuv           # decoded pictures
city_qcif.yuv          # reference for the SNR
0                      # SymbolMode: UVLC
0                      # UseConstrainedIntraPred
3                      # frame buffer size (NumberRefereceFrames)
0                      # file format: plain bitstream file
400000                 # leaky bucket: rate
100000                 # leaky bucket: buffer size
100000                 # leaky bucket: initial delay
leakybucketparam.cfg   # the encoder's leaky-bucket parameter file
EOF
echo "== Main decoder"
"$bin/decoder" decoder.cfg
echo
if cmp -s city_dec.yuv city_rec.yuv; then
  echo "The decoded pictures equal the encoder's reconstruction byte for byte."
else
  echo "The decoded pictures differ from the encoder's reconstruction."
fi
echo "Side files, bitstream, pictures, traces and reports are in $here/run/"
