#!/usr/bin/env python3
"""Whole-program benchmark: codes the QCIF and CIF test sequences with the
encoder and decodes the bitstreams with the decoder, and reports pictures per
second and peak memory (maximum resident set size) of each program.

Configuration: 5 reference pictures, SearchRange 16, RestrictSearchRange 2,
all seven block types, quarter-sample vectors, QP 28, one I picture followed
by P pictures, coded once with UVLC and once with CABAC (--symbol-modes),
each with RDOptimization 0 and 1 (--rd-modes). Both fixtures hold 10
pictures; a longer --pictures plays a fixture forwards and backwards
(0 .. 9 8 .. 0 1 ..). --b-frames adds runs with
runs of 1 or 2 B pictures after each P picture (FrameSkip as many, --pictures
I/P pictures and the B pictures between them), whose B pictures per second
are given beside the P pictures per second of the same run.

The encoder's rate is given over its P pictures from its own per-picture
times (and over the whole run by the wall clock); the decoder's over all
pictures of the stream by the wall clock, best of --runs runs. Python 3
standard library only.

    python3 bench/run_bench.py [--bin build/bin] [--pictures 10] [--runs 5] [--symbol-modes 0,1] [--b-frames 1,2]
                               [--rd-modes 0,1] [--fixtures qcif,cif]

Side by side (--against COMMIT): builds the encoder of that commit and of
the working tree (in build-bench/), codes one sequence with both in turn,
--pairs times, each pair in the order opposite to the one before, and
reports the ratio of the working tree's P pictures per second to the
commit's as the median of the pairs (and, beside it, the ratio of the
processor time of the whole runs, which a busy machine disturbs less).
Absolute rates swing with the other load on the machine; the two encoders
of a pair see nearly the same load.

    python3 bench/run_bench.py --against c8e147f [--pairs 9] [--sequence cif]
                               [--set RestrictSearchRange=0 ...]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import h26l_e2e as e2e  # noqa: E402

SETTINGS = [("NumberRefereceFrames", "5"), ("SearchRange", "16"), ("RestrictSearchRange", "2"),
            ("MVResolution", "0"), ("UseHadamard", "1"),
            ("QPFirstFrame", "28"), ("QPRemainingFrame", "28"), ("IntraPeriod", "0"), ("FrameSkip", "0"),
            ("NumberBFrames", "0"), ("ReconFile", '""'), ("TraceFile", '""'),
            *[(f"InterSearch{t}", "1") for t in ("16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4")]]
CODERS = {0: "UVLC", 1: "CABAC"}
PICTURE_LINE = re.compile(r"^ *(\d+)\((I|P|SP|B)\) +\d+ +\d+ +\S+ +\S+ +\S+ +(\d+)", re.M)


# The peak resident set of a child started from this script counts this
# script's own pages (a child is this process until it runs the program), so
# where GNU time exists one more run under it gives the program's own peak.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_with_usage(argv, cwd):
    """(wall seconds, resource usage, stdout) of one run."""
    start = time.perf_counter()
    with open(os.path.join(cwd, "stdout.txt"), "wb") as out:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    returncode = os.waitstatus_to_exitcode(status)
    with open(os.path.join(cwd, "stdout.txt"), encoding="latin-1") as f:
        text = f.read()
    if returncode != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {returncode}:\n{text}")
    return wall, usage, text


def run_once(argv, cwd):
    """(wall seconds, peak resident set in KiB as this script sees it, stdout)."""
    wall, usage, text = run_with_usage(argv, cwd)
    return wall, usage.ru_maxrss, text


def run_measured(argv, cwd):
    """(wall seconds, peak resident set in MiB, stdout) of one run."""
    wall, peak_kib, text = run_once(argv, cwd)
    if GNU_TIME:
        peak_file = os.path.join(cwd, "peak.txt")
        run_once([GNU_TIME, "-f", "%M", "-o", peak_file, *argv], cwd)
        with open(peak_file, encoding="ascii") as f:
            peak_kib = int(f.read().split()[-1])
    return wall, peak_kib / 1024.0, text


def ping_pong(frames, count):
    order, step, i = [], 1, 0
    while len(order) < count:
        order.append(frames[i])
        if not 0 <= i + step < len(frames):
            step = -step
        i += step
    return order


def make_sequence(work, data, name, fixture, width, height, pictures):
    frame_bytes = width * height * 3 // 2
    frames = e2e.frames(e2e.read_bytes(os.path.join(data, fixture)), frame_bytes)
    path = os.path.join(work, name + ".yuv")
    with open(path, "wb") as f:
        for frame in ping_pong(frames, pictures):
            f.write(frame)
    return path


def bench_one(args, work, name, fixture, width, height, symbol_mode, rd_mode, b_frames=0):
    """Codes and decodes one fixture with one entropy coder and one
    RDOptimization (and b_frames B pictures after each P picture); prints its
    lines and returns (encoder P pictures/s, decoder pictures/s)."""
    run_name = f"{name}-{CODERS[symbol_mode]}-rd{rd_mode}" + (f"-B{b_frames}" if b_frames else "")
    run_dir = os.path.join(work, run_name)
    os.makedirs(run_dir)
    source = make_sequence(work, args.data, run_name, fixture, width, height, (b_frames + 1) * (args.pictures - 1) + 1)
    overrides = [("InputFile", f'"{source}"'), ("SourceWidth", str(width)), ("SourceHeight", str(height)),
                 ("FramesToBeEncoded", str(args.pictures)), ("SymbolMode", str(symbol_mode)),
                 ("RDOptimization", str(rd_mode)), *SETTINGS,
                 ("NumberBFrames", str(b_frames)), ("FrameSkip", str(b_frames)),
                 ("LossRate", str(args.loss_rate)), ("NumberOfDecoders", str(args.decoders))]
    e2e.write_file(os.path.join(run_dir, "encoder.cfg"), e2e.encoder_config_text(args.data, overrides))
    enc_wall, enc_mem, enc_out = run_measured([os.path.join(args.bin, "encoder")], run_dir)
    lines = PICTURE_LINE.findall(enc_out)
    p_times = [int(ms) for _, kind, ms in lines if kind == "P"]
    b_times = [int(ms) for _, kind, ms in lines if kind == "B"]
    full_refs = [int(ms) for frame, kind, ms in lines if kind == "P" and int(frame) >= 5 * (b_frames + 1)]

    decoder_cfg = ["test.26l", "test_dec.yuv", source, str(symbol_mode), "0", "5", "0", "350", "16", "21", "leaky.cfg"]
    e2e.write_file(os.path.join(run_dir, "decoder.cfg"), "".join(f"{v}\n" for v in decoder_cfg))
    runs = [run_measured([os.path.join(args.bin, "decoder"), "decoder.cfg"], run_dir) for _ in range(args.runs)]
    dec_wall = min(r[0] for r in runs)
    dec_mem = max(r[1] for r in runs)

    def rate(count, seconds):
        return count / seconds if seconds > 0 else float("inf")

    encoder_rate = rate(len(p_times), sum(p_times) / 1000)
    decoder_rate = rate(len(lines), dec_wall)
    b_part = f", {len(b_times)} B" if b_frames else ""
    losses = f", LossRate {args.loss_rate}, {args.decoders} decoders" if rd_mode == 2 else ""
    print(f"{name} {CODERS[symbol_mode]} RDOptimization {rd_mode}{losses}"
          f" ({width}x{height}, {len(lines)} pictures, {len(p_times)} P{b_part}):")
    print(f"  encoder  P pictures/s {encoder_rate:8.1f}"
          f"  (with 5 references {rate(len(full_refs), sum(full_refs) / 1000):.1f})"
          f"  whole run {rate(len(lines), enc_wall):6.1f} pictures/s"
          f"  {enc_wall * 1000:7.0f} ms  peak {enc_mem:6.1f} MiB")
    if b_frames:
        b_rate = rate(len(b_times), sum(b_times) / 1000)
        print(f"  encoder  B pictures/s {b_rate:8.1f}  ({b_rate / encoder_rate:.2f} x the P pictures/s of the run)")
    print(f"  decoder  pictures/s   {decoder_rate:8.1f}"
          f"  {dec_wall * 1000:7.1f} ms (best of {args.runs})  peak {dec_mem:6.1f} MiB")
    return encoder_rate, decoder_rate


def bench_fixture(args, work, name, fixture, width, height):
    rates = {(mode, rd): bench_one(args, work, name, fixture, width, height, mode, rd)
             for rd in args.rd_modes for mode in args.symbol_modes}
    for rd in args.rd_modes:
        if (0, rd) in rates and (1, rd) in rates:
            (enc0, dec0), (enc1, dec1) = rates[(0, rd)], rates[(1, rd)]
            print(f"  RDOptimization {rd}, CABAC against UVLC: encoder {enc1 / enc0:.2f} x,"
                  f" decoder {dec1 / dec0:.2f} x the pictures/s")
    for mode in args.symbol_modes:
        for rd, base in ((1, 0), (2, 1)):
            if (mode, base) in rates and (mode, rd) in rates:
                print(f"  {CODERS[mode]}, RDOptimization {rd} against {base}: encoder"
                      f" {rates[(mode, rd)][0] / rates[(mode, base)][0]:.2f} x the P pictures/s")
    for b_frames in args.b_frames:
        for rd in args.rd_modes:
            for mode in args.symbol_modes:
                bench_one(args, work, name, fixture, width, height, mode, rd, b_frames)


SEQUENCES = {"qcif": ("city_qcif_10.yuv", 176, 144), "cif": ("city_cif_10.yuv", 352, 288)}


def build_encoder(source_dir, build_dir):
    """Configures (once) and builds the encoder of a source tree; its path."""
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", source_dir, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DH26L_BUILD_TESTS=OFF", "-DH26L_BUILD_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "encoder", "-j", str(os.cpu_count() or 4)],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin", "encoder")


def build_commit(commit, cache):
    """The encoder of a commit, built from its files (git archive) in the
    cache directory; a commit built before is reused."""
    full = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", commit + "^{commit}"], check=True,
                          capture_output=True, text=True).stdout.strip()
    home = os.path.join(cache, full[:12])
    encoder = os.path.join(home, "build", "bin", "encoder")
    if os.access(encoder, os.X_OK):
        return full, encoder
    source = os.path.join(home, "src")
    os.makedirs(source, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", full], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    return full, build_encoder(source, os.path.join(home, "build"))


def p_rate(encoder, run_dir):
    """(P pictures per second from the encoder's per-picture times, processor
    seconds of the whole run) of one run."""
    _, usage, text = run_with_usage([encoder], run_dir)
    p_times = [int(ms) for _, kind, ms in PICTURE_LINE.findall(text) if kind == "P"]
    if not p_times:
        raise SystemExit(f"{encoder} coded no P picture:\n{text}")
    rate = len(p_times) / (sum(p_times) / 1000) if sum(p_times) > 0 else float("inf")
    return rate, usage.ru_utime + usage.ru_stime


def side_by_side(args):
    cache = os.path.join(ROOT, "build-bench")
    commit, base = build_commit(args.against, cache)
    tree = build_encoder(ROOT, os.path.join(cache, "tree"))
    fixture, width, height = SEQUENCES[args.sequence]
    overrides = [tuple(a.split("=", 1)) for a in args.set]
    with tempfile.TemporaryDirectory(prefix="h26l-bench-") as work:
        source = make_sequence(work, args.data, args.sequence, fixture, width, height, args.pictures)
        config = e2e.encoder_config_text(args.data, [
            ("InputFile", f'"{source}"'), ("SourceWidth", str(width)), ("SourceHeight", str(height)),
            ("FramesToBeEncoded", str(args.pictures)), *SETTINGS, *overrides])
        dirs = {}
        for name in ("commit", "tree"):
            dirs[name] = os.path.join(work, name)
            os.makedirs(dirs[name])
            e2e.write_file(os.path.join(dirs[name], "encoder.cfg"), config)
        programs = {"commit": base, "tree": tree}
        print(f"{args.sequence} ({width}x{height}, {args.pictures} pictures"
              f"{', ' + ' '.join(args.set) if args.set else ''}): working tree against {commit[:12]}")
        rates = {"commit": [], "tree": []}
        ratios = []
        cpu_ratios = []
        for pair in range(args.pairs):
            order = ("commit", "tree") if pair % 2 == 0 else ("tree", "commit")
            got = {name: p_rate(programs[name], dirs[name]) for name in order}
            for name in rates:
                rates[name].append(got[name][0])
            ratios.append(got["tree"][0] / got["commit"][0])
            cpu_ratios.append(got["commit"][1] / got["tree"][1])
            print(f"  pair {pair + 1}: commit {got['commit'][0]:7.1f}  tree {got['tree'][0]:7.1f}"
                  f"  P pictures/s  ratio {ratios[-1]:.3f}  (processor time of the runs {cpu_ratios[-1]:.3f})")
        print(f"  median: commit {statistics.median(rates['commit']):7.1f}  tree {statistics.median(rates['tree']):7.1f}"
              f"  P pictures/s  ratio {statistics.median(ratios):.3f}"
              f"  (pairs {min(ratios):.3f} .. {max(ratios):.3f}; processor time of the runs"
              f" {statistics.median(cpu_ratios):.3f})")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="directory of encoder and decoder")
    ap.add_argument("--data", default=os.path.join(ROOT, "tests", "data"), help="directory of the fixtures")
    ap.add_argument("--pictures", type=int, default=10, help="pictures per sequence (at least 6)")
    ap.add_argument("--runs", type=int, default=5, help="decoder runs per stream (the best counts)")
    ap.add_argument("--symbol-modes", default="0,1",
                    help="entropy coders to run, comma-separated (0 UVLC, 1 CABAC)")
    ap.add_argument("--b-frames", default="1,2",
                    help="B pictures after each P picture of the B runs, comma-separated (empty: none)")
    ap.add_argument("--rd-modes", default="0,1",
                    help="RDOptimization values to run, comma-separated (0 off, 1 rate-distortion decision,"
                         " 2 the same against simulated lossy decoders)")
    ap.add_argument("--loss-rate", type=int, default=10, help="LossRate of the RDOptimization 2 runs")
    ap.add_argument("--decoders", type=int, default=30, help="NumberOfDecoders of the RDOptimization 2 runs")
    ap.add_argument("--fixtures", default="qcif,cif", help="fixtures to run, comma-separated (qcif, cif)")
    ap.add_argument("--against", metavar="COMMIT", help="side by side with the encoder of this commit")
    ap.add_argument("--pairs", type=int, default=9, help="side by side: runs of each encoder")
    ap.add_argument("--sequence", choices=sorted(SEQUENCES), default="cif", help="side by side: the fixture")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="side by side: a configuration key over the benchmark's (repeatable)")
    args = ap.parse_args()
    if args.against:
        return side_by_side(args)
    args.symbol_modes = [int(m) for m in args.symbol_modes.split(",")]
    args.b_frames = [int(b) for b in args.b_frames.split(",") if b]
    if any(b not in (1, 2) for b in args.b_frames):
        raise SystemExit(f"--b-frames: use 1 and 2, not {args.b_frames}")
    if any(m not in CODERS for m in args.symbol_modes):
        raise SystemExit(f"--symbol-modes: use 0 and 1, not {args.symbol_modes}")
    args.rd_modes = [int(m) for m in args.rd_modes.split(",")]
    if any(m not in (0, 1, 2) for m in args.rd_modes):
        raise SystemExit(f"--rd-modes: use 0, 1 and 2, not {args.rd_modes}")
    fixtures = args.fixtures.split(",")
    if any(f not in SEQUENCES for f in fixtures):
        raise SystemExit(f"--fixtures: use qcif and cif, not {fixtures}")
    with tempfile.TemporaryDirectory(prefix="h26l-bench-") as work:
        for name in fixtures:
            bench_fixture(args, work, name, *SEQUENCES[name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
