#!/usr/bin/env python3
"""Runs one row of rtp_files.tsv: codes the QCIF fixture (or the CIF one) into
an RTP packet file with the encoder, checks the packets, or changes the file
(packets lost, records damaged) and checks how the decoder reads it.

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
import run_roundtrip  # noqa: E402
from h26l_e2e import expect  # noqa: E402

QCIF = (176, 144)
CIF = (352, 288)
LOST = re.compile(r"^RTP packets lost: macroblocks (\d+) to (\d+) of picture (\d+) are marked for concealment$", re.M)
# A decoder run that hangs fails instead of waiting for the table's timeout.
DECODER_TIMEOUT = 60


class Check:
    def __init__(self, encoder, decoder, data, work):
        self.encoder, self.decoder, self.data, self.work = encoder, decoder, data, work
        self.settings = {}

    def path(self, name):
        return os.path.join(self.work, name)

    def encode(self, overrides="", size=QCIF, expect_status=0):
        """Codes with OutFileMode 1 and the overrides; the packets written."""
        fixture = "city_qcif_10.yuv" if size == QCIF else "city_cif_10.yuv"
        pairs = [("InputFile", f'"{os.path.join(self.data, fixture)}"'), ("SourceWidth", str(size[0])),
                 ("SourceHeight", str(size[1])), ("OutFileMode", "1"), *e2e.parse_assignments(overrides)]
        self.settings = e2e.encoder_settings(pairs)
        self.source = os.path.join(self.data, fixture)
        self.frame_bytes = e2e.frame_bytes(*size)
        e2e.write_file(self.path("encoder.cfg"), e2e.encoder_config_text(self.data, pairs))
        self.encoded = e2e.run(self.encoder, self.work)
        expect(self.encoded.status == expect_status,
               f"encoder status {self.encoded.status}\n{self.encoded.stderr}\n{self.encoded.stdout}")
        if expect_status != 0:
            return []
        self.bitstream = e2e.read_bytes(self.path("test.26l"))
        return e2e.rtp_packets(self.bitstream)

    def decode(self, data):
        """Decodes the bytes as test.26l; the decoder's result."""
        with open(self.path("test.26l"), "wb") as f:
            f.write(data)
        e2e.write_file(self.path("decoder.cfg"), e2e.decoder_config(self.source, self.settings))
        return e2e.run(self.decoder, self.work, ["decoder.cfg"], timeout=DECODER_TIMEOUT)

    def decode_cleanly(self, data):
        result = self.decode(data)
        expect(result.status == 0, f"decoder status {result.status}\n{result.stderr}\n{result.stdout[-3000:]}")
        return result

    def decoded_pictures(self):
        return len(e2e.read_bytes(self.path("test_dec.yuv"))) // self.frame_bytes


def slice_packets(packets):
    """The full-slice and partition-A packets."""
    return [p for p in packets if p.kind in (0, 1)]


def by_picture(packets):
    """The packets after the parameter-set packet, grouped by timestamp in
    the order they come (every picture has a timestamp of its own here)."""
    groups = []
    for p in packets[1:]:
        if not groups or groups[-1][0].timestamp != p.timestamp:
            groups.append([])
        groups[-1].append(p)
    return groups


def lost_spans(stdout):
    return [tuple(int(v) for v in m) for m in LOST.findall(stdout)]


# --- what the encoder writes ---------------------------------------------------------

