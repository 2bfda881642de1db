#!/usr/bin/env python3
"""Runs one row of bitexact.tsv: codes the row's fixture with the encoder
(with its trace), decodes the bitstream with the decoder, and compares the
SHA-256 checksums of the bitstream, the encoder's reconstruction, the
encoder trace and the decoder trace with the values stored in the row. The
decoded pictures must equal the reconstruction byte for byte.

This is the guard of the speed work: any change of the coding or decoding
code that changes one output bit fails here. A deliberate change of output
(a mended fault) updates the stored values in a commit of its own; --print
shows the row's current values for that.

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
from run_roundtrip import decoder_config  # noqa: E402

SKIPPED = 77
# The stored columns after the assignments, in this order.
OUTPUTS = ("bitstream", "reconstruction", "encoder_trace", "decoder_trace")


class Row:
    def __init__(self, table, name):
        with open(table, encoding="utf-8") as f:
            for line in f:
                if line.lstrip().startswith("#") or not line.strip():
                    continue
                cells = [c.strip() for c in line.split("|")]
                if cells[0] != name:
                    continue
                if len(cells) != 5 + len(OUTPUTS):
                    raise SystemExit(f"{name}: a row has {5 + len(OUTPUTS)} cells, found {len(cells)}")
                self.name, self.fixture, size, reduced, assignments = cells[:5]
                self.stored = dict(zip(OUTPUTS, cells[5:]))
                self.width, self.height = (int(v) for v in size.split("x"))
                self.reduced = reduced == "yes"
                self.assignments = e2e.parse_assignments(assignments)
                return
        raise SystemExit(f"no row {name} in {table}")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def code_and_decode(row, encoder, decoder, data, work):
    """The checksums of the four outputs, by name; raises on a failed run."""
    source = os.path.join(data, row.fixture)
    overrides = [("InputFile", f'"{source}"'), ("SourceWidth", str(row.width)), ("SourceHeight", str(row.height)),
                 ("TraceFile", '"trace_enc.txt"'), *row.assignments]
    e2e.write_file(os.path.join(work, "encoder.cfg"), e2e.encoder_config_text(data, overrides))
    enc = e2e.run(encoder, work)
    if enc.status != 0:
        raise AssertionError(f"encoder status {enc.status}\n{enc.stderr}\n{enc.stdout}")
    settings = dict(e2e.ENCODER_BASE)
    settings.update(overrides)
    e2e.write_file(os.path.join(work, "decoder.cfg"), decoder_config(source, settings))
    dec = e2e.run(decoder, work, ["decoder.cfg"])
    if dec.status != 0:
        raise AssertionError(f"decoder status {dec.status}\n{dec.stderr}\n{dec.stdout}")
    if e2e.read_bytes(os.path.join(work, "test_dec.yuv")) != e2e.read_bytes(os.path.join(work, "test_rec.yuv")):
        raise AssertionError("decoded pictures differ from the encoder's reconstruction")
    files = ("test.26l", "test_rec.yuv", "trace_enc.txt", "trace_dec.txt")
    return {name: sha256(os.path.join(work, f)) for name, f in zip(OUTPUTS, files)}


def main():
    ap = argparse.ArgumentParser()
    for option in ("--table", "--case", "--encoder", "--decoder", "--data", "--work"):
        ap.add_argument(option, required=True)
    ap.add_argument("--print", action="store_true", help="print the row's current checksum cells")
    a = ap.parse_args()
    row = Row(a.table, a.case)
    if os.environ.get("H26L_REDUCED_MATRIX") == "1" and not row.reduced and not a.print:
        print(f"{a.case}: not in the reduced matrix, skipped")
        return SKIPPED
    try:
        found = code_and_decode(row, a.encoder, a.decoder, a.data, e2e.scratch_dir(a.work))
    except AssertionError as failure:
        print(f"{a.case}: {failure}")
        print("0 passed, 1 failed")
        return 1
    if a.print:
        print(" | ".join(found[name] for name in OUTPUTS))
        return 0
    changed = [f"{name}: stored {row.stored[name]}, now {found[name]}" for name in OUTPUTS
               if found[name] != row.stored[name]]
    if changed:
        print(f"{a.case}: output changed\n  " + "\n  ".join(changed))
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
