#!/usr/bin/env python3
"""Writes a copy of an RTP packet file without some of its packets.

Usage: rtp_drop.py IN OUT WHAT...

WHAT names the packets to leave out:
  seq=N          the packet with sequence number N
  picture=P      every packet of picture P
  slice=P.S      every packet of slice S of picture P
  slice=P.S.X    partition X (A, B or C) of that slice
Pictures are numbered from 0 in the order of the file (a slice starts a new
picture when its picture id changes or it starts at macroblock 0), slices
from 0 within their picture; partition B and C packets belong to the slice
of the partition A packet before them. A file record is a 32-bit
little-endian packet length, a 32-bit time word and the packet (a 12-byte
header, the sequence number in bytes 2 and 3, low byte first, then the
payload, whose first byte's low four bits give its kind).
"""

import struct
import sys

PARTITION_KIND = {0: "A", 1: "A", 2: "B", 3: "C"}


def records(data):
    """(record bytes, packet bytes) of each file record; a cut record ends the list."""
    out = []
    at = 0
    while at + 8 <= len(data):
        (length,) = struct.unpack_from("<I", data, at)
        end = at + 8 + length
        if end > len(data) or length < 13:
            break
        out.append((data[at:end], data[at + 8:end]))
        at = end
    return out


def ue_fields(payload, count):
    """The first count unsigned UVLC code numbers of payload."""
    bit = 0

    def read_bit():
        nonlocal bit
        value = (payload[bit >> 3] >> (7 - (bit & 7))) & 1 if bit >> 3 < len(payload) else 1
        bit += 1
        return value

    values = []
    for _ in range(count):
        info = pairs = 0
        while read_bit() == 0 and pairs < 16:
            info = (info << 1) | read_bit()
            pairs += 1
        values.append((1 << pairs) + info - 1)
    return values


def describe(data):
    """Per record: (sequence number, picture, slice, partition), with picture
    and slice None for packets outside slices (parameter sets)."""
    out = []
    picture = slice_no = -1
    picture_id = None
    for _, packet in records(data):
        seq = packet[2] | (packet[3] << 8)
        kind = packet[12] & 0x0F
        partition = PARTITION_KIND.get(kind)
        if kind in (0, 1):
            _, pid, _, x, y = ue_fields(packet[13:], 5)
            if picture_id is None or pid != picture_id or (x == 0 and y == 0):
                picture += 1
                slice_no = -1
            picture_id = pid
            slice_no += 1
        if partition is None or picture < 0:
            out.append((seq, None, None, None))
        else:
            out.append((seq, picture, slice_no, partition))
    return out


def dropped(what, packet):
    seq, picture, slice_no, partition = packet
    key, _, value = what.partition("=")
    if key == "seq":
        return seq == int(value)
    if picture is None:
        return False
    if key == "picture":
        return picture == int(value)
    if key == "slice":
        parts = value.split(".")
        return (picture == int(parts[0]) and slice_no == int(parts[1]) and
                (len(parts) < 3 or partition == parts[2].upper()))
    raise ValueError(f"unknown packet selection {what}")


def drop_from(data, whats):
    """(the file without the named packets, the first picture they touch)."""
    kept = []
    first = None
    for (record, _), packet in zip(records(data), describe(data)):
        if any(dropped(w, packet) for w in whats):
            picture = packet[1] if packet[1] is not None else 0
            first = picture if first is None else min(first, picture)
            continue
        kept.append(record)
    if first is None:
        raise ValueError(f"no packet matches {' '.join(whats)}")
    return b"".join(kept), first


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    out, first = drop_from(data, argv[3:])
    with open(argv[2], "wb") as f:
        f.write(out)
    print(f"{len(records(data)) - len(records(out))} packets dropped, first from picture {first}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
