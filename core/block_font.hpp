// The 5-row block font of the parade's large texts: each inked cell of a glyph is written
// into a grid as 'X' in the text's colour. The font has no lower case; a–z fold to A–Z
// wherever a text is drawn, measured or filtered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace zembrio::block_font {

constexpr std::size_t kGlyphRows = 5;

// Five rows of equal length, top first: 'X' inked, '.' transparent.
struct Glyph {
    std::uint8_t width = 0;
    std::array<std::string_view, kGlyphRows> rows{};
};

// The glyph of a code point (no folding), or none.
std::optional<Glyph> glyph(std::uint32_t code_point);

// The text's characters that have a glyph, a–z upper-cased; every other one is dropped.
std::string filter(std::string_view text);

// The sum of the advances (width + 1) of the characters that have a glyph, so the
// separating column after the last glyph counts too.
std::uint64_t text_width(std::string_view text);

// The top-left cell of the custom message.
struct MessagePlacement {
    std::int64_t row = 0;
    std::int64_t col = 0;
    bool operator==(const MessagePlacement&) const = default;
};

// Where the custom message (already trimmed) goes on a cols × rows grid whose grass band
// starts at grass_row, or none when it does not fit clear of the other texts.
std::optional<MessagePlacement> message_placement(MessagePosition position, std::int64_t grass_row,
                                                  std::uint64_t cols, std::uint64_t rows,
                                                  bool shows_days_counter, std::string_view text);

}  // namespace zembrio::block_font
