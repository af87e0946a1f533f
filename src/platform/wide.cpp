#include "src/platform/wide.hpp"

#include "core/util/text.hpp"

namespace zembrio::platform {
namespace {

bool is_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_code_unit_or_pair(std::string& out, std::wstring_view w, std::size_t& i, bool& unpaired) {
    const auto c = static_cast<char32_t>(static_cast<std::uint16_t>(w[i]));
    if (is_high(w[i]) && i + 1 < w.size() && is_low(w[i + 1])) {
        const auto lo = static_cast<char32_t>(static_cast<std::uint16_t>(w[i + 1]));
        text::append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        return;
    }
    if (is_high(w[i]) || is_low(w[i])) {
        unpaired = true;
        // The generalized UTF-8 form of a lone surrogate.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text::append_utf8(out, c);
    }
    ++i;
}

}  // namespace

std::string wide_to_wtf8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    bool unpaired = false;
    for (std::size_t i = 0; i < w.size();) append_code_unit_or_pair(out, w, i, unpaired);
    return out;
}

std::optional<std::string> wide_to_utf8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    bool unpaired = false;
    for (std::size_t i = 0; i < w.size();) append_code_unit_or_pair(out, w, i, unpaired);
    if (unpaired) return std::nullopt;
    return out;
}

std::string wide_to_utf8_lossy(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size();) {
        bool unpaired = false;
        const std::size_t before = out.size();
        append_code_unit_or_pair(out, w, i, unpaired);
        if (unpaired) {
            out.resize(before);
            text::append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

std::wstring wtf8_to_wide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((b0 & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3F);
            len = 4;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return out;
}

std::wstring utf8_to_wide(std::string_view s) { return wtf8_to_wide(s); }

}  // namespace zembrio::platform
