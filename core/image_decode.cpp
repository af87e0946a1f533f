#include "core/image_decode.hpp"

#include <climits>
#include <cstring>
#include <exception>

// Only the formats the program offers; the others guess too eagerly from content.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb_image.h>

namespace zembrio::image {
namespace {

std::string reason() {
    const char* r = stbi_failure_reason();
    return r != nullptr ? std::string(r) : std::string("unknown decoder failure");
}

}  // namespace

std::expected<Size, std::string> probe(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("picture data too large"));
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) == 0) {
        return std::unexpected(reason());
    }
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<Rgba, std::string> decode_rgba(std::span<const std::uint8_t> bytes,
                                             std::vector<std::uint8_t> into) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("picture data too large"));
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (decoded == nullptr) return std::unexpected(reason());
    Rgba out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    const std::size_t n = std::size_t{out.width} * out.height * 4;
    try {
        into.resize(n);
    } catch (const std::exception& e) {
        stbi_image_free(decoded);
        return std::unexpected(std::string("cannot hold the decoded picture: ") + e.what());
    }
    std::memcpy(into.data(), decoded, n);
    stbi_image_free(decoded);
    out.pixels = std::move(into);
    return out;
}

}  // namespace zembrio::image
