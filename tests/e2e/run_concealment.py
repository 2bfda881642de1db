#!/usr/bin/env python3
"""Runs one row of concealment.tsv: codes the row's fixture, damages the
bitstream as the row says, decodes the damaged stream and checks what the
decoder makes of it:

- it exits with 0 and writes one picture for each picture line it prints,
  as many as the row expects;
- the pictures decoded before the first damaged one equal the encoder's
  reconstruction byte for byte;
- each damaged (concealed) picture keeps at least the row's luma PSNR
  against the undamaged reconstruction (printed for every such picture);
- the decoded output has the stored checksum (concealment is reproducible;
  --print shows the row's current value).

Damage of a plain bitstream file (slices numbered from 0 in their picture,
pictures from 0 in coding order):
  drop=P.S       removes slice S of picture P (drop=P: the whole picture)
  cut=P.S        keeps the first half of slice S of picture P (its data ends early)
  corrupt=P.S:N  overwrites bytes of slice S of picture P after its headers
                 with N-seeded random bytes
  repeat=P       sends picture P twice
  end=P.S        ends the file inside slice S of picture P with a bare start code
Damage of an RTP packet file (see rtp_drop.py):
  rtp=WHAT       removes the packets that WHAT names (rtp_drop.py's arguments)

A row not marked for the reduced matrix is skipped (exit status 77) when
H26L_REDUCED_MATRIX=1.
"""

import hashlib
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402
import rtp_drop  # noqa: E402
from h26l_e2e import expect  # noqa: E402

COLUMNS = ("damage", "pictures", "min_psnr", "output")
PICTURE_LINE = re.compile(r"^ *\d+\((I|P|SP|B)\) +(\d+) ", re.M)
BARE_START_CODE = bytes([0, 0, 0, 2])


# --- plain bitstream files -------------------------------------------------------

class BitReader:
    def __init__(self, data, bit=0):
        self.data = data
        self.bit = bit

    def read_bit(self):
        byte = self.data[self.bit >> 3] if self.bit >> 3 < len(self.data) else 0
        value = (byte >> (7 - (self.bit & 7))) & 1
        self.bit += 1
        return value

    def ue(self):
        """One UVLC code number: pairs "0, info bit" until a 1."""
        info = 0
        pairs = 0
        while self.read_bit() == 0:
            info = (info << 1) | self.read_bit()
            pairs += 1
        return (1 << pairs) + info - 1


def split_slices(data):
    """The slices of a plain file, each from its start code to the next."""
    starts = [i for i in range(len(data) - 3) if data[i:i + 3] == b"\0\0\0" and data[i + 3] in (2, 3)]
    return [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]


def slice_header(slice_bytes):
    """(tr, first_mb, bit position after the slice header) of a slice."""
    r = BitReader(slice_bytes, 31)
    r.ue()  # temporal reference type
    tr = r.ue()
    if r.ue():
        r.ue()
        r.ue()
    pic_type = r.ue()
    r.ue()  # reference picture id
    first_mb = r.ue()
    r.ue()  # quantiser
    if pic_type in (5, 6):
        r.ue()
    r.ue()  # vector resolution
    return tr, first_mb, r.bit


def pictures_of(data):
    """The slices grouped by picture (a new picture: a changed temporal
    reference or a slice at macroblock 0)."""
    pictures = []
    previous_tr = None
    for s in split_slices(data):
        tr, first_mb, _ = slice_header(s)
        if not pictures or tr != previous_tr or first_mb == 0:
            pictures.append([])
        pictures[-1].append(s)
        previous_tr = tr
    return pictures


