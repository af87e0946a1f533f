// A small "{}" formatter for the fixed English message templates (g++ 12 has no
// <format>). Placeholders: "{}" (display form), "{:?}" (quoted debug form of texts
// and characters), "{:.N}" (fixed decimals), "{:0W}" / "{:W}" (zero- or space-padded
// width). "{{" and "}}" are literal braces.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/util/float_text.hpp"
#include "core/util/text.hpp"

namespace zembrio {

struct FormatSpec {
    bool debug = false;
    int precision = -1;
    int width = 0;
    bool zero_pad = false;
};

namespace detail {

void pad(std::string& out, std::string piece, const FormatSpec& spec);
void format_fixed(std::string& out, double x, const FormatSpec& spec);
FormatSpec parse_spec(std::string_view spec);

}  // namespace detail

// Overloads of format_arg render one argument; types of other modules add their own
// (found by argument-dependent lookup).
inline void format_arg(std::string& out, std::string_view s, const FormatSpec& spec) {
    detail::pad(out, spec.debug ? text::quoted(s) : std::string(s), spec);
}
inline void format_arg(std::string& out, const std::string& s, const FormatSpec& spec) {
    format_arg(out, std::string_view(s), spec);
}
inline void format_arg(std::string& out, const char* s, const FormatSpec& spec) {
    format_arg(out, std::string_view(s), spec);
}
inline void format_arg(std::string& out, char32_t c, const FormatSpec& spec) {
    std::string piece;
    if (spec.debug) {
        piece = text::quoted_char(c);
    } else {
        text::append_utf8(piece, c);
    }
    detail::pad(out, std::move(piece), spec);
}
inline void format_arg(std::string& out, char c, const FormatSpec& spec) {
    format_arg(out, static_cast<char32_t>(static_cast<unsigned char>(c)), spec);
}
inline void format_arg(std::string& out, bool b, const FormatSpec& spec) {
    detail::pad(out, b ? "true" : "false", spec);
}
template <std::integral Int>
requires(!std::same_as<Int, bool> && !std::same_as<Int, char> &&
         !std::same_as<Int, char32_t>) void format_arg(std::string& out, Int v, const FormatSpec& spec) {
    detail::pad(out, std::to_string(v), spec);
}
inline void format_arg(std::string& out, __int128 v, const FormatSpec& spec) {
    const bool neg = v < 0;
    unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    detail::pad(out, neg ? "-" + digits : digits, spec);
}
inline void format_arg(std::string& out, unsigned __int128 v, const FormatSpec& spec) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    detail::pad(out, digits, spec);
}
template <std::floating_point Float>
void format_arg(std::string& out, Float x, const FormatSpec& spec) {
    if (spec.precision >= 0) {
        detail::format_fixed(out, static_cast<double>(x), spec);
    } else {
        detail::pad(out, float_display(x), spec);
    }
}

namespace detail {

inline void format_next(std::string& out, std::string_view& pattern) {
    // No arguments left: copy the rest, unescaping doubled braces.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        out += pattern[i];
        if ((pattern[i] == '{' || pattern[i] == '}') && i + 1 < pattern.size() &&
            pattern[i + 1] == pattern[i])
            ++i;
    }
    pattern = {};
}

template <class Arg, class... Rest>
void format_next(std::string& out, std::string_view& pattern, const Arg& arg, const Rest&... rest) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        if (c == '{') {
            const auto close = pattern.find('}', i);
            std::string_view spec = pattern.substr(i + 1, close - i - 1);
            if (!spec.empty() && spec.front() == ':') spec.remove_prefix(1);
            format_arg(out, arg, parse_spec(spec));
            pattern.remove_prefix(close + 1);
            format_next(out, pattern, rest...);
            return;
        }
        out += c;
        ++i;
    }
    pattern = {};
}

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    detail::format_next(out, pattern, args...);
    return out;
}

}  // namespace zembrio
