/*
 * Turns characters into coverage bitmaps of one fixed cell size, drawn by stb_truetype from the
 * font built into the program. Font::create opens a copy of the font, takes the metrics that later
 * scaling divides by, and collects the supported characters from its own walk over the font's cmap
 * table. A request then goes through lookup, which answers from one cache per kind, puts '?' in
 * place of an unsupported character, and calls rasterise on a miss. Lookups write to the caches
 * without a lock, so threads must not share a Font unguarded.
 */
#include "core/font.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/text.hpp"

// stb_truetype trusts its input; only the font built into the program is ever parsed.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

namespace zembrio::assets {
// The explicit extern matters: a const at namespace scope is otherwise private to its own source
// file. The size is a separate symbol because an array of unknown length has no sizeof.
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
}  // namespace zembrio::assets

namespace zembrio {

std::span<const unsigned char> embedded_font_bytes() {
    return {assets::dejavu_sans_mono, assets::dejavu_sans_mono_size};
}

// std::visit needs an overload for every alternative, so a new error kind does not compile until
// it has a message here.
std::string FontError::to_string() const {
    struct Visitor {
        std::string operator()(const InvalidCellSize& e) const {
            return format("invalid cell size {}x{}: dimensions must be nonzero", e.w, e.h);
        }
        std::string operator()(const Parse& e) const {
            return format("failed to parse embedded font: {}", e.text);
        }
        std::string operator()(const DegenerateMetrics&) const { return "font has degenerate metrics"; }
    };
    return std::visit(Visitor{}, value);
}

namespace font_detail {
namespace {

// Big-endian reads that give none past the end of the data.
struct Reader {
    std::span<const unsigned char> data;

    // Subtracts only after the first test, so neither side can wrap for a huge offset. With 10
    // bytes, at = 8 and n = 4, the 2 bytes left are too few.
    bool has(std::size_t at, std::size_t n) const { return at <= data.size() && n <= data.size() - at; }
    // Zero past the end looks like a stored zero, so callers test with has where the difference
    // matters.
    std::uint32_t u16(std::size_t at) const {
        return has(at, 2) ? (std::uint32_t{data[at]} << 8) | data[at + 1] : 0;
    }
    std::uint32_t u32(std::size_t at) const { return has(at, 4) ? (u16(at) << 16) | u16(at + 2) : 0; }
};

// Platform 0 is Unicode; platform 3 is Windows, with encoding 1 for the basic plane and 10 for all
// of Unicode. Other subtables may use character codes of their own.
bool is_unicode_subtable(std::uint32_t platform, std::uint32_t encoding) {
    return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

// Format 4 keeps its segments in four parallel arrays, with two padding bytes after the first.
// With three segments and at = 100 they start at 114, 122, 128 and 134.
template <class Emit>
void walk_format4(const Reader& r, std::size_t at, Emit&& emit) {
    const std::size_t seg_count = r.u16(at + 6) / 2;
    const std::size_t ends = at + 14;
    const std::size_t starts = ends + seg_count * 2 + 2;
    const std::size_t deltas = starts + seg_count * 2;
    const std::size_t range_offsets = deltas + seg_count * 2;
    // The range offsets come last, so if they fit in the data, the three arrays before them do
    // too.
    if (!r.has(at, 14) || !r.has(range_offsets, seg_count * 2)) return;
    for (std::size_t s = 0; s < seg_count; ++s) {
        const std::uint32_t end = r.u16(ends + s * 2);
        const std::uint32_t start = r.u16(starts + s * 2);
        const std::uint32_t delta = r.u16(deltas + s * 2);
        const std::size_t offset_at = range_offsets + s * 2;
        const std::uint32_t range_offset = r.u16(offset_at);
        // The 32-bit counter can step past 0xFFFF and end the loop, where a 16-bit one would wrap
        // to 0.
        for (std::uint32_t c = start; c <= end && c <= 0xFFFF; ++c) {
            std::uint32_t glyph;
            if (range_offset == 0) {
                // The delta is added modulo 65536, which lets it act as a negative number: 0x41 +
                // 0xFFE3 gives glyph 0x24.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts bytes from its own entry, not from the table. An entry
                // at 200 holding 4 puts the segment's third character at 200 + 4 + 2 * 2 = 208.
                const std::size_t glyph_at = offset_at + range_offset + 2 * (c - start);
                if (!r.has(glyph_at, 2)) break;
                glyph = r.u16(glyph_at);
                // Glyph 0 means missing and must stay 0; adding the delta would turn it into some
                // real glyph.
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            emit(c, glyph);
        }
    }
}

template <class Emit>
void walk_format12(const Reader& r, std::size_t at, Emit&& emit) {
    const std::size_t groups = r.u32(at + 12);
    // Dividing the remaining space by the 12-byte group size avoids a product that could overflow,
    // and has runs first so the subtraction cannot wrap.
    if (!r.has(at, 16) || groups > (r.data.size() - at - 16) / 12) return;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t group_at = at + 16 + g * 12;
        const std::uint32_t first = r.u32(group_at);
        // The cap at the last code point bounds the work and also lets the loop end: with last =
        // 0xFFFFFFFF, c <= last would always hold.
        const std::uint32_t last = std::min<std::uint32_t>(r.u32(group_at + 4), 0x10FFFF);
        const std::uint32_t glyph0 = r.u32(group_at + 8);
        for (std::uint32_t c = first; c <= last; ++c) emit(c, glyph0 + (c - first));
    }
}

}  // namespace

// Gives one pair per glyph, with the first character that reaches it in table order; a later
// character mapped to the same glyph adds no pair. Damaged or absent tables give fewer pairs or
// none, not an error.
std::vector<std::pair<char32_t, std::uint32_t>> unicode_cmap_pairs(std::span<const unsigned char> font) {
    const Reader r{font};
    std::vector<std::pair<char32_t, std::uint32_t>> pairs;
    // The table directory: find 'cmap'.
    const std::size_t tables = r.u16(4);
    std::size_t cmap = 0;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t rec = 12 + t * 16;
        if (!r.has(rec, 16)) return pairs;
        if (r.u32(rec) == 0x636D6170u) cmap = r.u32(rec + 8);  // "cmap"
    }
    if (cmap == 0 || !r.has(cmap, 4)) return pairs;

