#include "core/util/unicode_case.hpp"

#include "core/util/text.hpp"

namespace zembrio::text {
namespace {

struct Range {
    char32_t first;  // the first upper-case letter
    char32_t last;   // the last character of the range
    // 0: alternating pairs (upper at `first`, lower right after); otherwise the distance
    // from each upper-case letter to its lower-case one.
    char32_t offset;
};

// Upper-case letters and their lower-case forms, by block.
constexpr Range RANGES[] = {
    {0x0041, 0x005A, 0x20},  {0x00C0, 0x00D6, 0x20},  {0x00D8, 0x00DE, 0x20},  {0x0100, 0x012F, 0},
    {0x0132, 0x0137, 0},     {0x0139, 0x0148, 0},     {0x014A, 0x0177, 0},     {0x0179, 0x017E, 0},
    {0x0388, 0x038A, 0x25},  {0x038E, 0x038F, 0x3F},  {0x0391, 0x03A1, 0x20},  {0x03A3, 0x03AB, 0x20},
    {0x0400, 0x040F, 0x50},  {0x0410, 0x042F, 0x20},  {0x0460, 0x0481, 0},     {0x048A, 0x04BF, 0},
    {0x04D0, 0x052F, 0},     {0x0531, 0x0556, 0x30},  {0x1E00, 0x1E95, 0},     {0x1EA0, 0x1EFF, 0},
    {0xFF21, 0xFF3A, 0x20},
};

// Single pairs outside the ranges: (upper, lower).
constexpr std::pair<char32_t, char32_t> PAIRS[] = {
    {0x0178, 0x00FF}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x1E9E, 0x00DF}, {0x039C, 0x00B5}, {0x0049, 0x0131},
    {0x0053, 0x017F}, {0x03A3, 0x03C2},
};

char32_t lower_of(char32_t c) {
    for (const Range& r : RANGES) {
        if (c < r.first || c > r.last) continue;
        if (r.offset != 0) return c + r.offset;
        return ((c - r.first) % 2 == 0) ? c + 1 : c;
    }
    // Only the first four pairs lower-case; the others (µ, ı, ſ and ς) are lower-case
    // letters whose upper case belongs to another letter.
    for (std::size_t i = 0; i < 4; ++i) {
        if (PAIRS[i].first == c) return PAIRS[i].second;
    }
    return c;
}

char32_t upper_of(char32_t c) {
    for (const Range& r : RANGES) {
        if (r.offset != 0) {
            if (c >= r.first + r.offset && c <= r.last + r.offset) return c - r.offset;
        } else if (c > r.first && c <= r.last && (c - r.first) % 2 == 1) {
            return c - 1;
        }
    }
    for (const auto& [upper, lower] : PAIRS) {
        if (lower == c) return upper;
    }
    return c;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
    const auto decoded = decode_utf8(s);
    if (!decoded) return std::string(s);
    std::string out;
    for (char32_t c : *decoded) {
        if (c == 0x0130) {
            out += "i\xcc\x87";
            continue;
        }
        append_utf8(out, lower_of(c));
    }
    return out;
}

std::string unicode_upper(std::string_view s) {
    const auto decoded = decode_utf8(s);
    if (!decoded) return std::string(s);
    std::string out;
    for (char32_t c : *decoded) {
        if (c == 0x00DF) {
            out += "SS";
            continue;
        }
        append_utf8(out, upper_of(c));
    }
    return out;
}

}  // namespace zembrio::text
