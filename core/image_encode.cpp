#include "core/image_encode.hpp"

#include "core/export/gif.hpp"
#include "core/util/format.hpp"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace zembrio::image {
namespace {

// Largest edge a baseline JPEG frame header can state.
constexpr std::uint32_t kJpegMaxEdge = 65535;
// stb computes a BMP's file size in an int: keep header plus rows within it.
constexpr std::uint64_t kBmpMaxBytes = 0x7FFFFFFFull - 54;
// The rate a still GIF is stamped with: the render verbs' frame rate.
constexpr std::uint32_t kStillGifFps = 30;

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::expected<void, std::string> check_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
    if (width == 0 || height == 0) return std::unexpected(format("a {}x{} image has no pixels", width, height));
    if (rgba.size() != std::uint64_t{width} * height * 4) {
        return std::unexpected(
            format("{} bytes of pixels do not make a {}x{} rgba image", rgba.size(), width, height));
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height) {
    if (width > kJpegMaxEdge || height > kJpegMaxEdge)
        return std::unexpected(format("a {}x{} image is too large for jpeg", width, height));
    if (auto ok = check_pixels(rgba, width, height); !ok) return std::unexpected(ok.error());
    std::vector<std::uint8_t> out;
    // Four components: stb reads red, green and blue and skips alpha.
    if (!stbi_write_jpg_to_func(&append, &out, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                                JPEG_QUALITY))
        return std::unexpected(std::string("the jpeg encoder failed"));
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
    const std::uint64_t row = (std::uint64_t{width} * 3 + 3) / 4 * 4;
    if (row * height > kBmpMaxBytes)
        return std::unexpected(format("a {}x{} image is too large for bmp", width, height));
    if (auto ok = check_pixels(rgba, width, height); !ok) return std::unexpected(ok.error());
    // Three components give the plain 24-bit form every reader knows; the pixels are opaque.
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(row * height + 54));
    if (!stbi_write_bmp_to_func(&append, &out, static_cast<int>(width), static_cast<int>(height), 3, rgb.data()))
        return std::unexpected(std::string("the bmp encoder failed"));
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_gif(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
    if (auto ok = check_pixels(rgba, width, height); !ok) return std::unexpected(ok.error());
    Pixmap frame;
    frame.data.assign(rgba.begin(), rgba.end());
    frame.width = width;
    frame.height = height;
    // The rate only sets the frame's delay, which a still picture never waits out.
    auto bytes = gif::encode(std::span<const Pixmap>(&frame, 1), kStillGifFps);
    if (!bytes) return std::unexpected(bytes.error().to_string());
    return std::move(*bytes);
}

}  // namespace zembrio::image
