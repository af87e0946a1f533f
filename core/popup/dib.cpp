#include "core/popup/dib.hpp"

#include <cassert>

namespace zembrio::popup {
namespace {

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::vector<std::uint8_t> clipboard_dib(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    const std::size_t data = (width == 0 || height == 0) ? 0 : row_bytes * height;
    assert(rgba.size() >= data);
    std::vector<std::uint8_t> out(kDibHeaderSize + data, 0);
    put32(out, 0, 40);
    put32(out, 4, width);
    put32(out, 8, height);  // positive: bottom-up rows
    put16(out, 12, 1);
    put16(out, 14, 32);
    put32(out, 16, 0);  // BI_RGB
    put32(out, 20, static_cast<std::uint32_t>(data));
    if (data == 0) return out;
    std::size_t at = kDibHeaderSize;
    for (std::uint32_t r = height; r-- > 0;) {
        const std::uint8_t* src = rgba.data() + std::size_t{r} * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x, src += 4, at += 4) {
            out[at] = src[2];
            out[at + 1] = src[1];
            out[at + 2] = src[0];
            out[at + 3] = src[3];
        }
    }
    return out;
}

}  // namespace zembrio::popup
