// A small GIF reader for the tests, written from the GIF89a format (not from our writer):
// the screen descriptor, the global table, the extensions, and each image's LZW data
// decoded the way common decoders do it (the code width grows when the table reaches it).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zembrio::testing {

struct GifImage {
    std::uint16_t delay = 0;
    std::uint8_t gce_packed = 0;
    std::uint8_t transparent = 0;
    std::vector<std::uint8_t> block_sizes;  // the sub-block length bytes, the terminator included
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> clear_widths;  // the width each clear code was read at
    bool end_code_seen = false;
};

struct GifFile {
    std::uint16_t width = 0, height = 0;
    std::uint8_t packed = 0;
    std::vector<std::uint8_t> table;  // R, G, B per entry
    bool loops_forever = false;
    std::vector<GifImage> images;
};

// Standard GIF LZW decoding at minimum code size 8; stops at the end code or the data's end.
inline std::vector<std::uint8_t> lzw_decode(const std::vector<std::uint8_t>& data,
                                            GifImage* image = nullptr) {
    std::vector<std::uint8_t> out;
    std::vector<std::vector<std::uint8_t>> dict;
    auto reset = [&] {
        dict.assign(258, {});
        for (int i = 0; i < 256; ++i) dict[i] = {static_cast<std::uint8_t>(i)};
    };
    reset();
    std::uint32_t width = 9;
    std::size_t bitpos = 0;
    int prev = -1;
    for (;;) {
        if (bitpos + width > data.size() * 8) break;
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bitpos) {
            code |= std::uint32_t((data[bitpos / 8] >> (bitpos % 8)) & 1) << i;
        }
        if (code == 256) {
            if (image) image->clear_widths.push_back(width);
            reset();
            width = 9;
            prev = -1;
            continue;
        }
        if (code == 257) {
            if (image) image->end_code_seen = true;
            break;
        }
        std::vector<std::uint8_t> entry;
        if (prev < 0) {
            entry = dict.at(code);
        } else {
            if (code < dict.size()) {
                entry = dict[code];
            } else if (code == dict.size()) {
                entry = dict[prev];
                entry.push_back(dict[prev][0]);
            } else {
                throw std::runtime_error("bad LZW code");
            }
            if (dict.size() < 4096) {
                std::vector<std::uint8_t> added = dict[prev];
                added.push_back(entry[0]);
                dict.push_back(added);
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        prev = static_cast<int>(code);
        if (dict.size() == (std::size_t{1} << width) && width < 12) ++width;
    }
    return out;
}

// A seeded row of three labels over which a GIF LZW encoder makes dictionary entries up to
// code 511 exactly: the row's last two codes (the final prefix and the end code) are written
// at 9 bits while a decoder's width has grown to 10.
inline std::vector<std::uint8_t> lzw_width_edge_labels() {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> labels;
    std::map<std::pair<int, int>, int> dict;
    int prefix = -1;
    while (dict.size() < 254) {
        const int b = static_cast<int>(rng() % 3);
        labels.push_back(static_cast<std::uint8_t>(b));
        if (prefix < 0) {
            prefix = b;
        } else if (const auto it = dict.find({prefix, b}); it != dict.end()) {
            prefix = it->second;
        } else {
            dict[{prefix, b}] = 258 + static_cast<int>(dict.size());
            prefix = b;
        }
    }
    return labels;
}

inline GifFile read_gif(const std::vector<std::uint8_t>& b) {
    std::size_t p = 0;
    auto u8 = [&]() -> std::uint8_t {
        if (p >= b.size()) throw std::runtime_error("gif ends early");
        return b[p++];
    };
    auto u16 = [&]() -> std::uint16_t {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    };
    GifFile gif;
    const std::string sig(b.begin(), b.begin() + 6);
    if (sig != "GIF89a") throw std::runtime_error("not GIF89a");
    p = 6;
    gif.width = u16();
    gif.height = u16();
    gif.packed = u8();
    u8();
    u8();
    if (gif.packed & 0x80) {
        const std::size_t n = std::size_t{2} << (gif.packed & 7);
        for (std::size_t i = 0; i < n * 3; ++i) gif.table.push_back(u8());
    }
    GifImage pending;
    for (;;) {
        const std::uint8_t tag = u8();
        if (tag == 0x3B) break;
        if (tag == 0x21) {
            const std::uint8_t label = u8();
            std::vector<std::uint8_t> body;
            for (std::uint8_t n = u8(); n != 0; n = u8()) {
                for (std::uint8_t i = 0; i < n; ++i) body.push_back(u8());
            }
            if (label == 0xF9 && body.size() == 4) {
                pending.gce_packed = body[0];
                pending.delay = static_cast<std::uint16_t>(body[1] | (body[2] << 8));
                pending.transparent = body[3];
            }
            if (label == 0xFF && body.size() == 14 &&
                std::string(body.begin(), body.begin() + 11) == "NETSCAPE2.0") {
                gif.loops_forever = body[11] == 1 && body[12] == 0 && body[13] == 0;
            }
            continue;
        }
        if (tag != 0x2C) throw std::runtime_error("unknown block");
        u16();
        u16();
        u16();
        u16();
        if (u8() != 0) throw std::runtime_error("local table or interlace");
        if (u8() != 8) throw std::runtime_error("code size");
        std::vector<std::uint8_t> data;
        for (;;) {
            const std::uint8_t n = u8();
            pending.block_sizes.push_back(n);
            if (n == 0) break;
            for (std::uint8_t i = 0; i < n; ++i) data.push_back(u8());
        }
        pending.indices = lzw_decode(data, &pending);
        gif.images.push_back(pending);
        pending = GifImage{};
    }
    if (p != b.size()) throw std::runtime_error("bytes after the trailer");
    return gif;
}

}  // namespace zembrio::testing
