#!/usr/bin/env python3
"""Writes the small TGA pictures used by the end-to-end scenes in tests/data/scenes.

usage: make_pictures.py DIR
"""
import struct
import sys


def write_tga(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b), y = 0 the bottom row; uncompressed 24-bit, bottom-left."""
    out = bytearray(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0))
    for y in range(h):
        for x in range(w):
            r, g, b = pixel(x, y)
            out += bytes((b, g, r))
    open(path, 'wb').write(out)


def main():
    d = sys.argv[1]
    # 8 x 8 checker, red and cream.
    write_tga(d + '/checker8.tga', 8, 8,
              lambda x, y: (200, 30, 30) if (x + y) % 2 else (240, 230, 200))
    # 16 x 16 ridges: grey bands whose height rises along x, with a colour tint.
    write_tga(d + '/ridges16.tga', 16, 16,
              lambda x, y: (60 + 12 * (x % 8), 80 + 10 * (x % 8), 120 + 4 * (y % 4)))
    # 32 x 24 backdrop: a gradient with a lighter band; some bytes (33, 66, ...) change
    # through the 0..1 conversion when the loader fits the picture.
    write_tga(d + '/backdrop32x24.tga', 32, 24,
              lambda x, y: (33 * (x // 8), 8 * y + 1, 255 - 5 * x) if y != 12 else (250, 250, 250))


if __name__ == '__main__':
    main()
