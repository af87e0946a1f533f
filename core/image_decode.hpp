// The picture decoder used by the backdrop and balloon conversions: PNG, JPEG, GIF (the
// first frame) and BMP, recognised from their content, decoded to 8-bit RGBA.
// No shared state; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zembrio::image {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows from the top
};

// The picture's size from its header alone, or the decoder's message.
std::expected<Size, std::string> probe(std::span<const std::uint8_t> bytes);

// The whole picture as RGBA (a picture without alpha is opaque), or the decoder's message.
// `into` is reused for the pixels, so a caller can reserve it up front.
std::expected<Rgba, std::string> decode_rgba(std::span<const std::uint8_t> bytes,
                                             std::vector<std::uint8_t> into = {});

}  // namespace zembrio::image
