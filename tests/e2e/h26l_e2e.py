"""Helpers for the end-to-end tests: read a row of a case table, write a
configuration, run a program in a scratch directory, read back what it wrote
and report the row's outcome. Python standard library only.
"""

import argparse
import math
import os
import shutil
import subprocess
from dataclasses import dataclass

# Every encoder key with a value that suits the QCIF fixture; tests override
# what they check. The order is that of the configuration table.
ENCODER_BASE = [
    ("IntraPeriod", "0"),
    ("FramesToBeEncoded", "2"),
    ("QPFirstFrame", "28"),
    ("QPRemainingFrame", "28"),
    ("FrameSkip", "0"),
    ("MVResolution", "0"),
    ("UseHadamard", "1"),
    ("SearchRange", "16"),
    ("NumberRefereceFrames", "1"),
    ("SourceWidth", "176"),
    ("SourceHeight", "144"),
    ("MbLineIntraUpdate", "0"),
    ("SliceMode", "0"),
    ("SliceArgument", "11"),
    ("UseConstrainedIntraPred", "0"),
    ("InputFile", '"{data}/city_qcif_10.yuv"'),
    ("InputHeaderLength", "0"),
    ("OutputFile", '"test.26l"'),
    ("ReconFile", '"test_rec.yuv"'),
    ("TraceFile", '""'),
    ("NumberBFrames", "0"),
    ("QPBPicture", "30"),
    ("SPPicturePeriodicity", "0"),
    ("QPSPPicture", "28"),
    ("QPSP2Picture", "27"),
    ("SymbolMode", "0"),
    ("OutFileMode", "0"),
    ("PartitionMode", "0"),
    ("SequenceHeaderType", "0"),
    ("TRModulus", "256"),
    ("PicIdModulus", "256"),
    ("PictureTypeSequence", '""'),
    ("InterSearch16x16", "1"),
    ("InterSearch16x8", "1"),
    ("InterSearch8x16", "1"),
    ("InterSearch8x8", "1"),
    ("InterSearch8x4", "1"),
    ("InterSearch4x8", "1"),
    ("InterSearch4x4", "1"),
    ("RestrictSearchRange", "2"),
    ("LastFrameNumber", "0"),
    ("ChangeQPP", "28"),
    ("ChangeQPB", "30"),
    ("ChangeQPStart", "0"),
    ("RDOptimization", "0"),
    ("AdditionalReferenceFrame", "0"),
    ("NumberofLeakyBuckets", "2"),
    ("LeakyBucketRateFile", '""'),
    ("LeakyBucketParamFile", '"leaky.cfg"'),
    ("LossRate", "0"),
    ("NumberOfDecoders", "1"),
]

QCIF_FRAME_BYTES = 176 * 144 * 3 // 2
# The exit status of a row that is skipped (the tests' SKIP_RETURN_CODE).
SKIPPED = 77
# Leaky-bucket values of the decoder's configuration; the tests only report.
DECODER_BUCKET = ("350", "16", "21")


@dataclass
class Result:
    status: int  # as the shell sees it: the exit code modulo 256
    stdout: str
    stderr: str


# --- the rows of the case tables and the runners' common part -----------------

