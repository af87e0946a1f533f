#include "core/util/unicode_case.hpp"

#include <algorithm>
#include <array>

#include "core/util/text.hpp"

namespace zembrio::text {
namespace {

struct UpperMapping {
    char32_t from;
    std::array<char32_t, 3> to;  // zero-padded
};

constexpr UpperMapping kUpper[] = {
#include "core/util/unicode_upper_table.inc"
};

}  // namespace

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
