#!/usr/bin/env python3
"""What the decision against simulated lossy decoders is for, measured:
codes one sequence with RDOptimization 1 and with RDOptimization 2 (LossRate
--loss-rate, --decoders simulated decoders) as RTP packet files with one
slice per macroblock row, drops the same --drop percent of the slice packets
from both with tests/e2e/rtp_drop.py, decodes the damaged files (the decoder
conceals what is lost) and prints for each coding its bit rate and the mean
luma PSNR of the decoded pictures against the source, per loss pattern and
averaged over --patterns patterns (seeds 1, 2, ...). The undamaged PSNR of
each coding is printed beside it.

    python3 bench/loss_experiment.py [--bin build/bin] [--sequence FILE --size 176x144]
                                     [--pictures N] [--patterns 5] [--drop 10]
                                     [--loss-rate 10] [--decoders 30] [--set KEY=VALUE ...]

The other settings are those of the end-to-end tests (QP 28, SearchRange
16, one reference picture, all block types, no B pictures). Python 3
standard library only. Not a test: nothing guarantees which coding comes
out ahead.
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import h26l_e2e as e2e  # noqa: E402

RTP_DROP = os.path.join(ROOT, "tests", "e2e", "rtp_drop.py")
DECODER_LINE = re.compile(r"^ *\d+\((?:I|P|SP|B)\) +\d+ +\d+ +(\S+) ", re.M)
BIT_RATE = re.compile(r"Bit rate \(kbit/s\) +@ +\S+ Hz +: +(\S+)")
ENCODER_SNR_Y = re.compile(r"SNR Y\(dB\) +: +(\S+)")


def encode(args, work, name, rd_settings):
    """Codes the sequence into work/name; (directory, settings, kbit/s, undamaged SNR Y)."""
    run_dir = os.path.join(work, name)
    os.makedirs(run_dir)
    overrides = [("InputFile", f'"{args.sequence}"'), ("SourceWidth", str(args.width)),
                 ("SourceHeight", str(args.height)), ("FramesToBeEncoded", str(args.pictures)),
                 ("OutFileMode", "1"), ("SliceMode", "1"), ("SliceArgument", str(args.width // 16)),
                 ("ReconFile", '""'), *rd_settings, *args.set]
    e2e.write_file(os.path.join(run_dir, "encoder.cfg"), e2e.encoder_config_text(args.data, overrides))
    enc = e2e.run(os.path.join(args.bin, "encoder"), run_dir, timeout=3600)
    if enc.status != 0:
        raise SystemExit(f"{name}: encoder status {enc.status}\n{enc.stderr}")
    settings = e2e.encoder_settings(overrides)
    rate = float(BIT_RATE.search(enc.stdout).group(1))
    return run_dir, settings, rate, float(ENCODER_SNR_Y.search(enc.stdout).group(1))


def decode_mean_psnr(args, run_dir, settings, bitstream):
    """Mean of the decoder's per-picture luma SNR of one bitstream file."""
    config = e2e.decoder_config(args.sequence, settings).replace("test.26l", bitstream, 1)
    e2e.write_file(os.path.join(run_dir, "decoder.cfg"), config)
    dec = e2e.run(os.path.join(args.bin, "decoder"), run_dir, ["decoder.cfg"])
    if dec.status != 0:
        raise SystemExit(f"decoder status {dec.status} on {bitstream}\n{dec.stderr}")
    values = [float(v) for v in DECODER_LINE.findall(dec.stdout)]
    if len(values) != args.pictures:
        raise SystemExit(f"{bitstream}: {len(values)} pictures decoded, {args.pictures} coded")
    return statistics.fmean(values)


def drop(run_dir, pattern):
    subprocess.run([sys.executable, RTP_DROP, "test.26l", "lossy.26l", *pattern], cwd=run_dir, check=True,
                   stdout=subprocess.DEVNULL)
    return "lossy.26l"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="directory of encoder and decoder")
    ap.add_argument("--data", default=os.path.join(ROOT, "tests", "data"))
    ap.add_argument("--sequence", default=os.path.join(ROOT, "tests", "data", "city_qcif_10.yuv"),
                    help="the source, raw YUV 4:2:0")
    ap.add_argument("--size", default="176x144", help="its size, WIDTHxHEIGHT")
    ap.add_argument("--pictures", type=int, help="pictures to code (default: all of the file)")
    ap.add_argument("--patterns", type=int, default=5, help="loss patterns to average over")
    ap.add_argument("--drop", type=float, default=10, help="percent of the slice packets dropped")
    ap.add_argument("--loss-rate", type=int, default=10, help="LossRate of the RDOptimization 2 coding")
    ap.add_argument("--decoders", type=int, default=30, help="NumberOfDecoders of the RDOptimization 2 coding")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="a configuration key for both codings (repeatable)")
    args = ap.parse_args()
    args.sequence = os.path.abspath(args.sequence)
    args.width, args.height = (int(v) for v in args.size.split("x"))
    available = os.path.getsize(args.sequence) // e2e.frame_bytes(args.width, args.height)
    args.pictures = args.pictures or available
    if not 0 < args.pictures <= available:
        raise SystemExit(f"--pictures: the file holds {available} pictures")
    args.set = [tuple(a.split("=", 1)) for a in args.set]

    rows = args.height // 16
    slices = [f"slice={p}.{s}" for p in range(args.pictures) for s in range(rows)]
    count = round(len(slices) * args.drop / 100)
    patterns = [random.Random(seed).sample(slices, count) for seed in range(1, args.patterns + 1)]
    codings = [("RDOptimization 1", [("RDOptimization", "1")]),
               (f"RDOptimization 2, LossRate {args.loss_rate}, {args.decoders} decoders",
                [("RDOptimization", "2"), ("LossRate", str(args.loss_rate)), ("NumberOfDecoders", str(args.decoders))])]
    print(f"{os.path.basename(args.sequence)} ({args.size}, {args.pictures} pictures, {rows} slices each),"
          f" {count} of {len(slices)} slice packets dropped ({args.drop:g} %), {args.patterns} patterns")
    with tempfile.TemporaryDirectory(prefix="h26l-loss-") as work:
        means = {}
        for index, (label, settings) in enumerate(codings):
            run_dir, all_settings, rate, clean = encode(args, work, f"coding{index}", settings)
            psnrs = [decode_mean_psnr(args, run_dir, all_settings, drop(run_dir, p)) for p in patterns]
            means[label] = statistics.fmean(psnrs)
            print(f"{label}: {rate:.2f} kbit/s, undamaged {clean:.2f} dB;"
                  f" with losses mean luma PSNR {means[label]:.2f} dB"
                  f" (patterns {', '.join(f'{v:.2f}' for v in psnrs)})")
        first, second = (means[label] for label, _ in codings)
        print(f"RDOptimization 2 against 1 with losses: {second - first:+.2f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
