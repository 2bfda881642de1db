#!/usr/bin/env python3
"""Runs one row of encoder_checks.tsv: codes with the encoder in a scratch
directory and checks what it wrote."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
from h26l_e2e import expect  # noqa: E402


class Check:
    def __init__(self, encoder, data, work):
        self.encoder, self.data, self.work = encoder, data, work
        self.source = e2e.frames(e2e.read_bytes(os.path.join(data, "city_qcif_10.yuv")))

    def encode(self, overrides="", args=(), expect_status=0):
        e2e.write_file(self.path("encoder.cfg"), e2e.encoder_config_text(self.data, e2e.parse_assignments(overrides)))
        result = e2e.run(self.encoder, self.work, list(args))
        if result.status != expect_status:
            raise AssertionError(f"status {result.status}, expected {expect_status}\n{result.stderr}\n{result.stdout}")
        return result

    def path(self, name):
        return os.path.join(self.work, name)

    def picture_lines(self, stdout):
        return re.findall(r"^ *(\d+)\((I|P|SP|B)\) +(\d+) +(\d+) ", stdout, re.M)

    def recon_order(self):
        return [e2e.closest_frame(f, self.source) for f in e2e.frames(e2e.read_bytes(self.path("test_rec.yuv")))]


def qcif_intra_bitstream(c):
    c.encode("FramesToBeEncoded=1")
    head = e2e.read_bytes(c.path("test.26l"))[:7]
    expect(head == bytes.fromhex("00000003 94225E"), f"file begins {head.hex(' ')}")


def sequence_header_word(c):
    c.encode("FramesToBeEncoded=1; SequenceHeaderType=1; TRModulus=256; PicIdModulus=16")
    head = e2e.read_bytes(c.path("test.26l"))[:8]
    expect(head == bytes.fromhex("00010100 00000003"), f"file begins {head.hex(' ')}")


def p_sets_both(c):
    r = c.encode("QPFirstFrame=28; QPRemainingFrame=28", ["-p", "QPFirstFrame=20 QPRemainingFrame=22"])
    expect("Parsing command line string 'QPFirstFrame = 20 QPRemainingFrame = 22'.." in r.stdout, r.stdout)
    qps = [(kind, int(qp)) for _, kind, _, qp in c.picture_lines(r.stdout)]
    expect(qps == [("I", 20), ("P", 22)], f"pictures {qps}")


def config_size_limit(c):
    base = e2e.encoder_config_text(c.data)
    for size, status in ((60000, 0), (60001, 44)):
        padding = size - len(base.encode()) - 2
        e2e.write_file(c.path("encoder.cfg"), base + "#" + "x" * padding + "\n")
        expect(os.path.getsize(c.path("encoder.cfg")) == size, "fixture size")
        r = e2e.run(c.encoder, c.work)
        expect(r.status == status, f"{size} bytes: status {r.status}\n{r.stderr}")
    expect("Unreasonable Filesize 60001 reported by ftell for configuration file encoder.cfg." in r.stderr, r.stderr)


def display_order(c):
    r = c.encode("FramesToBeEncoded=3; FrameSkip=2; NumberBFrames=2; QPBPicture=30")
    coded = [(int(f), kind) for f, kind, _, _ in c.picture_lines(r.stdout)]
    expect(coded == [(0, "I"), (3, "P"), (1, "B"), (2, "B"), (6, "P"), (4, "B"), (5, "B")], f"coded {coded}")
    expect(c.recon_order() == list(range(7)), f"reconstruction frames {c.recon_order()}")


def last_frame_number(c):
    r = c.encode("FramesToBeEncoded=99; LastFrameNumber=6; FrameSkip=4; NumberBFrames=1")
    coded = [(int(f), kind) for f, kind, _, _ in c.picture_lines(r.stdout)]
    expect(coded == [(0, "I"), (5, "P"), (2, "B"), (6, "P")], f"coded {coded}")
    expect(c.recon_order() == [0, 2, 5, 6], f"reconstruction frames {c.recon_order()}")
    expect(" Total Frames:  4 (3) \n" in r.stdout, r.stdout)


def input_header_length(c):
    c.encode(f"FramesToBeEncoded=2; InputHeaderLength={e2e.QCIF_FRAME_BYTES}")
    expect(c.recon_order() == [1, 2], f"reconstruction frames {c.recon_order()}")


def no_stray_files(c):
    c.encode('ReconFile="a_rec.yuv"; TraceFile="a_trace.txt"',
             ["-p", 'ReconFile="b_rec.yuv" TraceFile="b_trace.txt"'])
    present = sorted(n for n in os.listdir(c.work) if n.startswith(("a_", "b_")))
    expect(present == ["b_rec.yuv", "b_trace.txt"], f"files {present}")
    expect(os.path.getsize(c.path("b_rec.yuv")) == 2 * e2e.QCIF_FRAME_BYTES, "reconstruction size")


def console_lines(c):
    # The line layout is checked, not the coding: without inter search every
    # macroblock of the P and SP pictures is intra.
    no_inter = "; ".join(f"InterSearch{t}=0" for t in ("16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"))
    r = c.encode("FramesToBeEncoded=3; SPPicturePeriodicity=2; " + no_inter)
    lines = r.stdout.splitlines()
    start = lines.index("--------------------------------------------------------------------------")
    expect(lines[start:start + 8] == [
        "--------------------------------------------------------------------------",
        f" Input YUV file                    : {c.data}/city_qcif_10.yuv ",
        " Output H.26L bitstream            : test.26l ",
        " Output YUV file(debug)            : test_rec.yuv ",
        " Output log file                   : log.dat ",
        " Output statistics file            : stat.dat ",
        "--------------------------------------------------------------------------",
        " Frame   Bit/pic   QP   SnrY    SnrU    SnrV    Time(ms) IntraMBs",
    ], "\n".join(lines[start:start + 8]))
    pictures = lines[start + 8:start + 11]
    patterns = [r"  0\(I\)  [ \d]{8} [ \d]{4} [ \d.a-z]{7} [ \d.a-z]{7} [ \d.a-z]{7}  [ \d]{5} $",
                r"  1\(P\)  [ \d]{8} [ \d]{4} [ \d.a-z]{7} [ \d.a-z]{7} [ \d.a-z]{7}  [ \d]{5}    [ \d]{3}$",
                r"  2\(SP\) [ \d]{8} [ \d]{4} [ \d.a-z]{7} [ \d.a-z]{7} [ \d.a-z]{7}  [ \d]{5}    [ \d]{3}$"]
    for line, pattern in zip(pictures, patterns):
        expect(re.fullmatch(pattern, line), f"line {line!r}")
    expect(lines[0] == "Parsing Configfile encoder.cfg" + "." * 51, lines[0])


def rd_intra_count(c):
    # The last column of the P and SP lines: the intra macroblocks the RD
    # decision chose; 0 without it, whatever the macroblocks are.
    def counts(overrides):
        lines = re.findall(r"^ *\d+\((?:P|SP)\) .* (\d+)$", c.encode(overrides).stdout, re.M)
        return [int(n) for n in lines]
    no_inter = "; ".join(f"InterSearch{t}=0" for t in ("16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"))
    base = "FramesToBeEncoded=3; SPPicturePeriodicity=2; "
    found = counts(base + "RDOptimization=1; " + no_inter)
    expect(found == [99, 99], f"RD without inter block types: {found}")
    found = counts(base + "RDOptimization=0; " + no_inter)
    expect(found == [0, 0], f"without RD: {found}")
    found = counts(base + "RDOptimization=1; MbLineIntraUpdate=1")
    expect(len(found) == 2 and all(11 <= n < 99 for n in found), f"RD with the refresh row: {found}")
    # Slices that end by their byte budget code their first macroblock twice
    # (the one that did not fit is coded again in the next slice); it counts
    # once.
    found = counts(base + "RDOptimization=1; SliceMode=2; SliceArgument=60; " + no_inter)
    expect(found == [99, 99], f"RD with slices of 60 bytes: {found}")


def leaky_bucket_file(c):
    r = c.encode("FramesToBeEncoded=3; NumberofLeakyBuckets=5")
    data = e2e.read_bytes(c.path("leaky.cfg"))
    expect(len(data) == 64 and data[:4] == bytes.fromhex("00000005"), data.hex(" "))
    rates = [int.from_bytes(data[4 + 12 * i:8 + 12 * i], "big") for i in range(5)]
    expect(rates == sorted(rates), f"rates {rates}")
    expect(" Number Leaky Buckets: 5 \n     Rmin     Bmin     Fmin \n" in r.stdout, r.stdout)
    expect(len(re.findall(r"^ +\d+ +\d+ +\d+ $", r.stdout, re.M)) == 5, r.stdout)


def rate_file_endless(c):
    r = c.encode('FramesToBeEncoded=1; LeakyBucketRateFile="/dev/zero"')
    expect(" Leaky BucketRateFile does not have valid entries;\n using rate calculated from avg. rate \n" in r.stdout,
           r.stdout)
    expect(len(e2e.read_bytes(c.path("leaky.cfg"))) == 4 + 12 * 2, "parameter file")


def trace_file(c):
    c.encode('FramesToBeEncoded=1; TraceFile="trace.txt"')
    with open(c.path("trace.txt"), encoding="latin-1") as f:
        trace = f.read()
    expected_start = ("FRAME NUMBER : 0\nSLICE NUMBER : 0\n@0     \nPicture Header" + " " * 28 +
                      "0" * 30 + "1\n@31    PH TemporalReferenceType" + " " * 19 + " " * 14 + "1\n")
    expect(trace.startswith(expected_start), trace[:300])
    expect("@61    DELTA THRESHOLD (  0)" + " " * 22 + " " * 14 + "1\nMACROBLOCK NUMBER : 0\n" in trace, trace[:900])


def reports_cumulative(c):
    for _ in range(2):
        r = c.encode("FramesToBeEncoded=2")
        expect(r.stdout.endswith("--------------------------------------------------------------------------\n"
                                 "Exit Zelko 1 encoder ver 1.0\n"), r.stdout[-300:])
        expect(" Total bits                        : " in r.stdout, r.stdout)
    with open(c.path("log.dat"), encoding="latin-1") as f:
        log = f.read().splitlines()
    expect(len(log) == 7, "\n".join(log))
    expect(log[3].startswith("| Date  | Time  |    Sequence        |#Img|"), log[3])
    for row in log[5:]:
        expect(re.fullmatch(r"\| \d\d/\d\d \| \d\d:\d\d \|.{20}\|  2 \|  28  \|  28  \|176x144\|.*\|      0\|", row), row)
    with open(c.path("data.txt"), encoding="latin-1") as f:
        data = f.read().splitlines()
    expect(len(data) == 2 and all(len(line.split()) == 17 for line in data), "\n".join(data))
    with open(c.path("stat.dat"), encoding="latin-1") as f:
        stat = f.read()
    expect(stat.startswith(" -------------------------------------------------------------- \n"
                           "  This file contains statistics for the last encoded sequence   \n"), stat[:200])
    expect(" No.of coded pictures         : 2\n" in stat, stat)


def slice_starts(data):
    return [i for i in range(len(data) - 3) if data[i:i + 4] == b"\x00\x00\x00\x03"]


def slice_framing(c):
    c.encode("FramesToBeEncoded=2; SliceMode=1; SliceArgument=33")
    expect(len(slice_starts(e2e.read_bytes(c.path("test.26l")))) == 6, "three slices per picture")
    c.encode("FramesToBeEncoded=2; SliceMode=2; SliceArgument=300")
    data = e2e.read_bytes(c.path("test.26l"))
    starts = slice_starts(data)
    sizes = [b - a for a, b in zip(starts, starts[1:] + [len(data)])]
    expect(len(sizes) > 6 and max(sizes) <= 300, f"slice sizes {sizes}")
    expect(os.path.getsize(c.path("test_rec.yuv")) == 2 * e2e.QCIF_FRAME_BYTES, "reconstruction size")


def bundled_sample_config(c):
    # The sample's configuration and source side by side, as they lie in sample/.
    sample = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(c.data))), "sample")
    e2e.write_file(c.path("encoder.cfg"), open(os.path.join(sample, "encoder.cfg"), encoding="latin-1").read())
    os.symlink(os.path.join(sample, "city_qcif.yuv"), c.path("city_qcif.yuv"))
    r = e2e.run(c.encoder, c.work, ["-p", "FramesToBeEncoded=2"])
    expect(r.status == 0, f"status {r.status}\n{r.stderr}\n{r.stdout}")
    expect([kind for _, kind, _, _ in c.picture_lines(r.stdout)] == ["I", "P"], r.stdout)
    expect(os.path.getsize(c.path("city_rec.yuv")) == 2 * e2e.QCIF_FRAME_BYTES, "reconstruction size")
    expect(os.path.getsize(c.path("city.26l")) > 0, "bitstream written")


def main():
    a = e2e.runner_argument_parser("--encoder").parse_args()
    check = globals()[a.case]
    return e2e.run_checked(a.case, lambda: check(Check(a.encoder, a.data, e2e.scratch_dir(a.work))))


if __name__ == "__main__":
    sys.exit(main())
