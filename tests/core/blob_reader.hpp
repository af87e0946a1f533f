// An independent reader of the frame blob for the tests, written from the page player's
// decoding rules (not from the encoder): the head, the band, the palette, the glyph and
// layer records, then the frames one by one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembrio::testing {

struct BlobFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ReadEntry {
    std::uint8_t glyph = 0;
    std::uint8_t r = 0, g = 0, b = 0;
};

struct ReadGlyph {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> coverage;
};

struct ReadLayer {
    std::uint16_t cols = 0, rows = 0, top = 0, drawn = 0, rate = 0;
    std::vector<std::uint8_t> cells;
};

struct ReadBand {
    std::uint16_t row = 0, col = 0, width = 0, height = 0;
    std::vector<std::uint8_t> cells;
};

struct ReadFrame {
    std::int32_t parade_offset = 0;
    std::optional<std::vector<std::uint8_t>> sky;  // rows × 3, the sky in force
    bool sky_sent = false;                         // this frame carried a new sky
    std::vector<std::int32_t> layer_offsets;
    std::vector<std::uint16_t> cells;  // cols × rows palette indices
    std::vector<std::uint8_t> modes;   // one per row
};

struct ReadBlob {
    bool has_sky = false;
    std::uint16_t cols = 0, rows = 0, cell_w = 0, cell_h = 0, ground = 0, fps = 0, frame_count = 0;
    std::optional<ReadBand> band;
    std::vector<ReadEntry> palette;
    std::map<std::uint8_t, ReadGlyph> glyphs;  // the last record of a code counts
    std::vector<ReadLayer> layers;
    std::size_t frames_at = 0;
    std::vector<ReadFrame> frames;
};

class BlobReader {
  public:
    explicit BlobReader(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}

    ReadBlob read() {
        ReadBlob blob;
        const std::uint8_t m0 = u8(), m1 = u8(), m2 = u8(), m3 = u8();
        if (m0 != 'Q' || m1 != 'R' || m2 != 'L' || m3 != 'F')
            throw BlobFault("this file is not a zembrio frame blob");
        const std::uint8_t version = u8();
        if (version != 2)
            throw BlobFault("this blob is version " + std::to_string(version) + ", the page speaks 2");
        blob.has_sky = (u8() & 1) != 0;
        blob.cols = u16();
        blob.rows = u16();
        blob.cell_w = u16();
        blob.cell_h = u16();
        blob.ground = u16();
        blob.fps = u16();
        const std::uint16_t palette_len = u16();
        blob.frame_count = u16();
        const std::uint16_t glyph_count = u16();
        const std::uint16_t layer_count = u16();
        const std::uint64_t cells = std::uint64_t{blob.cols} * blob.rows;
        if (cells > 4194304) throw BlobFault("grid impossible");
        if (std::uint64_t{blob.rows} * blob.frame_count > b_.size()) {
            throw BlobFault("this blob does not carry the frames it claims");
        }
        if (u8() == 1) {
            ReadBand band;
            band.row = u16();
            band.col = u16();
            band.width = u16();
            band.height = u16();
            band.cells = take(std::size_t{band.width} * band.height);
            blob.band = band;
        }
        for (std::uint16_t i = 0; i < palette_len; ++i) {
            ReadEntry e;
            e.glyph = u8();
            e.r = u8();
            e.g = u8();
            e.b = u8();
            blob.palette.push_back(e);
        }
        for (std::uint16_t i = 0; i < glyph_count; ++i) {
            const std::uint8_t code = u8();
            ReadGlyph g;
            g.width = u16();
            g.height = u16();
            g.coverage = take(std::size_t{g.width} * g.height);
            blob.glyphs[code] = g;
        }
        for (std::uint16_t i = 0; i < layer_count; ++i) {
            ReadLayer l;
            l.cols = u16();
            l.rows = u16();
            l.top = u16();
            l.drawn = u16();
            l.rate = u16();
            l.cells = take(std::size_t{l.cols} * l.rows);
            blob.layers.push_back(l);
        }
        blob.frames_at = pos_;

        std::vector<std::uint16_t> prev(cells, 0);
        std::optional<std::vector<std::uint8_t>> sky;
        for (std::uint16_t f = 0; f < blob.frame_count; ++f) {
            ReadFrame frame;
            frame.parade_offset = zvarint();
            if (u8() == 0) {
                sky = take(std::size_t{blob.rows} * 3);
                frame.sky_sent = true;
            } else if (!sky && blob.has_sky) {
                throw BlobFault("this blob repeats a sky it never sent");
            }
            frame.sky = sky;
            for (std::uint16_t l = 0; l < layer_count; ++l) frame.layer_offsets.push_back(zvarint());
            std::vector<std::uint16_t> cur = prev;
            for (std::uint16_t r = 0; r < blob.rows; ++r) {
                const std::uint8_t mode = u8();
                frame.modes.push_back(mode);
                if (mode == 4) continue;
                const std::size_t at = std::size_t{r} * blob.cols;
                if ((mode == 1 || mode == 3) && r == 0)
                    throw BlobFault("this blob's first row claims a row above it");
                if (mode == 1) {
                    for (std::size_t c = 0; c < blob.cols; ++c) cur[at + c] = cur[at - blob.cols + c];
                } else if (mode == 2 || mode == 3) {
                    const std::int32_t s = zvarint();
                    const std::vector<std::uint16_t>& from = mode == 2 ? prev : cur;
                    const std::size_t base = mode == 2 ? at : at - blob.cols;
                    for (std::size_t c = 0; c < blob.cols; ++c) {
                        const std::int64_t k = static_cast<std::int64_t>(c) + s;
                        cur[at + c] =
                            (k >= 0 && k < blob.cols) ? from[base + static_cast<std::size_t>(k)] : 0;
                    }
                }
                const std::uint64_t runs = varint();
                std::uint64_t position = 0;
                for (std::uint64_t n = 0; n < runs; ++n) {
                    const std::uint64_t start = position + varint();
                    const std::uint64_t end = start + varint();
                    const std::uint8_t index = u8();
                    if (end > blob.cols) throw BlobFault("this blob carries a run that runs past the row");
                    for (std::uint64_t c = start; c < end; ++c) cur[at + c] = index;
                    position = end;
                }
            }
            prev = cur;
            frame.cells = std::move(cur);
            blob.frames.push_back(std::move(frame));
        }
        if (pos_ != b_.size()) throw BlobFault("bytes left after the last frame");
        return blob;
    }

  private:
    std::uint8_t u8() {
        if (pos_ >= b_.size()) throw BlobFault("the blob ends in the middle of a byte");
        return b_[pos_++];
    }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::vector<std::uint8_t> take(std::size_t n) {
        if (n > b_.size() - pos_) throw BlobFault("the blob ends before the data it promises");
        std::vector<std::uint8_t> out(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t byte = u8();
            v |= std::uint64_t{byte & 0x7Fu} << (7 * i);
            if ((byte & 0x80) == 0) return v;
        }
        throw BlobFault("the blob carries a varint that is too long");
    }
    std::int32_t zvarint() {
        const auto u = static_cast<std::uint32_t>(varint());
        return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
    }

    const std::vector<std::uint8_t>& b_;
    std::size_t pos_ = 0;
};

inline ReadBlob read_blob(const std::vector<std::uint8_t>& bytes) { return BlobReader(bytes).read(); }

}  // namespace zembrio::testing