    std::unordered_set<std::uint32_t> glyphs_seen;
    auto emit = [&](std::uint32_t c, std::uint32_t glyph) {
        if (glyph == 0 || !text::is_scalar_value(static_cast<char32_t>(c))) return;
        if (!glyphs_seen.insert(glyph).second) return;
        pairs.emplace_back(static_cast<char32_t>(c), glyph);
    };
    const std::size_t subtables = r.u16(cmap + 2);
    for (std::size_t i = 0; i < subtables; ++i) {
        const std::size_t rec = cmap + 4 + i * 8;
        if (!r.has(rec, 8)) break;
        if (!is_unicode_subtable(r.u16(rec), r.u16(rec + 2))) continue;
        const std::size_t at = cmap + r.u32(rec + 4);
        if (!r.has(at, 2)) continue;
        switch (r.u16(at)) {
            case 4:
                walk_format4(r, at, emit);
                break;
            case 12:
                walk_format12(r, at, emit);
                break;
            default:
                break;
        }
    }
    return pairs;
}

}  // namespace font_detail

// stbtt_fontinfo keeps a pointer into the bytes, so both live together and the vector must not
// change after stbtt_InitFont.
struct Font::Face {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
};

// Defaulted here, where Face is complete, because deleting it through its unique_ptr needs the
// full type.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::expected<Font, FontError> Font::create(std::uint32_t cell_w, std::uint32_t cell_h) {
    if (cell_w == 0 || cell_h == 0)
        return std::unexpected(FontError{FontError::InvalidCellSize{cell_w, cell_h}});

