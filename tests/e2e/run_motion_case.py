#!/usr/bin/env python3
"""Runs one row of motion_search.tsv: codes I and P pictures with the row's
settings and checks the per-picture lines against the reconstruction file.
The matrix is small enough to run whole in the sanitizer build too."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402

BASE = [("FramesToBeEncoded", "4"), ("QPFirstFrame", "20"), ("QPRemainingFrame", "20")]


def load_assignments(table, name):
    return e2e.parse_assignments(e2e.load_table_row(table, name)[1])


def luma_psnr(source, recon, width, height):
    n = width * height
    return e2e.psnr(source[:n], recon[:n])


def check(result, source_frames, recon_frames, width, height):
    errors = []
    if result.status != 0:
        return [f"status {result.status}\n{result.stderr}"]
    lines = re.findall(r"^ *(\d+)\((I|P)\) +(\d+) +(\d+) +([\d.]+) ", result.stdout, re.M)
    if len(lines) != len(recon_frames) or not lines or lines[0][1] != "I":
        return [f"{len(lines)} picture lines for {len(recon_frames)} pictures"]
    intra_bits, intra_psnr = int(lines[0][2]), float(lines[0][4])
    for (frame, kind, bits, _, psnr), recon in zip(lines, recon_frames):
        frame, bits, psnr = int(frame), int(bits), float(psnr)
        actual = luma_psnr(source_frames[frame], recon, width, height)
        if abs(actual - psnr) > 0.001:
            errors.append(f"picture {frame}: console PSNR {psnr}, reconstruction {actual:.4f}")
        if kind == "P" and (bits * 3 > intra_bits or psnr < intra_psnr - 1.5):
            errors.append(f"picture {frame}: {bits} bits at {psnr} dB against the I picture's {intra_bits} at "
                          f"{intra_psnr}")
    return errors


def main():
    a = e2e.runner_argument_parser("--encoder").parse_args()

    settings = BASE + load_assignments(a.table, a.case)
    values = dict(settings)
    width, height = int(values.get("SourceWidth", 176)), int(values.get("SourceHeight", 144))
    source_name = values.get("InputFile", '"{data}/city_qcif_10.yuv"').strip('"').format(data=a.data)

    work = e2e.scratch_dir(a.work)
    e2e.write_file(os.path.join(work, "encoder.cfg"), e2e.encoder_config_text(a.data, settings))
    result = e2e.run(a.encoder, work)
    frame_bytes = e2e.frame_bytes(width, height)
    source = e2e.frames(e2e.read_bytes(source_name), frame_bytes)
    recon_path = os.path.join(work, "test_rec.yuv")
    recon = e2e.frames(e2e.read_bytes(recon_path), frame_bytes) if os.path.exists(recon_path) else []
    errors = check(result, source, recon, width, height)
    if errors:
        return e2e.report_failed("\n".join(errors), f"--- stdout ---\n{result.stdout}")
    return e2e.report_passed()


if __name__ == "__main__":
    sys.exit(main())
