// The picture formats besides PNG that picture files can be written in: baseline JPEG and
// 24-bit BMP over stb_image_write, and a one-frame GIF through the exports' GIF writer. The
// encoders keep no state and take no options from outside, so the same pixels always give the
// same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zembrio::image {

// The JPEG quality every picture is written with: above 90, where stb keeps the colour at full
// resolution (parade cells are two pixels wide, too narrow for halved chroma).
inline constexpr int JPEG_QUALITY = 95;

// The whole file of a width × height picture given as rows of RGBA bytes from the top. The
// alpha channel is dropped: both formats are written opaque. Fails with the encoder's text on
// a size the format cannot hold or data of the wrong length.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height);
std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height);
// One frame with the animation's palette and dithering; the pixels are opaque.
std::expected<std::vector<std::uint8_t>, std::string> encode_gif(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height);

}  // namespace zembrio::image
