// The built-in monospaced font and its two glyph caches, for one cell size.
//
// Art glyphs are stretched to fill the cell, so ASCII art reads as solid shapes even at
// 2 × 3 pixels; text glyphs keep the font's own aspect on a common baseline. A character
// the font lacks is drawn as '?'. Every bitmap handed out is exactly one cell and holds
// some ink. A Font belongs to one thread (lookups grow its caches); the bitmaps it hands
// out are immutable and may outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace zembrio {

// One cell's coverage, row-major, 0 (no ink) to 255 (full ink).
struct GlyphBitmap {
    std::vector<std::uint8_t> coverage;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using GlyphRef = std::shared_ptr<const GlyphBitmap>;

struct FontError {
    struct InvalidCellSize {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
    };
    struct Parse {
        std::string text;
    };
    struct DegenerateMetrics {};

    std::variant<InvalidCellSize, Parse, DegenerateMetrics> value;

    std::string to_string() const;
};

// The bytes of the font built into the program.
std::span<const unsigned char> embedded_font_bytes();

class Font {
  public:
    static std::expected<Font, FontError> create(std::uint32_t cell_w, std::uint32_t cell_h);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    // The glyph stretched to fill the cell; none for a space or a glyph without ink.
    GlyphRef art_glyph(char32_t ch);
    // The glyph at the font's natural aspect on the baseline; none as above.
    GlyphRef text_glyph(char32_t ch);

    // The same lookups without taking a reference: the bitmap lives as long as this font.
    // The compositor asks once per inked cell of every frame.
    const GlyphBitmap* art_glyph_view(char32_t ch);
    const GlyphBitmap* text_glyph_view(char32_t ch);

    std::uint32_t cell_w() const { return cell_w_; }
    std::uint32_t cell_h() const { return cell_h_; }
    // Whether the character map lists the character (so it is drawn as itself).
    bool supports(char32_t ch) const { return supported_.contains(ch); }
    std::size_t supported_count() const { return supported_.size(); }

  private:
    struct Face;
    enum class Kind { Art, Text };
    struct Cache {
        std::unordered_map<char32_t, GlyphRef> map;
        // ASCII hits skip the hash: most parade cells are ASCII.
        std::array<GlyphRef, 128> ascii;
    };

    Font() = default;
    const GlyphRef* cached(const Cache& cache, char32_t ch) const;
    void store(Cache& cache, char32_t ch, const GlyphRef& glyph);
    const GlyphRef* lookup(Kind kind, char32_t ch);
    GlyphRef rasterise(Kind kind, char32_t target) const;

    std::unique_ptr<Face> face_;
    std::unordered_set<char32_t> supported_;
    Cache art_;
    Cache text_;
    std::uint32_t cell_w_ = 1;
    std::uint32_t cell_h_ = 1;
    float advance_ = 0.0f;
    float ascent_ = 0.0f;
    float height_ = 0.0f;
};

namespace font_detail {

// The (character, glyph) pairs of the Unicode character-map subtables (formats 4 and 12) in
// their stored order, without glyph 0 and without a pair whose glyph is already listed.
std::vector<std::pair<char32_t, std::uint32_t>> unicode_cmap_pairs(std::span<const unsigned char> font);

}  // namespace font_detail

}  // namespace zembrio
