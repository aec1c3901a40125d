"""The rows of an unfiltered RGB or RGBA PNG as the exporter writes one, for
the scripts that measure its pictures."""

import struct
import zlib


def png_rows(path):
    """(channels, bytes a channel, rows): each row the bytes of its pixels,
    without the filter byte."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth not in (8, 16) or colour not in (2, 6):
                raise SystemExit(f"{path}: not an RGB or RGBA PNG of 8 or 16 bits")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels, size = {2: 3, 6: 4}[colour], depth // 8
    raw, stride = zlib.decompress(idat), width * channels * size + 1
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    if any(row[0] for row in rows):
        raise SystemExit(f"{path}: a filtered row")
    return channels, size, [row[1:] for row in rows]