def damage_plain(data, operation, where):
    """The damaged file and the first damaged picture."""
    pictures = pictures_of(data)
    target, _, arg = where.partition(":")
    p, _, s = target.partition(".")
    whole_picture = not s
    p = int(p)
    s = int(s) if s else 0
    expect(p < len(pictures) and s < len(pictures[p]), f"no slice {p}.{s} in the stream")
    victim = pictures[p][s]
    if operation == "drop" and whole_picture:
        pictures[p] = []
    elif operation == "drop":
        pictures[p][s] = b""
    elif operation == "cut":
        pictures[p][s] = victim[:max(len(victim) // 2, 8)]
    elif operation == "corrupt":
        start = (slice_header(victim)[2] + 7) // 8 + 1
        rng = random.Random(int(arg or 1))
        body = bytearray(victim)
        for i in range(start, len(body)):
            body[i] = rng.randrange(256)
        # Keep the random bytes from forming a start code.
        for i in range(start, len(body) - 2):
            if body[i] == 0 and body[i + 1] == 0:
                body[i + 1] = 1
        pictures[p][s] = bytes(body)
    elif operation == "repeat":
        pictures.insert(p + 1, list(pictures[p]))
    elif operation == "end":
        pictures = pictures[:p + 1]
        pictures[p] = pictures[p][:s] + [victim[:max(len(victim) // 2, 8)] + BARE_START_CODE]
    else:
        raise AssertionError(f"unknown damage {operation}")
    return b"".join(b"".join(slices) for slices in pictures), p


def damage(work, description):
    """Damages test.26l in place; the first damaged picture."""
    operation, _, where = description.partition("=")
    path = os.path.join(work, "test.26l")
    data = e2e.read_bytes(path)
    if operation == "rtp":
        damaged, first = rtp_drop.drop_from(data, where.split())
    else:
        damaged, first = damage_plain(data, operation, where)
    with open(path, "wb") as f:
        f.write(damaged)
    return first


# --- the row -----------------------------------------------------------------------

def luma_psnr(a, b, luma_bytes):
    return e2e.psnr(a[:luma_bytes], b[:luma_bytes])


def output_order(lines):
    """(decoding index, temporal reference) of the pictures of the output
    file in its order, from the picture lines (kind, temporal reference):
    B pictures are written at once, the others when the next one comes."""
    order = []
    held = None
    for index, (kind, tr) in enumerate(lines):
        if kind == "B":
            order.append((index, tr))
            continue
        if held is not None:
            order.append(held)
        held = (index, tr)
    if held is not None:
        order.append(held)
    return order


def check(row, a):
    work = e2e.scratch_dir(a.work)
    source = os.path.join(a.data, row.fixture)
    overrides = e2e.fixture_overrides(row, source)
    e2e.write_file(os.path.join(work, "encoder.cfg"), e2e.encoder_config_text(a.data, overrides))
    enc = e2e.run(a.encoder, work)
    expect(enc.status == 0, f"encoder status {enc.status}\n{enc.stderr}\n{enc.stdout}")
    first_damaged = damage(work, row.columns["damage"])
    e2e.write_file(os.path.join(work, "decoder.cfg"), e2e.decoder_config(source, e2e.encoder_settings(overrides)))
    dec = e2e.run(a.decoder, work, ["decoder.cfg"])
    expect(dec.status == 0, f"decoder status {dec.status}\n{dec.stderr}\n{dec.stdout}")

    if row.columns["damage"].startswith("corrupt="):
        expect("the rest of the slice is concealed" in dec.stdout, "the corrupted slice parsed without a malformed value")
    decoded = e2e.read_bytes(os.path.join(work, "test_dec.yuv"))
    output = hashlib.sha256(decoded).hexdigest()[:16]
    if a.print:
        return output
    lines = [(kind, int(tr)) for kind, tr in PICTURE_LINE.findall(dec.stdout)]
    written = len(decoded) // row.frame_bytes
    expect(len(decoded) % row.frame_bytes == 0, f"output of {len(decoded)} bytes")
    expect(len(lines) == written, f"{len(lines)} picture lines, {written} pictures written")
    expect(written == int(row.columns["pictures"]), f"{written} pictures written, {row.columns['pictures']} expected")

    # Each written picture against the reconstruction of its frame (the
    # rows code every frame: the frame number is the temporal reference).
    recon = e2e.frames(e2e.read_bytes(os.path.join(work, "test_rec.yuv")), row.frame_bytes)
    out = e2e.frames(decoded, row.frame_bytes)
    min_psnr = float(row.columns["min_psnr"])
    for (decoded_as, tr), picture in zip(output_order(lines), out):
        expect(tr < len(recon), f"picture with temporal reference {tr} beyond the reconstruction")
        if decoded_as < first_damaged:
            expect(picture == recon[tr], f"picture {tr}, decoded before the damage, differs from the reconstruction")
        elif picture != recon[tr]:
            psnr = luma_psnr(picture, recon[tr], row.width * row.height)
            print(f"picture {tr}: luma PSNR {psnr:.2f} dB against the undamaged reconstruction")
            expect(psnr >= min_psnr, f"picture {tr}: luma PSNR {psnr:.2f} dB below {min_psnr} dB")
    expect(output == row.columns["output"], f"output changed: stored {row.columns['output']}, now {output}")
    return None


def main():
    return e2e.run_stored_output_row(COLUMNS, check, "print the row's current output checksum")


if __name__ == "__main__":
    sys.exit(main())