    Font font;
    font.cell_w_ = cell_w;
    font.cell_h_ = cell_h;
    font.face_ = std::make_unique<Face>();
    const auto bytes = embedded_font_bytes();
    font.face_->bytes.assign(bytes.begin(), bytes.end());
    const unsigned char* data = font.face_->bytes.data();
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || stbtt_InitFont(&font.face_->info, data, offset) == 0) {
        return std::unexpected(FontError{FontError::Parse{"the font tables could not be read"}});
    }

    int ascent = 0;
    int descent = 0;
    stbtt_GetFontVMetrics(&font.face_->info, &ascent, &descent, nullptr);
    int advance = 0;
    stbtt_GetCodepointHMetrics(&font.face_->info, 'M', &advance, nullptr);
    font.ascent_ = static_cast<float>(ascent);
    // The descent is negative, so subtracting it adds: ascent 800 and descent -200 give a height
    // of 1000.
    font.height_ = static_cast<float>(ascent) - static_cast<float>(descent);
    font.advance_ = static_cast<float>(advance);
    // Both values are divisors in rasterise. The negated comparisons also reject NaN.
    if (!std::isfinite(font.height_) || !(font.height_ > 0.0f) || !(font.advance_ > 0.0f)) {
        return std::unexpected(FontError{FontError::DegenerateMetrics{}});
    }

    for (const auto& [ch, glyph] : font_detail::unicode_cmap_pairs(font.face_->bytes)) {
        (void)glyph;
        font.supported_.insert(ch);
    }
    return font;
}

const GlyphRef* Font::cached(const Cache& cache, char32_t ch) const {
    if (ch < 128) return cache.ascii[ch] ? &cache.ascii[ch] : nullptr;
    const auto it = cache.map.find(ch);
    return it == cache.map.end() ? nullptr : &it->second;
}

void Font::store(Cache& cache, char32_t ch, const GlyphRef& glyph) {
    if (ch < 128) {
        cache.ascii[ch] = glyph;
    } else {
        cache.map[ch] = glyph;
    }
}

// Null means there is nothing to draw: a space, a glyph without ink, or an unsupported character
// in a font without '?'.
const GlyphRef* Font::lookup(Kind kind, char32_t ch) {
    if (ch == U' ') return nullptr;
    Cache& cache = kind == Kind::Art ? art_ : text_;
    if (const GlyphRef* hit = cached(cache, ch)) return hit;

    char32_t target = ch;
    if (!supported_.contains(ch)) {
        if (supported_.empty() || !supported_.contains(U'?')) return nullptr;
        target = U'?';
    }
    if (target != ch) {
        if (const GlyphRef* hit = cached(cache, target)) {
            // Copies the reference, not the bitmap, so all characters shown as '?' share one
            // bitmap per kind.
            const GlyphRef shared = *hit;
            store(cache, ch, shared);
            return cached(cache, ch);
        }
    }
    GlyphRef glyph = rasterise(kind, target);
    if (!glyph) return nullptr;  // no ink: not cached, so the next lookup tries again
    store(cache, target, glyph);
    if (target != ch) store(cache, ch, glyph);
    return cached(cache, ch);
}

