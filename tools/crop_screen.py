#!/usr/bin/env python3
"""Cuts the windows out of a picture of the simulated screen (the PNG that FT_SCREEN_PNG names):
keeps the smallest rectangle holding every pixel that is not the desktop colour.
    python3 tools/crop_screen.py SCREEN.png OUT.png
Reads 8-bit RGB or RGBA PNGs without interlacing (what the layer writes); uses only the standard
library."""
import struct
import sys
import zlib

DESKTOP = (0x1E, 0x2A, 0x38)  # the layer's desktop colour


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        sys.exit(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 0xFF
        elif kind == 2:
            for x in range(stride):
                line[x] = (line[x] + previous[x]) & 0xFF
        elif kind == 3:
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                line[x] = (line[x] + ((left + previous[x]) >> 1)) & 0xFF
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b = previous[x]
                c = previous[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, colour, rows


def write_png(path, width, height, colour, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: crop_screen.py SCREEN.png OUT.png")
    width, height, bpp, colour, rows = read_png(sys.argv[1])
    desktop_pixel = bytes(DESKTOP) + (b"\xff" if bpp == 4 else b"")
    desktop_row = desktop_pixel * width
    kept = [y for y, row in enumerate(rows) if row != desktop_row]
    if not kept:
        sys.exit(f"{sys.argv[1]}: the screen shows no window")
    top, bottom = kept[0], kept[-1]
    left, right = width, -1
    for row in rows[top:bottom + 1]:
        for x in range(width):
            if row[x * bpp:(x + 1) * bpp] != desktop_pixel:
                left = min(left, x)
                break
        for x in range(width - 1, -1, -1):
            if row[x * bpp:(x + 1) * bpp] != desktop_pixel:
                right = max(right, x)
                break
    cropped = [row[left * bpp:(right + 1) * bpp] for row in rows[top:bottom + 1]]
    write_png(sys.argv[2], right - left + 1, bottom - top + 1, colour, cropped)


if __name__ == "__main__":
    main()
