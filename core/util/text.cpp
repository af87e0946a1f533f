#include "core/util/text.hpp"

#include <cstdint>
#include <utility>

namespace zembrio::text {
namespace {

// Decodes one code point at s[i]; advances i. Returns none on an invalid sequence
// (i then advances by one byte).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    const auto c = utf8_at(s, i);
    if (!c) {
        ++i;
        return std::nullopt;
    }
    i += c->length;
    return c->value;
}

bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == ' ') return true;
    if (is_white_space(c)) return false;  // separators other than the space
    switch (c) {
        case 0xAD:
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0x200E:
        case 0x200F:
        case 0x2060:
        case 0x2061:
        case 0x2062:
        case 0x2063:
        case 0x2064:
        case 0xFEFF:
        case 0xFFF9:
        case 0xFFFA:
        case 0xFFFB:
            return false;
        default:
            break;
    }
    if (c >= 0x202A && c <= 0x202E) return false;  // bidi embedding controls
    if (c >= 0x2066 && c <= 0x206F) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    if ((c & 0xFFFE) == 0xFFFE) return false;      // noncharacters
    return true;
}

void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\0':
            out += "\\0";
            return;
        default:
            break;
    }
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (!is_printable(c)) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string digits;
        for (char32_t v = c;; v >>= 4) {
            digits.insert(digits.begin(), hex[v & 0xF]);
            if (v < 16) break;
        }
        out += "\\u{" + digits + "}";
        return;
    }
    append_utf8(out, c);
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        auto cp = next_code_point(s, j);
        if (!cp || !is_white_space(*cp)) break;
        i = j;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    // Walk forward remembering where the last non-space character ended.
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        auto cp = next_code_point(s, i);
        if (!cp || !is_white_space(*cp)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::optional<Utf8Char> utf8_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return Utf8Char{b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || !is_scalar_value(cp)) return std::nullopt;
    return Utf8Char{cp, len};
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (!next_code_point(s, i)) return false;
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto cp = next_code_point(s, i);
        if (!cp) return std::nullopt;
        out.push_back(*cp);
    }
    return out;
}

std::u32string decode_utf8_lossy(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) out.push_back(next_code_point(s, i).value_or(U'\uFFFD'));
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;  // ASCII, most of every text: no decoding
            continue;
        }
        next_code_point(s, i);
    }
    return n;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char32_t c : decode_utf8_lossy(s)) append_escaped(out, c, '"');
    out += '"';
    return out;
}

namespace {

// The first kExcerptChars characters of the text; whether any are left out.
std::pair<std::string_view, bool> excerpt_of(std::string_view s) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < kExcerptChars && i < s.size(); ++n) next_code_point(s, i);
    return {s.substr(0, i), i < s.size()};
}

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

std::size_t append_shown(std::string& out, char32_t c) {
    if (!is_control(c) || c == '\t') {
        append_utf8(out, c);
        return 1;
    }
    const std::size_t size = out.size();
    append_escaped(out, c, '\0');
    return out.size() - size;  // an escape is ASCII
}

std::string excerpt(std::string_view s) {
    const auto [kept, cut] = excerpt_of(s);
    std::string out;
    for (char32_t c : decode_utf8_lossy(kept)) append_shown(out, c);
    if (cut) out += kEllipsis;
    return out;
}

std::string quoted_excerpt(std::string_view s) {
    const auto [kept, cut] = excerpt_of(s);
    std::string out = quoted(kept);
    if (cut) out.insert(out.size() - 1, kEllipsis);
    return out;
}

std::string quoted_char(char32_t c) {
    std::string out = "'";
    append_escaped(out, c, '\'');
    out += '\'';
    return out;
}

}  // namespace zembrio::text
