#!/usr/bin/env python3
"""Runs one row of roundtrip.tsv: codes the row's fixture with the encoder,
decodes the bitstream with the decoder, and checks that the decoded pictures
equal the encoder's reconstruction byte for byte, that the decoder's
per-picture SNR lines show the encoder's PSNR values and agree with the PSNR
measured here from the decoded pictures and the source.

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
from h26l_e2e import expect  # noqa: E402

PSNR_TOLERANCE_DB = 0.0001
PICTURE_LINE = re.compile(r"^ *(\d+)\((I|P|SP|B)\) +\d+ +\d+ +(\S+) +(\S+) +(\S+) ", re.M)


def picture_lines(stdout):
    """[(frame, kind, (SnrY, SnrU, SnrV) as printed)] in the order printed."""
    return [(int(f), kind, (y, u, v)) for f, kind, y, u, v in PICTURE_LINE.findall(stdout)]


def round_trip(row, encoder, decoder, data, work):
    enc, dec = e2e.encode_and_decode(row, encoder, decoder, data, work)
    source = os.path.join(data, row.fixture)

    recon = e2e.read_bytes(os.path.join(work, "test_rec.yuv"))
    decoded = e2e.read_bytes(os.path.join(work, "test_dec.yuv"))
    expect(len(recon) > 0 and len(recon) % row.frame_bytes == 0, f"reconstruction of {len(recon)} bytes")
    if decoded != recon:
        first = next((i for i, (a, b) in enumerate(zip(decoded, recon)) if a != b), min(len(decoded), len(recon)))
        picture, offset = divmod(first, row.frame_bytes)
        raise AssertionError(f"decoded output ({len(decoded)} bytes) differs from the reconstruction "
                             f"({len(recon)} bytes) first in picture {picture} at byte {offset}")

    enc_lines = picture_lines(enc.stdout)
    dec_lines = picture_lines(dec.stdout)
    expect(len(dec_lines) == len(recon) // row.frame_bytes, f"{len(dec_lines)} decoder picture lines")
    expect([(f, k) for f, k, _ in dec_lines] == [(f, k) for f, k, _ in enc_lines],
           f"pictures: decoder {[(f, k) for f, k, _ in dec_lines]}, encoder {[(f, k) for f, k, _ in enc_lines]}")
    for (frame, kind, d), (_, _, e) in zip(dec_lines, enc_lines):
        expect(d == e, f"picture {frame}({kind}): decoder SNR {d}, encoder PSNR {e}")

    # The source pictures in the decoder's output (display) order, measured
    # here on their own: the printed SNR must be the PSNR of what was written.
    source_frames = e2e.frames(e2e.read_bytes(source), row.frame_bytes)
    decoded_frames = e2e.frames(decoded, row.frame_bytes)
    for (frame, kind, d), picture in zip(sorted(dec_lines), decoded_frames):
        measured = e2e.picture_psnr(picture, source_frames[frame], row.width, row.height)
        for plane, printed, value in zip("YUV", d, measured):
            if math.isinf(value):
                continue  # identical planes: the decoder keeps the previous picture's value
            expect(abs(float(printed) - value) <= PSNR_TOLERANCE_DB,
                   f"picture {frame}({kind}) Snr{plane}: decoder {printed}, measured {value:.4f}")


def main():
    a = e2e.runner_argument_parser("--encoder", "--decoder").parse_args()
    row = e2e.FixtureRow(a.table, a.case)
    if e2e.skip_outside_reduced_matrix(a.case, row.reduced):
        return e2e.SKIPPED
    return e2e.run_checked(a.case, lambda: round_trip(row, a.encoder, a.decoder, a.data, e2e.scratch_dir(a.work)))


if __name__ == "__main__":
    sys.exit(main())
