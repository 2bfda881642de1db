#!/usr/bin/env python3
"""Runs one row of roundtrip.tsv: codes the row's fixture with the encoder,
decodes the bitstream with the decoder, and checks that the decoded pictures
equal the encoder's reconstruction byte for byte, that the decoder's
per-picture SNR lines show the encoder's PSNR values and, where ffmpeg is on
PATH, that ffmpeg's psnr filter agrees with the decoder within 0.01 dB.

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import math
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
from h26l_e2e import expect  # noqa: E402

FFMPEG_TOLERANCE_DB = 0.01
PICTURE_LINE = re.compile(r"^ *(\d+)\((I|P|SP|B)\) +\d+ +\d+ +(\S+) +(\S+) +(\S+) ", re.M)


def picture_lines(stdout):
    """[(frame, kind, (SnrY, SnrU, SnrV) as printed)] in the order printed."""
    return [(int(f), kind, (y, u, v)) for f, kind, y, u, v in PICTURE_LINE.findall(stdout)]


def ffmpeg_psnr(work, decoded, reference, width, height):
    """Per-picture (psnr_y, psnr_u, psnr_v) of ffmpeg's psnr filter."""
    raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}"]
    stats = os.path.join(work, "psnr.log")
    cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", *raw, "-i", decoded, *raw, "-i", reference,
           "-lavfi", "psnr=stats_file=psnr.log", "-f", "null", "-"]
    proc = subprocess.run(cmd, cwd=work, capture_output=True, text=True, timeout=300)
    expect(proc.returncode == 0, f"ffmpeg failed: {proc.stderr}")
    values = []
    with open(stats, encoding="utf-8") as f:
        for line in f:
            fields = dict(item.split(":", 1) for item in line.split())
            values.append(tuple(float(fields[k]) for k in ("psnr_y", "psnr_u", "psnr_v")))
    return values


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

    if not shutil.which("ffmpeg"):
        print("ffmpeg not on PATH: the ffmpeg PSNR cross-check is skipped")
        return
    # The source pictures in the decoder's output (display) order.
    source_frames = e2e.frames(e2e.read_bytes(source), row.frame_bytes)
    in_display_order = sorted(dec_lines)
    reference = os.path.join(work, "reference.yuv")
    with open(reference, "wb") as f:
        for frame, _, _ in in_display_order:
            f.write(source_frames[frame])
    measured = ffmpeg_psnr(work, decoded_path(work), reference, row.width, row.height)
    expect(len(measured) == len(in_display_order), f"ffmpeg measured {len(measured)} pictures")
    for (frame, kind, d), m in zip(in_display_order, measured):
        for plane, ours, theirs in zip("YUV", d, m):
            if math.isinf(theirs):
                continue  # identical planes: the decoder keeps the previous picture's value
            expect(abs(float(ours) - theirs) <= FFMPEG_TOLERANCE_DB,
                   f"picture {frame}({kind}) Snr{plane}: decoder {ours}, ffmpeg {theirs:.4f}")


def decoded_path(work):
    return os.path.join(work, "test_dec.yuv")


def main():
    a = e2e.runner_argument_parser("--encoder", "--decoder").parse_args()
    row = e2e.FixtureRow(a.table, a.case)
    if e2e.skip_outside_reduced_matrix(a.case, row.reduced):
        return e2e.SKIPPED
    return e2e.run_checked(a.case, lambda: round_trip(row, a.encoder, a.decoder, a.data, e2e.scratch_dir(a.work)))


if __name__ == "__main__":
    sys.exit(main())
