#!/usr/bin/env python3
"""Writes the small TGA files that tests/image_test.cpp reads, byte by byte.

Run from this directory; the files are committed, so this is only needed to change them.
Every picture is given here with row 0 at the bottom; each writer stores it in the order
its header announces.
"""
import struct

R, G, B, W, K = (200, 10, 20), (30, 220, 40), (50, 60, 230), (255, 255, 255), (0, 0, 0)
P1, P2, P3 = (1, 2, 3), (4, 5, 6), (7, 8, 9)
# 4 x 3, row 0 (bottom) first: runs that cross row ends when stored bottom-up.
COLOUR = [[R, R, R, G], [G, G, B, W], [K, P1, P2, P3]]
ALPHA = [[0, 17, 255, 128], [1, 2, 3, 4], [250, 251, 252, 253]]
# 3 x 2 grey levels.
GREY = [[0, 17, 34], [128, 200, 255]]
# 3 x 2 colour indices, the map starting at entry 2.
INDEX = [[2, 3, 4], [5, 2, 3]]
MAP = [(1, 2, 3), (250, 100, 0), (0, 128, 255), (9, 9, 9)]
# 2 x 2 colours that 5 bits per channel hold exactly (c -> c << 3 | c >> 2).
COLOUR16 = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (132, 66, 33)]]


def header(idlen, cmtype, itype, first, length, entry, w, h, depth, desc):
    return struct.pack("<BBBHHBHHHHBB", idlen, cmtype, itype, first, length, entry,
                       0, 0, w, h, depth, desc)


def file_order(rows, desc):
    """The pixels in the order a file with descriptor desc stores them."""
    rows = list(reversed(rows)) if desc & 0x20 else rows
    out = []
    for row in rows:
        out.extend(reversed(row) if desc & 0x10 else row)
    return out


def bgr(c):
    return bytes((c[2], c[1], c[0]))


def pack16(c, alpha_bit):
    v = (alpha_bit << 15) | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)
    return struct.pack("<H", v)


def rle(values, packets):
    """Encodes stored values (bytes each) with the given packets: ('run', n) or ('raw', n)."""
    out, at = b"", 0
    for kind, n in packets:
        if kind == "run":
            assert all(v == values[at] for v in values[at:at + n])
            out += bytes([0x80 | (n - 1)]) + values[at]
        else:
            out += bytes([n - 1]) + b"".join(values[at:at + n])
        at += n
    assert at == len(values)
    return out


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def colour24(desc):
    return header(0, 0, 2, 0, 0, 0, 4, 3, 24, desc) + b"".join(
        bgr(c) for c in file_order(COLOUR, desc))


alpha_flat = file_order(ALPHA, 0)
write("bl24.tga", colour24(0x00))
write("br24.tga", colour24(0x10))
write("tl24.tga", colour24(0x20))
write("tr24.tga", colour24(0x30))
write("bl32.tga", header(0, 0, 2, 0, 0, 0, 4, 3, 32, 0x08) + b"".join(
    bgr(c) + bytes([a]) for c, a in zip(file_order(COLOUR, 0), file_order(ALPHA, 0))))
write("tl32.tga", header(0, 0, 2, 0, 0, 0, 4, 3, 32, 0x28) + b"".join(
    bgr(c) + bytes([a]) for c, a in zip(file_order(COLOUR, 0x20), file_order(ALPHA, 0x20))))
# An image ID of 5 bytes and a colour map on a true-colour file: both skipped.
write("id5.tga", header(5, 0, 2, 0, 0, 0, 4, 3, 24, 0) + b"IDID!" + b"".join(
    bgr(c) for c in file_order(COLOUR, 0)))
write("map24.tga", header(0, 1, 2, 0, 3, 24, 4, 3, 24, 0) + bytes(range(100, 109)) + b"".join(
    bgr(c) for c in file_order(COLOUR, 0)))

# Run-length encoded: bottom-up, a run and a raw packet each cross a row end.
bl = [bgr(c) for c in file_order(COLOUR, 0)]
write("rle24.tga", header(0, 0, 10, 0, 0, 0, 4, 3, 24, 0) +
      rle(bl, [("run", 3), ("run", 3), ("raw", 4), ("raw", 2)]))
tl = [bgr(c) + bytes([a]) for c, a in zip(file_order(COLOUR, 0x20), file_order(ALPHA, 0x20))]
write("rle32tl.tga", header(0, 0, 10, 0, 0, 0, 4, 3, 32, 0x28) + rle(tl, [("raw", 12)]))
# A run of 10 where 2 pixels are left is cut at the end of the picture: both become P2.
write("rlelong.tga", header(0, 0, 10, 0, 0, 0, 4, 3, 24, 0) +
      rle(bl[:10], [("run", 3), ("run", 3), ("raw", 4)]) + bytes([0x80 | 9]) + bl[10])

g = [bytes([v]) for v in file_order(GREY, 0)]
write("grey8.tga", header(0, 0, 3, 0, 0, 0, 3, 2, 8, 0) + b"".join(g))
gt = [bytes([v]) for v in file_order(GREY, 0x20)]
write("rlegrey8.tga", header(0, 0, 11, 0, 0, 0, 3, 2, 8, 0x20) +
      rle(gt, [("raw", 2), ("run", 1), ("raw", 3)]))

idx = [bytes([v]) for v in file_order(INDEX, 0)]
write("cmap8.tga", header(0, 1, 1, 2, 4, 24, 3, 2, 8, 0) + b"".join(bgr(c) for c in MAP) +
      b"".join(idx))
idx_tl = [bytes([v]) for v in file_order(INDEX, 0x20)]
write("rlecmap8.tga", header(0, 1, 9, 2, 4, 32, 3, 2, 8, 0x20) +
      b"".join(bgr(c) + b"\xff" for c in MAP) + rle(idx_tl, [("raw", 6)]))
write("cmap16idx.tga", header(0, 1, 1, 2, 4, 16, 3, 2, 16, 0) +
      b"".join(pack16(c, 0) for c in [(8, 16, 24), (248, 0, 0), (0, 248, 0), (0, 0, 248)]) +
      b"".join(struct.pack("<H", v) for v in file_order(INDEX, 0)))

c16 = file_order(COLOUR16, 0)
write("tc16.tga", header(0, 0, 2, 0, 0, 0, 2, 2, 16, 0x01) +
      b"".join(pack16(c, i & 1) for i, c in enumerate(c16)))
write("tc15.tga", header(0, 0, 2, 0, 0, 0, 2, 2, 15, 0) + b"".join(pack16(c, 0) for c in c16))
write("rle16.tga", header(0, 0, 10, 0, 0, 0, 2, 2, 16, 0) +
      rle([pack16(c, 0) for c in c16], [("raw", 4)]))
