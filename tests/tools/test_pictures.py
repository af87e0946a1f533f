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


def huffman_overflow_after_junk() -> bytes:
    # The same table behind bytes that belong to no segment: the decoder passes over them
    # to the next marker (found by fuzzing).
    dqt = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    return b"\xff\xd8" + dqt + bytes([0x1F, 0x89, 0x50, 0x4E]) + huffman_overflow_jpeg()[2:]


def huffman_counts_past(length: int) -> bytes:
    # A table segment too short for its own counts (or longer than the file): the decoder
    # reads them on into the next bytes, which add up past 256 (found by fuzzing).
    return (b"\xff\xd8\xff\xc4" + struct.pack(">H", length) + b"\x11\x11" + bytes(8) + b"\x0dIHDR" +
            bytes(16) + b"\xff\xd9")


def huffman_overflow_after_fill() -> bytes:
    # The start marker after a run of fill bytes, which the decoder takes too (found by
    # fuzzing).
    return b"\xff" * 5 + huffman_overflow_jpeg()[1:]


def no_width_bmp() -> bytes:
    # 0 x 7 pixels: the decoder gives a picture of no bytes (found by fuzzing).
    info = struct.pack("<IiiHHIIiiII", 40, 0, 7, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info), 0, 0, 14 + len(info)) + info


def huffman_overflow_after_scan() -> bytes:
    # A 64 x 64 grey picture whose every bit sequence decodes (two codes of one bit per
    # table), scan data holding 0xFF 0xFF 0x00 (a stuffed 0xFF behind a fill byte), then
    # the overflowing table, which the decoder reads once the scan ends (found by fuzzing).
    dqt = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    sof = jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 64, 64) + b"\x01" + b"\x01\x11\x00")
    two_codes = b"\x02" + bytes(15) + b"\x00\x00"
    dht = jpeg_segment(0xC4, b"\x00" + two_codes + b"\x10" + two_codes)
    sos = jpeg_segment(0xDA, b"\x01" + b"\x01\x00" + b"\x00\x3f\x00")
    data = b"\x00\xff\xff\x00" + bytes(4)
    return b"\xff\xd8" + dqt + sof + dht + sos + data + huffman_overflow_jpeg()[2:]


def bmp_file(info: bytes, palette: bytes, pixels: bytes, offset=None) -> bytes:
    at = 14 + len(info) + len(palette) if offset is None else offset
    return (b"BM" + struct.pack("<IHHI", 14 + len(info) + len(palette) + len(pixels), 0, 0, at) + info +
            palette + pixels)


def info40(w: int, h: int, bpp: int, colours: int = 0) -> bytes:
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, 0, 2835, 2835, colours, 0)


def info12(w: int, h: int, bpp: int) -> bytes:
    # The OS/2 header: 16-bit sizes, no compression, palette entries of three bytes.
    return struct.pack("<IHHHH", 12, w, h, 1, bpp)


def short_palette_bmp() -> bytes:
    # 4 x 2 pixels of 8 bits with a palette of two entries (red, green), whose pixels also
    # use indices 2 and 255: the decoder left those entries as its stack held them.
    return bmp_file(info40(4, 2, 8, 2), bytes([0, 0, 255, 0, 0, 255, 0, 0]), bytes([0, 1, 2, 255]) * 2)


def negative_compression_bmp() -> bytes:
    # The same with a compression field of 0xB4B4B4B4, which the decoder reads as a negative
    # number and takes for none (found by fuzzing).
    b = bytearray(short_palette_bmp())
    b[30:34] = struct.pack("<I", 0xB4B4B4B4)
    return bytes(b)


def palette_inside_headers_bmp() -> bytes:
    # 4 x 2 pixels of 8 bits whose pixel data would start inside the 54 bytes of headers:
    # the decoder counted a palette of -1 entries and read none.
    return bmp_file(info40(4, 2, 8), b"", bytes([0, 1, 2, 3]) * 2 + bytes(4), offset=50)


def truncated_header_bmp() -> bytes:
    # A 1 x 1 picture of 8 bits cut off after its bit count, its pixel at offset 26: the
    # decoder reads the rest of the header as zeros and counted a palette of -7 entries.
    return b"BM" + struct.pack("<IHHIIiiHH", 30, 0, 0, 26, 40, 1, 1, 1, 8)


