#!/usr/bin/env python3
"""Writes the small pictures of tests/data/pictures (hostile ones for the decoder tests,
seeds for the picture fuzz targets): each is built byte by byte here, so the files can be
re-made and read. Run from the repository root."""
import struct
import sys
import zlib
from pathlib import Path


def chunk(kind: bytes, data: bytes, length=None) -> bytes:
    n = len(data) if length is None else length
    return struct.pack(">I", n) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_header(w: int, h: int, colour: int = 6) -> bytes:
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))


def big_chunk_claim() -> bytes:
    # A 1 x 1 picture whose data chunk claims 2 GB and holds 16 bytes.
    return png_header(1, 1) + struct.pack(">I", 0x7FFFFFF0) + b"IDAT" + bytes(16)


def empty_data_chunk() -> bytes:
    # A 2 x 2 opaque picture with an empty data chunk before the real one.
    rows = b"".join(b"\x00" + bytes([200, 10, 20, 255]) * 2 for _ in range(2))
    return (png_header(2, 2) + chunk(b"IDAT", b"") + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def short_bmp() -> bytes:
    # 10,753 x 1,536 pixels of 24 bits declared, 30 bytes of pixel data present.
    pixels = bytes(range(30))
    info = struct.pack("<IiiHHIIiiII", 40, 10753, 1536, 1, 24, 0, 0, 2835, 2835, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + pixels


def jpeg_segment(marker: int, body: bytes) -> bytes:
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def no_huffman_jpeg() -> bytes:
    # A baseline 16 x 16 three-component picture whose scan refers to tables never defined.
    dqt = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    sof = jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 16, 16) + b"\x03" +
                       b"\x01\x22\x00" + b"\x02\x11\x00" + b"\x03\x11\x00")
    sos = jpeg_segment(0xDA, b"\x03" + b"\x01\x00" + b"\x02\x11" + b"\x03\x11" + b"\x00\x3f\x00")
    data = bytes((i * 37 + 11) % 255 for i in range(96))
    return b"\xff\xd8" + dqt + sof + sos + data + b"\xff\xd9"


def huffman_overflow_jpeg() -> bytes:
    # One DC table whose code counts add up to 272 (a table holds at most 256).
    dht = jpeg_segment(0xC4, b"\x00" + bytes([17] * 16) + bytes(44))
    return b"\xff\xd8" + dht + b"\xff\xd9"


def seed_png() -> bytes:
    # 3 x 2 RGBA with a filter byte of each kind the rows allow.
    rows = b"\x01" + bytes(range(12)) + b"\x04" + bytes(range(40, 52))
    return png_header(3, 2) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def pillow_seeds(out: Path) -> None:
    # Small ordinary pictures of the other formats, as Pillow writes them.
    try:
        from PIL import Image
    except ImportError:
        print("Pillow missing: the seed_* pictures of other formats were not written")
        return
    im = Image.new("RGB", (9, 7))
    im.putdata([((x * 28) % 256, (y * 36) % 256, (x * y * 5) % 256) for y in range(7) for x in range(9)])
    im.save(out / "seed_baseline.jpg", quality=90)
    im.save(out / "seed_progressive.jpg", quality=90, progressive=True)
    im.save(out / "seed_palette.gif")
    im.save(out / "seed_rgb.bmp")
    im.convert("P").save(out / "seed_palette.png", transparency=0)


FILES = {
    "seed_rgba.png": seed_png,
    "big_chunk_claim.png": big_chunk_claim,
    "empty_data_chunk.png": empty_data_chunk,
    "short_pixels.bmp": short_bmp,
    "no_huffman.jpg": no_huffman_jpeg,
    "huffman_overflow.jpg": huffman_overflow_jpeg,
}

if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/data/pictures")
    out.mkdir(parents=True, exist_ok=True)
    for name, make in FILES.items():
        (out / name).write_bytes(make())
    pillow_seeds(out)
