// The clipboard's device-independent bitmap of a frame: a 40-byte BITMAPINFOHEADER, then
// the rows bottom-up as blue, green, red, alpha. Pure; the shot worker hands it to the
// clipboard.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembrio::popup {

inline constexpr std::size_t kDibHeaderSize = 40;

// `rgba` holds width × height × 4 bytes, rows from the top. A zero side gives the header alone.
std::vector<std::uint8_t> clipboard_dib(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace zembrio::popup