def load_table_row(table, name, cells=None):
    """The stripped '|'-separated cells of the row called name ('#' starts a
    comment line); with cells, the row must have that many. A missing or
    malformed row ends the run."""
    with open(table, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("#") or not line.strip():
                continue
            row = [c.strip() for c in line.split("|")]
            if row[0] != name:
                continue
            if cells is not None and len(row) != cells:
                raise SystemExit(f"{name}: a row has {cells} cells, found {len(row)}")
            return row
    raise SystemExit(f"no row {name} in {table}")


class FixtureRow:
    """A row "name | fixture | WIDTHxHEIGHT | reduced | assignments" followed
    by one cell for each of the given columns (kept by name in .columns)."""

    def __init__(self, table, name, columns=()):
        cells = load_table_row(table, name, 5 + len(columns))
        self.name, self.fixture, size, reduced, assignments = cells[:5]
        self.columns = dict(zip(columns, cells[5:]))
        self.width, self.height = (int(v) for v in size.split("x"))
        self.reduced = reduced == "yes"
        self.assignments = parse_assignments(assignments)

    @property
    def frame_bytes(self):
        return frame_bytes(self.width, self.height)


def runner_argument_parser(*extra_options):
    """A parser of the options every runner requires: --table and --case, the
    extra options, then --data and --work."""
    parser = argparse.ArgumentParser()
    for option in ("--table", "--case", *extra_options, "--data", "--work"):
        parser.add_argument(option, required=True)
    return parser


def skip_outside_reduced_matrix(case, reduced):
    """True, after saying so, when H26L_REDUCED_MATRIX=1 and the case is not
    in the reduced matrix: the runner then ends with SKIPPED."""
    if os.environ.get("H26L_REDUCED_MATRIX") == "1" and not reduced:
        print(f"{case}: not in the reduced matrix, skipped")
        return True
    return False


def run_stored_output_row(columns, check, print_help):
    """The main of a runner whose rows store checksums of outputs in the
    given columns after a FixtureRow: parses --table, --case, --encoder,
    --decoder, --data, --work and --print (print_help), and returns the row's
    exit status from check(row, arguments), which with --print returns the
    line of the current values."""
    ap = runner_argument_parser("--encoder", "--decoder")
    ap.add_argument("--print", action="store_true", help=print_help)
    a = ap.parse_args()
    row = FixtureRow(a.table, a.case, columns)
    if skip_outside_reduced_matrix(a.case, row.reduced or a.print):
        return SKIPPED
    return run_checked(a.case, lambda: check(row, a))


def report_passed():
    print("1 passed, 0 failed")
    return 0


def report_failed(*lines):
    for line in lines:
        print(line)
    print("0 passed, 1 failed")
    return 1


def run_checked(case, check):
    """Runs check() and returns the exit status of the row. An AssertionError
    fails it (the case and the message are printed); otherwise the line
    check() returns is printed, or without one, that the row passed."""
    try:
        line = check()
    except AssertionError as failure:
        return report_failed(f"{case}: {failure}")
    if line is None:
        return report_passed()
    print(line)
    return 0


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


# --- configurations and runs ------------------------------------------------------

def scratch_dir(path):
    """A fresh, empty directory."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def parse_assignments(text):
    """'Key=Value; Key=Value' -> [(key, value)]."""
    pairs = []
    for part in text.split(";"):
        part = part.strip()
        if part:
            key, _, value = part.partition("=")
            pairs.append((key.strip(), value.strip()))
    return pairs


def encoder_config_text(data_dir, overrides=()):
    """The base settings with overrides applied (new keys are appended)."""
    values = dict(ENCODER_BASE)
    order = [k for k, _ in ENCODER_BASE]
    for key, value in overrides:
        if key not in values:
            order.append(key)
        values[key] = value
    lines = ["# written by the end-to-end tests"]
    for key in order:
        lines.append(f"{key} = {values[key].format(data=data_dir)}")
    return "\n".join(lines) + "\n"


def fixture_overrides(row, source, *extra):
    """The overrides that code a FixtureRow's fixture, found at source: its
    file and size, the extra pairs, then the row's assignments."""
    return [("InputFile", f'"{source}"'), ("SourceWidth", str(row.width)), ("SourceHeight", str(row.height)),
            *extra, *row.assignments]


def encoder_settings(overrides):
    """Every encoder key with its value once the overrides are applied."""
    settings = dict(ENCODER_BASE)
    settings.update(overrides)
    return settings


def frame_buffer_size(settings):
    """Enough reference pictures for every reference number the encoder may
    send: NumberRefereceFrames, or AdditionalReferenceFrame + 1 when that is
    more."""
    references = int(settings.get("NumberRefereceFrames", "1"))
    additional = int(settings.get("AdditionalReferenceFrame", "0"))
    return max(1, references, additional + 1)


def decoder_config_text(values):
    """A decoder configuration: one value a line, each numbered in a comment."""
    return "".join(f"{value}   # line {i + 1}\n" for i, value in enumerate(values))


def decoder_config(source, settings):
    """The decoder configuration for a bitstream coded with these encoder
    settings: test.26l to test_dec.yuv, with source as the reference."""
    return decoder_config_text(["test.26l", "test_dec.yuv", source, settings.get("SymbolMode", "0"),
                                settings.get("UseConstrainedIntraPred", "0"), str(frame_buffer_size(settings)),
                                settings.get("OutFileMode", "0"), *DECODER_BUCKET, "leaky.cfg"])


def write_file(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(program, work_dir, args=(), timeout=600):
    proc = subprocess.run([program, *args], cwd=work_dir, capture_output=True, timeout=timeout)
    return Result(proc.returncode & 0xFF, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"))


def encode_and_decode(row, encoder, decoder, data, work, *extra):
    """Codes a FixtureRow's fixture (in data) with the row's settings and the
    extra overrides in work, then decodes the bitstream there;
    (encoder result, decoder result). A failed run raises AssertionError."""
    source = os.path.join(data, row.fixture)
    overrides = fixture_overrides(row, source, *extra)
    write_file(os.path.join(work, "encoder.cfg"), encoder_config_text(data, overrides))
    enc = run(encoder, work)
    expect(enc.status == 0, f"encoder status {enc.status}\n{enc.stderr}\n{enc.stdout}")
    write_file(os.path.join(work, "decoder.cfg"), decoder_config(source, encoder_settings(overrides)))
    dec = run(decoder, work, ["decoder.cfg"])
    expect(dec.status == 0, f"decoder status {dec.status}\n{dec.stderr}\n{dec.stdout}")
    return enc, dec


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def frame_bytes(width, height):
    """Bytes of one 4:2:0 picture."""
    return width * height * 3 // 2


def frames(data, frame_bytes=QCIF_FRAME_BYTES):
    return [data[i:i + frame_bytes] for i in range(0, len(data) - frame_bytes + 1, frame_bytes)]


def sse(a, b, step=7):
    """Squared error over every step-th sample (enough to tell pictures apart)."""
    return sum((x - y) * (x - y) for x, y in zip(a[::step], b[::step]))


def psnr(a, b):
    """10 log10(255^2 / mean squared error) of two sample planes of equal
    size; infinite for identical planes."""
    error = sse(a, b, step=1)
    return math.inf if error == 0 else 10 * math.log10(255 * 255 * len(a) / error)


def picture_psnr(picture, source, width, height):
    """(Y, U, V) PSNR of a 4:2:0 picture against its source."""
    luma = width * height
    chroma = luma // 4
    bounds = ((0, luma), (luma, luma + chroma), (luma + chroma, luma + 2 * chroma))
    return tuple(psnr(picture[lo:hi], source[lo:hi]) for lo, hi in bounds)


def closest_frame(picture, candidates):
    """Index of the candidate picture nearest to picture (least squared error)."""
    return min(range(len(candidates)), key=lambda i: sse(picture, candidates[i]))


# --- RTP packet files ---------------------------------------------------------------

@dataclass
class RtpPacket:
    """One record of an RTP packet file: the 12-byte header's fields and the
    payload (byte 0 is the payload kind)."""
    version: int
    padding: int
    extension: int
    csrc_count: int
    marker: int
    payload_type: int
    seq: int
    timestamp: int
    ssrc: int
    payload: bytes
    time_word: bytes = b"\xff\xff\xff\xff"

    @property
    def kind(self):
        return self.payload[0] & 0x0F

    def header(self):
        return bytes([(self.version & 3) | (self.padding << 2) | (self.extension << 3) | (self.csrc_count << 4),
                      (self.marker & 1) | (self.payload_type << 1)]) + \
            (self.seq & 0xFFFF).to_bytes(2, "little") + self.timestamp.to_bytes(4, "little") + \
            self.ssrc.to_bytes(4, "little")

    def record(self):
        packet = self.header() + self.payload
        return len(packet).to_bytes(4, "little") + self.time_word + packet


def rtp_packets(data):
    """The records of an RTP packet file; a record cut short ends the list."""
    packets, at = [], 0
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "little")
        packet = data[at + 8:at + 8 + length]
        if len(packet) < length or length < 13:
            break
        b0, b1 = packet[0], packet[1]
        packets.append(RtpPacket(b0 & 3, (b0 >> 2) & 1, (b0 >> 3) & 1, b0 >> 4, b1 & 1, b1 >> 1,
                                 int.from_bytes(packet[2:4], "little"), int.from_bytes(packet[4:8], "little"),
                                 int.from_bytes(packet[8:12], "little"), packet[12:], data[at + 4:at + 8]))
        at += 8 + length
    return packets


def rtp_file(packets):
    return b"".join(p.record() for p in packets)


class BitReader:
    """Unsigned UVLC codewords from bytes, most significant bit first."""

    def __init__(self, data):
        self.data, self.position = data, 0

    def bit(self):
        value = (self.data[self.position // 8] >> (7 - self.position % 8)) & 1
        self.position += 1
        return value

    def ue(self):
        info, k = 0, 0
        while not self.bit():
            info = (info << 1) | self.bit()
            k += 1
        return (1 << k) + info - 1

    def bytes_used(self):
        return (self.position + 7) // 8


def ue_bits(n):
    """The codeword bits of code number n."""
    k = (n + 1).bit_length() - 1
    info = n + 1 - (1 << k)
    bits = []
    for j in range(k - 1, -1, -1):
        bits += [0, (info >> j) & 1]
    return bits + [1]


def ue_bytes(*numbers):
    """Unsigned codewords of the numbers, the last byte completed with zero bits."""
    bits = [b for n in numbers for b in ue_bits(n)]
    bits += [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


RTP_SLICE_FIELDS = ("parameter_set", "picture_id", "slice_type", "first_mb_x", "first_mb_y", "initial_qp")


def rtp_slice_header(packet, cabac=False):
    """The RTP slice header of a full-slice or partition-A packet as a dict of
    code numbers, with "bytes" the bytes it takes after the kind byte."""
    r = BitReader(packet.payload[1:])
    h = {name: r.ue() for name in RTP_SLICE_FIELDS}
    if h["slice_type"] == 2:
        h["sp_initial_qp"] = r.ue()
    if packet.kind == 1:
        h["slice_id"] = r.ue()
    if cabac:
        h["mb_count"] = r.ue()
    h["bytes"] = r.bytes_used()
    return h