def os2_bmp(bpp: int) -> bytes:
    # An ordinary OS/2 picture using every entry of its full palette: the decoder counts
    # that palette four entries short (for 1 bit, as -2 entries).
    n = 1 << bpp
    palette = b"".join(bytes([(i * 77 + 5) % 256, (i * 31 + 100) % 256, (i * 191 + 20) % 256]) for i in range(n))
    w = 16
    indices = [n - 1 - (x * 5 + y * 3) % n for y in range(2) for x in range(w)]
    rows = b""
    for y in range(2):
        row = indices[y * w:(y + 1) * w]
        bits = "".join(format(v, "0%db" % bpp) for v in row)
        data = int(bits, 2).to_bytes(len(bits) // 8, "big")
        rows += data + bytes(-len(data) % 4)
    return bmp_file(info12(w, 2, bpp), palette, rows)


# Top row red, green; bottom row blue, (200, 100, 50).
TWO_BY_TWO = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (200, 100, 50)]]


def rgb24_bmp(top_down: bool) -> bytes:
    # A 2 x 2 picture of 24 bits: rows of blue, green, red bytes padded to four bytes,
    # stored from the bottom (a positive height) or from the top (a negative one).
    rows = [b"".join(bytes([b, g, r]) for r, g, b in row) + bytes(2) for row in TWO_BY_TWO]
    stored = rows if top_down else rows[::-1]
    return bmp_file(info40(2, -2 if top_down else 2, 24), b"", b"".join(stored))


def min_height_bmp() -> bytes:
    # The same 2 x 2 pixels under the most negative height there is: -2^31, whose
    # magnitude does not fit the field.
    b = bytearray(rgb24_bmp(True))
    b[22:26] = struct.pack("<i", -2**31)
    return bytes(b)


def palette_png(depth: int, palette: bytes, indices: bytes, trns=None) -> bytes:
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(indices), 1, depth, 3, 0, 0, 0))
    png += chunk(b"PLTE", palette)
    if trns is not None:
        png += chunk(b"tRNS", trns)
    return png + chunk(b"IDAT", zlib.compress(b"\x00" + indices)) + chunk(b"IEND", b"")


def short_palette_png() -> bytes:
    # 4 x 1 pixels of 8 bits with a palette of two entries (red, green), whose pixels also
    # use indices 2 and 255: the decoder left those entries as its stack held them.
    return palette_png(8, bytes([255, 0, 0, 0, 255, 0]), bytes([0, 1, 2, 255]))


def empty_palette_png() -> bytes:
    # A palette of no entries, which the decoder refuses (it is not padded).
    return palette_png(8, b"", bytes([0, 1, 0, 1]))


def long_transparency_png() -> bytes:
    # Three transparency entries for a palette of two, which the decoder refuses.
    return palette_png(8, bytes([255, 0, 0, 0, 255, 0]), bytes([0, 1, 0, 1]), trns=bytes([0, 128, 7]))


FILES = {
    "seed_rgba.png": seed_png,
    "big_chunk_claim.png": big_chunk_claim,
    "empty_data_chunk.png": empty_data_chunk,
    "short_pixels.bmp": short_bmp,
    "no_width.bmp": no_width_bmp,
    "no_huffman.jpg": no_huffman_jpeg,
    "huffman_overflow.jpg": huffman_overflow_jpeg,
    "huffman_overflow_after_junk.jpg": huffman_overflow_after_junk,
    "huffman_overflow_after_fill.jpg": huffman_overflow_after_fill,
    "huffman_overflow_after_scan.jpg": huffman_overflow_after_scan,
    "huffman_counts_past_segment.jpg": lambda: huffman_counts_past(0x11),
    "huffman_counts_past_the_file.jpg": lambda: huffman_counts_past(0x711),
    "short_palette.bmp": short_palette_bmp,
    "negative_compression.bmp": negative_compression_bmp,
    "palette_inside_headers.bmp": palette_inside_headers_bmp,
    "truncated_header.bmp": truncated_header_bmp,
    "top_down_24bit.bmp": lambda: rgb24_bmp(True),
    "bottom_up_24bit.bmp": lambda: rgb24_bmp(False),
    "min_height.bmp": min_height_bmp,
    "os2_1bit.bmp": lambda: os2_bmp(1),
    "os2_4bit.bmp": lambda: os2_bmp(4),
    "os2_8bit.bmp": lambda: os2_bmp(8),
    "short_palette.png": short_palette_png,
    "long_transparency.png": long_transparency_png,
    "empty_palette.png": empty_palette_png,
}

if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/data/pictures")
    out.mkdir(parents=True, exist_ok=True)
    for name, make in FILES.items():
        (out / name).write_bytes(make())
    pillow_seeds(out)
