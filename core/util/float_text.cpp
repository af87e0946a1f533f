#include "core/util/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zembrio {
namespace {

// Moves the point of the shortest scientific digits: std::to_chars in fixed format
// would print the exact binary expansion of large values instead of the shortest digits.
template <class Float>
std::string plain(Float x, bool keep_point_zero) {
    if (std::isnan(x)) return keep_point_zero ? "nan" : "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    const int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    std::string body;
    if (exp >= 0) {
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            body = digits + std::string(int_len - digits.size(), '0');
            if (keep_point_zero) body += ".0";
        } else {
            body = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    } else {
        body = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out + body;
}

}  // namespace

std::string float_display(float x) { return plain(x, false); }
std::string float_display(double x) { return plain(x, false); }
std::string float_toml(float x) { return plain(x, true); }
std::string float_toml(double x) { return plain(x, true); }

}  // namespace zembrio
