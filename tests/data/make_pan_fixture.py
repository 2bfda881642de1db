#!/usr/bin/env python3
"""Writes pan_qcif_4.yuv: four QCIF pictures cut from the first picture of
city_cif_10.yuv and shifted by whole samples, so that the best vectors of the
blocks at the picture's borders point outside it, most of them far outside.

Picture 0 is the QCIF window at (88, 72) of the CIF picture; every later
picture is the one before it moved by (dx, dy) luma samples (half as many
chroma samples), the samples uncovered at a border repeating the border
sample, as the border-extended reference does. Moving the content up and to
the left by 32 makes the blocks of the right and bottom border rows predict
from 16 to 32 samples beyond the picture (the vectors come from their
neighbours inside, and every vector further out gives the same samples).

Run from this directory: python3 make_pan_fixture.py
"""

CIF_W, CIF_H = 352, 288
W, H = 176, 144
WINDOW = (88, 72)
# Content motion of each picture against the one before, in luma samples.
MOVES = [(-32, -32), (12, 12), (-24, 8)]


def planes(frame, width, height):
    y = width * height
    c = y // 4
    return [(frame[:y], width, height), (frame[y:y + c], width // 2, height // 2),
            (frame[y + c:y + 2 * c], width // 2, height // 2)]


def crop(plane, width, x0, y0, w, h):
    return bytes(plane[(y0 + y) * width + x0 + x] for y in range(h) for x in range(w))


def moved(plane, w, h, dx, dy):
    """The plane's content moved by (dx, dy), borders repeated."""
    def at(x, y):
        return plane[min(max(y, 0), h - 1) * w + min(max(x, 0), w - 1)]
    return bytes(at(x - dx, y - dy) for y in range(h) for x in range(w))


def main():
    with open("city_cif_10.yuv", "rb") as f:
        cif = f.read(CIF_W * CIF_H * 3 // 2)
    picture = []
    for k, (plane, width, _) in enumerate(planes(cif, CIF_W, CIF_H)):
        s = 1 if k == 0 else 2
        picture.append(crop(plane, width, WINDOW[0] // s, WINDOW[1] // s, W // s, H // s))
    pictures = [picture]
    for dx, dy in MOVES:
        last = pictures[-1]
        pictures.append([moved(last[k], W // s, H // s, dx // s, dy // s)
                         for k, s in enumerate((1, 2, 2))])
    with open("pan_qcif_4.yuv", "wb") as f:
        for p in pictures:
            for plane in p:
                f.write(plane)


if __name__ == "__main__":
    main()
