#include "core/util/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zembrio::detail {

void pad(std::string& out, std::string piece, const FormatSpec& spec) {
    const auto len = static_cast<int>(text::char_count(piece));
    if (len < spec.width) {
        const auto fill = static_cast<std::size_t>(spec.width - len);
        if (spec.zero_pad) {
            const bool neg = !piece.empty() && piece.front() == '-';
            piece.insert(neg ? 1 : 0, fill, '0');
        } else {
            piece.insert(0, fill, ' ');
        }
    }
    out += piece;
}

void format_fixed(std::string& out, double x, const FormatSpec& spec) {
    if (std::isnan(x)) return pad(out, "NaN", spec);
    if (std::isinf(x)) return pad(out, x < 0 ? "-inf" : "inf", spec);
    // A double has at most 309 integer digits; the sign, the point and the fraction come on top.
    std::string buf(312 + static_cast<std::size_t>(std::max(spec.precision, 0)), '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                                   spec.precision);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    pad(out, buf, spec);
}

FormatSpec parse_spec(std::string_view spec) {
    FormatSpec out;
    if (spec == "?") {
        out.debug = true;
        return out;
    }
    if (!spec.empty() && spec.front() == '.') {
        std::from_chars(spec.data() + 1, spec.data() + spec.size(), out.precision);
        return out;
    }
    if (!spec.empty() && spec.front() == '0') {
        out.zero_pad = true;
        spec.remove_prefix(1);
    }
    std::from_chars(spec.data(), spec.data() + spec.size(), out.width);
    return out;
}

}  // namespace zembrio::detail
