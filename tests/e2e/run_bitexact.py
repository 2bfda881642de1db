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

import hashlib
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
from h26l_e2e import expect  # noqa: E402

# The stored columns after the assignments, in this order.
OUTPUTS = ("bitstream", "reconstruction", "encoder_trace", "decoder_trace")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def code_and_decode(row, encoder, decoder, data, work):
    """The checksums of the four outputs, by name; raises on a failed run. The
    programs take the fixture by its bare name from a copy in the scratch
    directory: RTP files carry the source's name, which must not depend on
    where the tree lies."""
    shutil.copy(os.path.join(data, row.fixture), work)
    e2e.encode_and_decode(row, encoder, decoder, "", work, ("TraceFile", '"trace_enc.txt"'))
    expect(e2e.read_bytes(os.path.join(work, "test_dec.yuv")) == e2e.read_bytes(os.path.join(work, "test_rec.yuv")),
           "decoded pictures differ from the encoder's reconstruction")
    files = ("test.26l", "test_rec.yuv", "trace_enc.txt", "trace_dec.txt")
    return {name: sha256(os.path.join(work, f)) for name, f in zip(OUTPUTS, files)}


def check(row, a):
    """Compares the row's outputs with the stored values; with --print, the
    line of the current values instead."""
    found = code_and_decode(row, a.encoder, a.decoder, a.data, e2e.scratch_dir(a.work))
    if a.print:
        return " | ".join(found[name] for name in OUTPUTS)
    changed = [f"{name}: stored {row.columns[name]}, now {found[name]}" for name in OUTPUTS
               if found[name] != row.columns[name]]
    expect(not changed, "output changed\n  " + "\n  ".join(changed))
    return None


def main():
    return e2e.run_stored_output_row(OUTPUTS, check, "print the row's current checksum cells")


if __name__ == "__main__":
    sys.exit(main())
