#include "core/util/unicode_case.hpp"

#include <algorithm>
#include <array>
#include <utility>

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

// Single upper-case letters outside the ranges: (upper, lower).
constexpr std::pair<char32_t, char32_t> PAIRS[] = {
    {0x0178, 0x00FF}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x1E9E, 0x00DF},
};

char32_t lower_of(char32_t c) {
    for (const Range& r : RANGES) {
        if (c < r.first || c > r.last) continue;
        if (r.offset != 0) return c + r.offset;
        return ((c - r.first) % 2 == 0) ? c + 1 : c;
    }
    for (const auto& [upper, lower] : PAIRS) {
        if (upper == c) return lower;
    }
    return c;
}

struct UpperMapping {
    char32_t from;
    std::array<char32_t, 3> to;  // zero-padded
};

constexpr UpperMapping kUpper[] = {
#include "core/util/unicode_upper_table.inc"
};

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

void append_upper(std::u32string& out, char32_t c) {
    const auto* it = std::lower_bound(std::begin(kUpper), std::end(kUpper), c,
                                      [](const UpperMapping& m, char32_t v) { return m.from < v; });
    if (it == std::end(kUpper) || it->from != c) {
        out.push_back(c);
        return;
    }
    for (char32_t u : it->to)
        if (u != 0) out.push_back(u);
}

std::string to_upper(std::string_view s) {
    std::u32string upper;
    upper.reserve(s.size());
    for (char32_t c : decode_utf8_lossy(s)) append_upper(upper, c);
    return encode_utf8(upper);
}

}  // namespace zembrio::text