// Chooses a scale in font units, where y points up, renders the glyph into a tight box in pixels,
// where y points down, and copies that box into a cell-sized bitmap.
GlyphRef Font::rasterise(Kind kind, char32_t target) const {
    const stbtt_fontinfo& info = face_->info;
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(target));
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    if (stbtt_GetGlyphBox(&info, glyph, &x_min, &y_min, &x_max, &y_max) == 0) return nullptr;
    const float gw = static_cast<float>(x_max - x_min);
    const float gh = static_cast<float>(y_max - y_min);

    const float cw = static_cast<float>(cell_w_);
    const float ch = static_cast<float>(cell_h_);
    float kx;
    float ky;
    enum class Place { Baseline, Centred, Foot };
    Place place = Place::Baseline;
    if (kind == Kind::Art) {
        if (!(gw > 0.0f) || !(gh > 0.0f)) return nullptr;
        const float descent = ascent_ - height_;
        // Narrow glyphs are widened up to twice and wide ones never shrunk: with advance 1200, a
        // width of 800 gives 1.5 and a width of 300 gives 2, not 4.
        const float sx = std::clamp(advance_ / gw, 1.0f, 2.0f);
        const float sy0 = std::clamp(height_ / gh, 1.0f, 1.6f);
        float sy = sy0;
        const float fy_min = static_cast<float>(y_min);
        const float fy_max = static_cast<float>(y_max);
        if (y_min < 0 && std::fabs(descent - fy_min) < 1.0f) {
            // A glyph down to the descent is stretched freely. One that also rises above the
            // baseline ('|') is centred so it fills the cell; one wholly below it (the low
            // lines: '_', U+0332, U+0333, U+2017) stays at the foot of the cell, where it
            // belongs: centred, '_' would read as '-'.
            place = y_max > 0 ? Place::Centred : Place::Foot;
        } else {
            // Limits the stretch so the top stays within the ascent: with ascent 800 and a top at
            // 700, 1.6 drops to about 1.14. Below the baseline both values are negative, so their
            // quotient is positive.
            if (y_max > 0) sy = std::min(sy, ascent_ / fy_max);
            if (y_min < 0) sy = std::min(sy, descent / fy_min);
        }
        kx = sx * cw / advance_;
        ky = sy * ch / height_;
    } else {
        kx = cw / advance_;
        ky = ch / height_;
    }

    int left = 0, top = 0, right = 0, bottom = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, kx, ky, 0.0f, 0.0f, &left, &top, &right, &bottom);
    const int bw = right - left;
    const int bh = bottom - top;
    if (bw <= 0 || bh <= 0) return nullptr;

    // Centres the ink and ignores the font's side bearing. The result is negative for a box wider
    // than the cell, which the copy loop clips.
    const std::int32_t ox = round_to<std::int32_t>(cw * 0.5f - static_cast<float>(bw) * 0.5f);
    std::int32_t oy;
    switch (place) {
        case Place::Centred:
            oy = round_to<std::int32_t>(ch * 0.5f - static_cast<float>(bh) * 0.5f);
            break;
        case Place::Foot:
            // The box's bottom row on the cell's bottom row.
            oy = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{cell_h_} - bh, INT32_MIN, INT32_MAX));
            break;
        case Place::Baseline:
        default:
            // The baseline lies at the ascent's share of the cell, and top is negative above it:
            // 800 / 1000 of 20 rows is 16, and top = -12 starts the box at row 4.
            oy = kind == Kind::Art ? round_to<std::int32_t>(ascent_ * ch / height_ + static_cast<float>(top))
                                   : round_to<std::int32_t>(ch * ascent_ / height_ + static_cast<float>(top));
            break;
    }

    std::vector<unsigned char> box(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
    stbtt_MakeGlyphBitmapSubpixel(&info, box.data(), bw, bh, bw, kx, ky, 0.0f, 0.0f, glyph);

    auto bitmap = std::make_shared<GlyphBitmap>();
    bitmap->width = cell_w_;
    bitmap->height = cell_h_;
    bitmap->coverage.assign(static_cast<std::size_t>(cell_w_) * cell_h_, 0);
    bool inked = false;
    for (int j = 0; j < bh; ++j) {
        const std::int64_t y = std::int64_t{oy} + j;
        if (y < 0 || y >= std::int64_t{cell_h_}) continue;
        for (int i = 0; i < bw; ++i) {
            const std::int64_t x = std::int64_t{ox} + i;
            if (x < 0 || x >= std::int64_t{cell_w_}) continue;
            const std::uint8_t c = box[static_cast<std::size_t>(j) * static_cast<std::size_t>(bw) + i];
            std::uint8_t& px =
                bitmap->coverage[static_cast<std::size_t>(y) * cell_w_ + static_cast<std::size_t>(x)];
            px = std::max(px, c);
            inked = inked || c != 0;
        }
    }
    // Ink can vanish through clipping or at tiny sizes; null then spares callers from blending an
    // empty cell.
    if (!inked) return nullptr;
    return bitmap;
}

GlyphRef Font::art_glyph(char32_t ch) {
    const GlyphRef* g = lookup(Kind::Art, ch);
    return g ? *g : nullptr;
}

GlyphRef Font::text_glyph(char32_t ch) {
    const GlyphRef* g = lookup(Kind::Text, ch);
    return g ? *g : nullptr;
}

// Hands out a plain pointer without touching the reference count. The cache owns the bitmap, so
// the pointer must not outlive this Font; art_glyph gives a reference that may.
const GlyphBitmap* Font::art_glyph_view(char32_t ch) {
    const GlyphRef* g = lookup(Kind::Art, ch);
    return g ? g->get() : nullptr;
}

const GlyphBitmap* Font::text_glyph_view(char32_t ch) {
    const GlyphRef* g = lookup(Kind::Text, ch);
    return g ? g->get() : nullptr;
}

}  // namespace zembrio
