"""Test of rtp_drop.py on a hand-made RTP packet file."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rtp_drop  # noqa: E402
from decoder.h26l_stream import BitWriter  # noqa: E402


def record(seq, kind, header=()):
    """One file record: length, time word, packet header, payload."""
    w = BitWriter()
    for value in header:
        w.ue(value)
    payload = bytes([kind]) + w.to_bytes() + b"\x55"
    packet = bytes([0x02, 0xD2, seq & 0xFF, seq >> 8]) + struct.pack("<II", 0, 0x12345678) + payload
    return struct.pack("<Ii", len(packet), -1) + packet


def slice_packet(seq, picture_id, first_mb_x, first_mb_y, kind=0):
    return record(seq, kind, (0, picture_id, 0, first_mb_x, first_mb_y, 3))


# Parameter set 0; picture id 0 in two whole slices; picture id 2 in two
# partitioned slices (A, B, C and A, C); picture id 2 again from macroblock 0.
FILE = b"".join([
    record(0, 6),
    slice_packet(1, 0, 0, 0), slice_packet(2, 0, 0, 4),
    slice_packet(3, 2, 0, 0, kind=1), record(4, 2), record(5, 3),
    slice_packet(6, 2, 3, 4, kind=1), record(7, 3),
    slice_packet(8, 2, 0, 0),
])


def sequence_numbers(data):
    return [seq for seq, _, _, _ in rtp_drop.describe(data)]


class RtpDropTests(unittest.TestCase):
    def test_packets_are_named_by_number_picture_slice_and_partition(self):
        cases = [
            (["seq=4"], [0, 1, 2, 3, 5, 6, 7, 8], 1),
            (["picture=1"], [0, 1, 2, 8], 1),
            (["slice=0.1"], [0, 1, 3, 4, 5, 6, 7, 8], 0),
            (["slice=1.0.B", "slice=1.1.C"], [0, 1, 2, 3, 5, 6, 8], 1),
            (["slice=2.0"], [0, 1, 2, 3, 4, 5, 6, 7], 2),
            (["seq=0"], [1, 2, 3, 4, 5, 6, 7, 8], 0),
        ]
        for whats, kept, first in cases:
            with self.subTest(whats):
                out, first_picture = rtp_drop.drop_from(FILE, whats)
                self.assertEqual(sequence_numbers(out), kept)
                self.assertEqual(first_picture, first)

    def test_a_selection_that_matches_nothing_is_an_error(self):
        with self.assertRaises(ValueError):
            rtp_drop.drop_from(FILE, ["slice=5.0"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
