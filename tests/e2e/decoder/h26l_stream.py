"""Hand-made plain bitstream files for the decoder's end-to-end tests.

A tiny UVLC bit writer and header-only slices: picture start code, picture
header, slice header and (UVLC) the per-slice "DELTA THRESHOLD" value. Such
slices carry no macroblock data.
"""

START_CODE_NUMBER = (1 << 15) - 1  # the 31-bit codeword with info 0


class BitWriter:
    def __init__(self):
        self.bits = []

    def ue(self, n):
        """Codeword of code number n: k pairs "0, info bit" from the top, then 1."""
        k = (n + 1).bit_length() - 1
        info = n + 1 - (1 << k)
        for j in range(k - 1, -1, -1):
            self.bits += [0, (info >> j) & 1]
        self.bits.append(1)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def to_bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


# Picture types as the decoder numbers them.
P, I, B, SP = 0, 2, 3, 5


def slice_bytes(tr, pic_type, ref_id, first_mb=0, qp=28, size=None, qp_sp=28, delta_threshold=0, cabac=False,
                last_mb=0, tr_type=0):
    """One header-only slice; size = (width, height) in macroblocks or None."""
    w = BitWriter()
    w.ue(START_CODE_NUMBER)
    w.ue(tr_type)
    w.ue(tr)
    if size:
        w.ue(1)
        w.ue(size[0])
        w.ue(size[1])
    else:
        w.ue(0)
    w.ue(pic_type)
    w.ue(ref_id)
    w.ue(first_mb)
    w.ue(31 - qp)
    if pic_type in (5, 6):
        w.ue(31 - qp_sp)
    w.ue(0)  # quarter-pel vectors
    if cabac:
        w.ue(last_mb)
    else:
        w.se(delta_threshold)
    return w.to_bytes()


QCIF = (11, 9)


def stream(*slices):
    return b"".join(slices)
