#!/usr/bin/env python3
"""Runs one row of scan_workflow.tsv: the per-slice scan choice of the main
encoder and decoder, and the fixed-scan pair.

The row's fixture is copied into the scratch directory, where the side
statistics files then lie beside it. By the row's SideFiles assignment:
  probes     both probe encoders write the side files, which are checked line
             by line against the slices of their bitstreams;
  probes-only the same, without the main pair (B pictures);
  tie        hand-made side files with equal bits: every slice double;
  alternate  hand-made side files in which the cheaper scan alternates;
  short      hand-made side files announcing half of the coded pictures;
  none       no side files: a warning, every slice single;
  mismatch   side files of different picture counts: the run ends;
  unwritable a directory in the place of the double probe's side file;
  fixed      encoder-fixed-scan and decoder-fixed-scan instead.
Then the main (or fixed-scan) encoder codes with a trace, the scan of every
luma 4x4 block in the trace and every "DELTA THRESHOLD" value are checked
against the rule, and the decoder must rebuild the encoder's reconstruction
(run_roundtrip.round_trip).

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import os
import re
import shutil
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
import run_roundtrip  # noqa: E402
from h26l_e2e import expect  # noqa: E402

TABLE_PICTURES, TABLE_SLICES = 300, 18
TRACE = "trace_enc.txt"
MISSING_WARNING = "Warning: cannot open the side statistics file {}; every slice is coded with the single scan\n"


def load_row(table, name):
    """A row of the round-trip form whose first assignment, SideFiles=..., says
    where the side files come from; every run writes the encoder trace."""
    row = e2e.FixtureRow(table, name)
    key, row.side_files = row.assignments[0]
    if key != "SideFiles":
        raise SystemExit(f"{name}: the assignments begin with SideFiles=..., found {key}")
    row.assignments = [*row.assignments[1:], ("TraceFile", f'"{TRACE}"')]
    return row


class Run:
    """The row's settings in a scratch directory holding a copy of the fixture."""

    def __init__(self, row, data, work):
        self.row, self.work = row, work
        shutil.copy(os.path.join(data, row.fixture), work)
        # Every program runs in the scratch directory, which takes the source
        # by its bare name (configured names are limited to 99 characters).
        os.chdir(work)
        self.source = row.fixture
        self.overrides = e2e.fixture_overrides(row, self.source)
        self.settings = e2e.encoder_settings(self.overrides)

    def int_setting(self, key):
        return int(self.settings[key])

    @property
    def qp_first(self):
        return self.int_setting("QPFirstFrame")

    def side_file(self, double):
        return f"{self.source}-{self.qp_first}-{'Double' if double else 'Simple'}.txt"

    def encode(self, program):
        e2e.write_file(os.path.join(self.work, "encoder.cfg"), e2e.encoder_config_text(self.work, self.overrides))
        return e2e.run(program, self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def is_intra_picture(self, picture):
        period = self.int_setting("IntraPeriod")
        return picture == 0 if period == 0 else picture % period == 0

    @property
    def rtp(self):
        return self.settings["OutFileMode"] == "1"

    def picture_qp(self, picture):
        return self.qp_first if self.is_intra_picture(picture) else self.int_setting("QPRemainingFrame")

    def slices_per_picture(self):
        if self.int_setting("SliceMode") == 0 or self.int_setting("SliceArgument") < 1:
            return 1
        return (self.row.height // 16) * (self.row.width // 16) // self.int_setting("SliceArgument")


# --- the "DELTA THRESHOLD" rule, stated independently of the encoder ----------

def delta_threshold(double, qp):
    if double:
        return qp - 23 if qp >= 24 else 0
    return qp - 24 if qp <= 23 else 0


def codeword_bits(value):
    """Length of the signed UVLC codeword of value."""
    code = 2 * abs(value) - (1 if value > 0 else 0)
    return 2 * ((code + 1).bit_length() - 1) + 1


def allowance(double, qp):
    return 9 if not double and qp < 8 else codeword_bits(delta_threshold(double, qp))


# --- side statistics files -------------------------------------------------------

def read_side_file(path):
    """(pictures, slices per picture, [(index, bits)]) of a side file."""
    expect(os.path.exists(path), f"no side file {os.path.basename(path)}")
    with open(path, encoding="ascii") as f:
        text = f.read()
    lines = text.split("\n")
    expect(re.fullmatch(r"-?\d+ -?\d+", lines[0]), f"{os.path.basename(path)}: first line {lines[0]!r}")
    for line in lines[1:-1]:
        expect(re.fullmatch(r"[ \d]{3,} [ \d]{5,}", line) and line[-1] != " ",
               f"{os.path.basename(path)}: line {line!r} is not '%3d %5d'")
    expect(lines[-1] == "", f"{os.path.basename(path)} does not end with a line break")
    pictures, slices = (int(v) for v in lines[0].split())
    return pictures, slices, [tuple(int(v) for v in line.split()) for line in lines[1:-1]]


def slice_sizes(bitstream):
    """Byte length of every slice of a plain bitstream file, in file order."""
    starts = [m.start() for m in re.finditer(rb"\x00\x00\x00[\x02\x03]", bitstream)]
    expect(starts and starts[0] == 0, "the bitstream does not start with a start code")
    return [end - start for start, end in zip(starts, starts[1:] + [len(bitstream)])]


def coded_slice_sizes(run):
    """The byte length of every slice of the bitstream: in a plain file from
    start code to start code; in an RTP file that of a full-slice packet's
    payload after its kind byte, None for a partitioned slice (whose bytes lie
    in up to three packets)."""
    bitstream = e2e.read_bytes(run.path("test.26l"))
    if run.rtp:
        return [len(p.payload) - 1 if p.kind == 0 else None for p in e2e.rtp_packets(bitstream) if p.kind in (0, 1)]
    return slice_sizes(bitstream)


def check_probe(run, program, double):
    result = run.encode(program)
    expect(result.status == 0, f"{os.path.basename(program)} status {result.status}\n{result.stderr}")
    pictures, slices, lines = read_side_file(run.side_file(double))
    expect((pictures, slices) == (run.int_setting("FramesToBeEncoded"), run.slices_per_picture()),
           f"{os.path.basename(program)}: first line {pictures} {slices}")
    expect([i for i, _ in lines] == list(range(len(lines))), "slice indexes are not 0, 1, 2, ...")
    sizes = coded_slice_sizes(run)
    expect(len(sizes) == len(lines), f"{len(lines)} side-file lines for {len(sizes)} coded slices")
    # A slice's bits are those of its headers and macroblocks, as the trace
    # counts them, plus the allowance of its quantiser. (Under a byte budget,
    # SliceMode 2, they also hold the macroblock handed over to the next slice.)
    trace = read_trace(run)
    budget = run.int_setting("SliceMode") == 2
    if not budget and run.int_setting("SymbolMode") == 1:
        # CABAC: the headers, as the trace counts them, and the arithmetic
        # code's bits; in the file the headers and the macroblock count fill
        # whole bytes, and so does the code with its two termination bits.
        for (index, bits), s, size in zip(lines, trace, sizes):
            if size is None:
                continue
            code = bits - allowance(double, run.picture_qp(s.picture)) - s.header_bits
            framed = 8 * ((s.header_bits + s.count_bits + 7) // 8) + 8 * ((code + 2 + 7) // 8)
            expect(framed == 8 * size, f"slice {index}: {bits} bits, headers {s.header_bits} and count "
                                       f"{s.count_bits} do not make its {size} bytes")
    elif not budget:
        for (index, bits), s in zip(lines, trace):
            expect(bits - allowance(double, run.picture_qp(s.picture)) == s.bits,
                   f"slice {index}: {bits} bits, the trace counts {s.bits} and the allowance")
    check_block_scans(trace, lambda s, mb: double, os.path.basename(program))
    expect(all(s.delta is None for s in trace), "a probe wrote a DELTA THRESHOLD element")
    log = "DoubleLog.txt" if double else "SimpleLog.txt"
    expect(os.path.exists(run.path(log)) and not os.path.exists(run.path("log.dat")), f"run log is not {log}")
    return pictures, slices, lines


# --- the encoder trace --------------------------------------------------------------

def read_trace(run):
    """The coded slices in coding order, each with its picture number, slice
    index, traced bits, "DELTA THRESHOLD" value and macroblocks (type, luma
    list scans); for CABAC slices also the bits of the headers before the
    first macroblock and those of the macroblock count."""
    slices, picture, mb, position = [], 0, None, 0
    with open(run.path(TRACE), encoding="latin-1") as f:
        for line in f:
            if line.startswith("FRAME NUMBER : "):
                picture = int(line.split(":")[1])
                continue
            if line.startswith("SLICE NUMBER : "):
                slices.append(types.SimpleNamespace(picture=picture, index=int(line.split(":")[1]), start=None,
                                                    bits=0, delta=None, mbs=[], header_bits=None, count_bits=0))
                continue
            if line.startswith("MACROBLOCK NUMBER : "):
                mb = types.SimpleNamespace(mode=None, scans=[])
                slices[-1].mbs.append(mb)
                continue
            if (m := re.match(r"@(\d+)", line)) and slices[-1].mbs and slices[-1].header_bits is None:
                slices[-1].header_bits = int(m.group(1)) - slices[-1].start
            if (m := re.search(r"SH Numbers of MB in Slice +([01]+)$", line.rstrip("\n"))):
                slices[-1].count_bits = len(m.group(1))
            # A codeword line "@position label bits" (a label that begins on a
            # new line puts its text and bits on the next line).
            if (m := re.match(r"@(\d+)", line)):
                position = int(m.group(1))
                if slices[-1].start is None:
                    slices[-1].start = position
            if (m := re.search(r" ([01]+)$", line.rstrip("\n"))):
                slices[-1].bits = position + len(m.group(1)) - slices[-1].start
            if (m := re.search(r"DELTA THRESHOLD \( *(-?\d+)\)", line)):
                slices[-1].delta = int(m.group(1))
            elif (m := re.search(r"MB mode\( *\d+, *\d+\) = +(\d+)", line)):
                mb.mode = int(m.group(1))
            elif (m := re.search(r"Luma (dbl|sng)\(", line)):
                mb.scans.append(m.group(1))
    return slices


def check_block_scans(trace, double_of, who):
    """Every luma 4x4 list in the trace has the scan that double_of(slice, mb) gives."""
    blocks = 0
    for s in trace:
        for mb in s.mbs:
            want = "dbl" if double_of(s, mb) else "sng"
            if any(scan != want for scan in mb.scans):
                raise AssertionError(f"{who}: picture {s.picture} slice {s.index}: a list of the other scan "
                                     f"in a macroblock of the {want} scan")
            blocks += len(mb.scans)
    expect(blocks > 0, f"{who}: no luma 4x4 lists in the trace")


def expected_choice(single_lines, double_lines, pictures, slices):
    """The main encoder's scan table as a function of (picture, slice index):
    the first pictures x slices line pairs in file order, slices to a row, in
    one run of 300 x 18 entries; everything else is 0."""
    size = TABLE_PICTURES * TABLE_SLICES
    table = [0] * size
    pairs = list(zip(single_lines, double_lines))[:max(0, pictures * slices)]
    for k, ((_, single), (_, double)) in enumerate(pairs):
        f, s = divmod(k, slices)
        if f * TABLE_SLICES + s < size:
            table[f * TABLE_SLICES + s] = 1 if single >= double else 0
    return lambda picture, index: table[picture * TABLE_SLICES + index] if picture * TABLE_SLICES + index < size else 0


def check_main_encoder(run, choice):
    """Each slice's "DELTA THRESHOLD" and block scans follow the table; CABAC
    slices and RTP files carry no signal and take the double scan below QP 24,
    whatever the side files say."""
    trace = read_trace(run)
    if run.rtp or run.int_setting("SymbolMode") == 1:
        expect(all(s.delta is None for s in trace), "a CABAC slice or RTP file carries a DELTA THRESHOLD element")
        check_block_scans(trace, lambda s, mb: run.picture_qp(s.picture) < 24, "encoder")
        return
    for s in trace:
        flag = choice(s.picture, s.index)
        qp = run.picture_qp(s.picture)
        expect(s.delta == delta_threshold(flag, qp),
               f"picture {s.picture} slice {s.index}: DELTA THRESHOLD {s.delta}, expected {delta_threshold(flag, qp)}")
    check_block_scans(trace, lambda s, mb: choice(s.picture, s.index) == 1, "encoder")


def intra4x4(run, picture, mb):
    return mb.mode == (0 if run.is_intra_picture(picture) else 8)


def round_trip(run, encoder, decoder):
    run_roundtrip.round_trip(run.row, encoder, decoder, "", run.work)


def scan_workflow(row, programs, data, work):
    run = Run(row, data, work)
    mode = row.side_files
    if mode == "fixed":
        round_trip(run, programs.encoder_fixed_scan, programs.decoder_fixed_scan)
        trace = read_trace(run)
        expect(all(s.delta is None for s in trace), "encoder-fixed-scan wrote a DELTA THRESHOLD element")
        check_block_scans(trace, lambda s, mb: intra4x4(run, s.picture, mb) and run.picture_qp(s.picture) <= 23,
                          "encoder-fixed-scan")
        return

    choice = lambda picture, index: 0  # noqa: E731
    if mode in ("probes", "probes-only"):
        pictures, slices, single_lines = check_probe(run, programs.probe_single, False)
        _, _, double_lines = check_probe(run, programs.probe_double, True)
        if mode == "probes-only":
            return
        choice = expected_choice(single_lines, double_lines, pictures, slices)
    elif mode in ("tie", "alternate", "short"):
        pictures = run.int_setting("FramesToBeEncoded") // (2 if mode == "short" else 1)
        slices = run.slices_per_picture()
        bits = {"tie": lambda i: (500, 500), "alternate": lambda i: (500, 499 + 2 * (i % 2)),
                "short": lambda i: (501, 500)}[mode]
        lines = [(i, bits(i)) for i in range(pictures * slices)]
        for double in (False, True):
            side = [f"{pictures} {slices}\n"] + [f"{i:3d} {b[1 if double else 0]:5d}\n" for i, b in lines]
            e2e.write_file(run.side_file(double), "".join(side))
        choice = expected_choice([(i, b[0]) for i, b in lines], [(i, b[1]) for i, b in lines], pictures, slices)
    elif mode == "mismatch":
        e2e.write_file(run.side_file(False), "2 1\n  0     5\n  1     5\n")
        e2e.write_file(run.side_file(True), "3 1\n  0     5\n  1     5\n  2     5\n")
        result = run.encode(programs.encoder)
        expect(result.status == 0, f"status {result.status}")
        expect(result.stderr == "Wrong Information! Exiting!\n", f"stderr {result.stderr!r}")
        expect(not run_roundtrip.picture_lines(result.stdout), "pictures were coded")
        expect(e2e.read_bytes(run.path("test.26l")) == b"", "the bitstream holds a picture")
        return
    elif mode == "unwritable":
        os.mkdir(run.side_file(True))
        result = run.encode(programs.probe_double)
        expect(result.status == 500 % 256, f"status {result.status}")
        expect(result.stderr == f"Error open file {run.side_file(True)}\n", f"stderr {result.stderr!r}")
        return
    elif mode == "none":
        result = run.encode(programs.encoder)
        expect(result.status == 0, f"status {result.status}\n{result.stderr}")
        expected = MISSING_WARNING.format(run.side_file(False)) + MISSING_WARNING.format(run.side_file(True))
        expect(result.stderr == expected, f"stderr {result.stderr!r}")
    else:
        raise SystemExit(f"{row.name}: unknown side files {mode!r}")

    round_trip(run, programs.encoder, programs.decoder)
    check_main_encoder(run, choice)


def main():
    a = e2e.runner_argument_parser("--encoder", "--decoder", "--probe-double", "--probe-single",
                                   "--encoder-fixed-scan", "--decoder-fixed-scan").parse_args()
    row = load_row(a.table, a.case)
    if e2e.skip_outside_reduced_matrix(a.case, row.reduced):
        return e2e.SKIPPED
    return e2e.run_checked(a.case, lambda: scan_workflow(row, a, a.data, e2e.scratch_dir(a.work)))


if __name__ == "__main__":
    sys.exit(main())