def expected_parameter_set_text(s):
    refs, additional = int(s["NumberRefereceFrames"]), int(s["AdditionalReferenceFrame"])
    lines = [("0", "MaxPicID", "256"), ("0", "UseMultpred", "1" if refs > 1 or additional != 0 else "0"),
             ("0", "BufCycle", str(max(refs, additional + 1))), ("0", "PixAspectRatioX", "1"),
             ("0", "PixAspectRatioY", "1"), ("0", "DisplayWindowOffsetTop", "0"),
             ("0", "DisplayWindowOffsetBottom", "0"), ("0", "DisplayWindowOffsetRight", "0"),
             ("0", "DisplayWindowOffsetLeft", "0"), ("0", "XSizeMB", str(int(s["SourceWidth"]) // 16)),
             ("0", "YSizeMB", str(int(s["SourceHeight"]) // 16)),
             ("0", "EntropyCoding", "UVLC" if s["SymbolMode"] == "0" else "CABAC"),
             ("0", "MotionResolution", "quater" if s["MVResolution"] == "0" else "eigth"),
             ("0", "PartitioningType", "one" if s["PartitionMode"] == "0" else "three"),
             ("0", "IntraPredictionType", "InterPredicted" if s["UseConstrainedIntraPred"] == "0"
              else "NotInterPredicted"),
             ("0", "HRCParameters", "0" + " " * 12), ("-1", "FramesToBeEncoded", s["FramesToBeEncoded"]),
             ("-1", "FrameSkip", s["FrameSkip"])]
    text = "".join(f"a=H26L ({n}) {key} {value}{' ' * 12}\n" for n, key, value in lines)
    return (text + f"a=H26L (-1) SequenceFileName {s['InputFile'].strip(chr(34))}{' ' * 12}\x04\x1a").encode()


def parameter_set_packet(c):
    for overrides in ("", "AdditionalReferenceFrame=2; MVResolution=1; UseConstrainedIntraPred=1; PartitionMode=1; "
                          "FrameSkip=1; FramesToBeEncoded=3"):
        c.encode(overrides)
        text = expected_parameter_set_text(c.settings)
        head = c.bitstream[:21]
        expect(head == (13 + len(text)).to_bytes(4, "little") + bytes.fromhex("ffffffff 02d30000 00000000 78563412 06"),
               f"{overrides!r}: the file begins {head.hex(' ')}")
        got = e2e.rtp_packets(c.bitstream)[0].payload[1:]
        expect(got == text, f"{overrides!r}: parameter-set text\n{got!r}\nexpected\n{text!r}")


def sequence_and_timestamps(c):
    packets = c.encode("FrameSkip=2; FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    expect([p.seq for p in packets] == list(range(10)), f"sequence numbers {[p.seq for p in packets]}")
    expect([p.timestamp for p in packets] == [0] * 4 + [3000] * 3 + [6000] * 3,
           f"timestamps {[p.timestamp for p in packets]}")
    expect(all((p.version, p.padding, p.extension, p.csrc_count, p.payload_type, p.ssrc) == (2, 0, 0, 0, 105, 0x12345678)
               and p.time_word == b"\xff" * 4 for p in packets), "a header field or time word differs")


def b_picture_timestamps(c):
    packets = c.encode("FrameSkip=1; NumberBFrames=1; FramesToBeEncoded=3; QPBPicture=28")
    stamps = [p.timestamp for p in slice_packets(packets)]
    expect(stamps == [0, 2000, 1000, 4000, 3000], f"timestamps {stamps}")
    types = [e2e.rtp_slice_header(p)["slice_type"] for p in slice_packets(packets)]
    expect(types == [3, 0, 1, 0, 1], f"slice types {types}")


def markers(c):
    packets = c.encode("FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    expect(packets[0].marker == 1, "the parameter-set packet has no marker")
    expect([p.marker for p in packets[1:]] == [0, 0, 1] * 3, f"markers {[p.marker for p in packets[1:]]}")
    expect({p.kind for p in packets[1:]} == {0}, "one partition sends full-slice packets only")


def partition_packets(c):
    for symbol_mode in ("1", "0"):
        pictures = check_partition_packets(c, symbol_mode)
    # UVLC: the I picture has no inter residual, so no partition C, and its
    # last slice ends with partition B, which carries the marker.
    expect(all(p.kind != 3 for p in pictures[0]) and pictures[0][-1].kind == 2, "picture 0: partitions")
    expect(any(p.kind == 3 for p in pictures[1]), "picture 1 has no partition C")


def check_partition_packets(c, symbol_mode):
    """Every slice sends A, then B and C naming it; the marker ends each
    picture. The packets grouped by picture."""
    packets = c.encode(f"PartitionMode=1; SymbolMode={symbol_mode}; FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    pictures = by_picture(packets)
    expect(len(pictures) == 3, f"{len(pictures)} pictures")
    for number, picture in enumerate(pictures):
        expect([p.marker for p in picture] == [0] * (len(picture) - 1) + [1], f"picture {number}: markers")
        header = None
        for p in picture:
            if p.kind == 1:
                header = e2e.rtp_slice_header(p, cabac=symbol_mode == "1")
                last_kind = 1
                continue
            expect(p.kind in (2, 3) and header is not None and p.kind > last_kind,
                   f"picture {number}: packet kinds {[q.kind for q in picture]}")
            last_kind = p.kind
            ids = e2e.BitReader(p.payload[1:])
            named = (ids.ue(), ids.ue())
            expect(named == (header["picture_id"], header["slice_id"]),
                   f"picture {number}: a partition packet names {named}, its slice is "
                   f"{(header['picture_id'], header['slice_id'])}")
        expect(sum(p.kind == 1 for p in picture) == 3, f"picture {number}: slice ids")
    return pictures


def packet_limit(c):
    c.encode("FramesToBeEncoded=1; QPFirstFrame=0", CIF, expect_status=255)
    m = re.search(r"^RTP packet of (\d+) bytes exceeds 65508 bytes, use smaller slices$", c.encoded.stdout, re.M)
    expect(m and int(m.group(1)) > 65508, f"stdout ends {c.encoded.stdout[-500:]!r}")
    c.encode("FramesToBeEncoded=1; QPFirstFrame=0; SliceMode=2; SliceArgument=30000", CIF)


# --- how the decoder reads files that lost packets or were damaged ---------------

def expect_lost(c, data, spans, pictures, what):
    result = c.decode_cleanly(data)
    expect(lost_spans(result.stdout) == spans, f"{what}: lost spans {lost_spans(result.stdout)}, expected {spans}")
    expect(c.decoded_pictures() == pictures, f"{what}: {c.decoded_pictures()} pictures written, expected {pictures}")
    return result


def without(packets, drop):
    return e2e.rtp_file([p for i, p in enumerate(packets) if i not in drop])


def lost_slices(c):
    packets = c.encode("FramesToBeEncoded=5; SliceMode=1; SliceArgument=33")
    recon = e2e.frames(e2e.read_bytes(c.path("test_rec.yuv")))
    index = lambda picture, s: 1 + 3 * picture + s  # noqa: E731
    cases = [("inside a picture", {index(1, 1)}, [(33, 65, 1)]),
             ("at a picture's start", {index(1, 0)}, [(0, 32, 1)]),
             ("at a picture's end", {index(1, 2)}, [(66, 98, 1)]),
             ("a whole picture", {index(2, 0), index(2, 1), index(2, 2)}, [(0, 98, 2)]),
             ("the first slice of the stream", {index(0, 0)}, [(0, 32, 0)])]
    for what, drop, spans in cases:
        expect_lost(c, without(packets, drop), spans, 5, what)
        decoded = e2e.frames(e2e.read_bytes(c.path("test_dec.yuv")))
        first_lost = spans[0][2]
        expect(decoded[:first_lost] == recon[:first_lost], f"{what}: a picture before the loss differs")


def lost_across_pictures(c):
    # Pictures tr 0, 3, 6, 9 of three slices each: the loss runs from slice 1
    # of tr 3 to the end of tr 6.
    packets = c.encode("FrameSkip=2; FramesToBeEncoded=4; SliceMode=1; SliceArgument=33")
    result = expect_lost(c, without(packets, {5, 6, 7, 8, 9}), [(33, 98, 3), (0, 98, 6)], 4, "tr 3 to tr 6")
    trs = [int(m) for m in re.findall(r"^ *\d+\(\w+\) +(\d+) ", result.stdout, re.M)]
    expect(trs == [0, 3, 6, 9], f"pictures {trs}")


def lost_partitions(c):
    packets = c.encode("PartitionMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    a_of_slice_1 = [i for i, p in enumerate(packets) if p.kind == 1][1]
    b = a_of_slice_1 + 1
    expect(packets[b].kind == 2, "slice 1 of picture 0 has no partition B")
    # The slice reads on without the elements of partition B (where it ends
    # then depends on the data); the next slice is decoded over what it read
    # too far.
    result = c.decode_cleanly(without(packets, {b}))
    expect("RTP_symbols_available returns FALSE: GETVLCSymbol returns -1" in result.stdout,
           "no element of the lost partition was missed")
    expect(c.decoded_pictures() == 3 and "Slice refused" not in result.stdout, "partition B lost: a slice refused")
    result = expect_lost(c, without(packets, {a_of_slice_1}), [(33, 65, 0)], 3, "partition A lost")
    expect("Partition B packet without its partition A, dropped" in result.stdout, "partition B of the lost slice")
    # CABAC: the arithmetic decoder of a lost partition runs on no data.
    packets = c.encode("PartitionMode=1; SymbolMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    for kind in (2, 3):
        lost = [i for i, p in enumerate(packets) if p.kind == kind][1]
        c.decode_cleanly(without(packets, {lost}))
        expect(c.decoded_pictures() == 3, f"CABAC, partition of kind {kind} lost: {c.decoded_pictures()} pictures")


def rewrite_slice_header(packet, field, value):
    """The packet with one RTP slice-header field replaced."""
    h = e2e.rtp_slice_header(packet)
    h[field] = value
    numbers = [h[name] for name in e2e.RTP_SLICE_FIELDS]
    return e2e.RtpPacket(**{**packet.__dict__, "payload": packet.payload[:1] + e2e.ue_bytes(*numbers)
                            + packet.payload[1 + h["bytes"]:]})


def damaged_files(c):
    packets = c.encode("FramesToBeEncoded=3; SliceMode=1; SliceArgument=33")
    data = e2e.rtp_file(packets)
    result = expect_lost(c, data[:-10], [(66, 98, 2)], 3, "cut inside the last record")
    expect("RTP File corruption, unexpected end of file, tried to read" in result.stdout, "no message on the cut")

    slice_5 = sum(8 + 12 + len(p.payload) for p in packets[:5])  # the record of picture 1, slice 1
    damaged = data[:slice_5] + (70000).to_bytes(4, "little") + data[slice_5 + 4:]
    result = expect_lost(c, damaged, [(33, 98, 1)], 2, "record length 70000")
    expect("RTP File corruption, packet length 70000 outside 13..65508, end of stream" in result.stdout,
           "no message on the length")

    for field, value, message in (("first_mb_x", 40, "RTP-SH: first macroblock (40, 3) outside the picture's 11 x 9"),
                                  ("initial_qp", 40, "RTP-SH: InitialQP 40 out of range 0..31"),
                                  ("picture_id", 300, "RTP-SH: Picture ID 300 out of range 0..255"),
                                  ("slice_type", 7, "Panic: unknown Slice type 7, conceal by loosing slice")):
        changed = list(packets)
        changed[5] = rewrite_slice_header(packets[5], field, value)
        result = expect_lost(c, e2e.rtp_file(changed), [(33, 65, 1)], 3, f"{field} {value}")
        expect(message in result.stdout, f"{field} {value}: no message {message!r}")


def sequence_wrap(c):
    packets = c.encode("FramesToBeEncoded=2; SliceMode=1; SliceArgument=11")
    for p in packets:
        p.seq = (p.seq + 65530) % 65536
    expect_lost(c, e2e.rtp_file(packets), [], 2, "wrapped sequence numbers")
    expect(e2e.read_bytes(c.path("test_dec.yuv")) == e2e.read_bytes(c.path("test_rec.yuv")),
           "the decoded pictures differ from the reconstruction")


def fatal_packets(c):
    packets = c.encode("FramesToBeEncoded=2")

    def changed(index, **fields):
        out = list(packets)
        out[index] = e2e.RtpPacket(**{**packets[index].__dict__, **fields})
        return out

    kind = lambda k: bytes([k]) + packets[2].payload[1:]  # noqa: E731
    # The last cell: how often the header check reports its failure (the
    # look-ahead of the slice before a bad header reports it too).
    cases = [("a bad header", changed(1, version=3), 68, "Errors reported by DecomposePacket(), exit", 1),
             ("a bad header seen ahead", changed(2, version=3), 68, "Errors reported by DecomposePacket(), exit", 2),
             ("a bad first header", changed(0, csrc_count=1), 68, "Errors reported by DecomposePacket(), exit", 1),
             ("no parameter set", packets[1:], 255,
              "RTPSequenceHeader: Expect Header Packet (FirstByet = 6), found packet type 0", 0),
             ("kind 4", changed(2, payload=kind(4)), 68, "Comound packets not yet implemented, exit()", 0),
             ("kind 5", changed(2, payload=kind(5)), 68, "SUPP packets not yet implemented, exit()", 0),
             ("kind 9", changed(2, payload=kind(9)), 255, "RTP First Byte 0x9, type 9 not defined, exit", 0)]
    for what, damaged, status, message, reports in cases:
        result = c.decode(e2e.rtp_file(damaged))
        expect(result.status == status and message in result.stdout,
               f"{what}: status {result.status}, stdout ends {result.stdout[-400:]!r}")
        found = result.stdout.count("DecomposeRTPpacket, RTP header consistency problem, header follows\n")
        expect(found == reports, f"{what}: the header check reported {found} times, not {reports}")


def parameter_set_files(c):
    packets = c.encode("FramesToBeEncoded=2")
    result = c.decode_cleanly(e2e.rtp_file(packets[:1]))
    expect(not run_roundtrip.picture_lines(result.stdout) and c.decoded_pictures() == 0, "pictures were decoded")
    text = packets[0].payload.replace(b"XSizeMB 11 ", b"XSizeMB 0 ")
    refused = [e2e.RtpPacket(**{**packets[0].__dict__, "payload": text}), *packets[1:]]
    result = c.decode_cleanly(e2e.rtp_file(refused))
    expect("Parameter Set 0 refused: picture size of 0 x 9 macroblocks out of range 1..256" in result.stdout,
           "no refusal")
    expect(not run_roundtrip.picture_lines(result.stdout) and c.decoded_pictures() == 0, "pictures were decoded")


def main():
    a = e2e.runner_argument_parser("--encoder", "--decoder").parse_args()
    _, reduced, _ = e2e.load_table_row(a.table, a.case, 3)
    if e2e.skip_outside_reduced_matrix(a.case, reduced == "yes"):
        return e2e.SKIPPED
    check = globals()[a.case]
    return e2e.run_checked(a.case, lambda: check(Check(a.encoder, a.decoder, a.data, e2e.scratch_dir(a.work))))


if __name__ == "__main__":
    sys.exit(main())
