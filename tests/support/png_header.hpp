// The size a PNG file declares, read straight from its signature and IHDR chunk: enough to
// check a written picture's dimensions where no image library is at hand (under wine).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrio::testing {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PngSize&) const = default;
};

inline std::optional<PngSize> png_size(std::string_view bytes) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.substr(0, 8) != signature || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return PngSize{be32(16), be32(20)};
}

}  // namespace zembrio::testing
