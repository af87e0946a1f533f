#include "core/util/path_text.hpp"

#include <cstdint>

#include "core/util/text.hpp"

namespace zembrio {

namespace {

#ifdef _WIN32
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or gives none when `strict`.
std::optional<std::string> from_utf16(const std::wstring& wide, bool strict) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto u = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i]));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size()) {
            const auto lo = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i + 1]));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        const bool unpaired = u >= 0xD800 && u <= 0xDFFF;
        if (unpaired && strict) return std::nullopt;
        text::append_utf8(out, unpaired ? char32_t{0xFFFD} : u);
    }
    return out;
}
#endif

}  // namespace

std::string path_text(const std::filesystem::path& path) {
#ifndef _WIN32
    return std::string(path.native());
#else
    return *from_utf16(path.native(), false);
#endif
}

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
#ifndef _WIN32
    if (!text::is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
#else
    return from_utf16(path.native(), true);
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    // By hand rather than through the library's converter, which throws on bytes that are
    // not UTF-8.
    std::wstring wide;
    wide.reserve(text.size());
    for (char32_t c : text::decode_utf8_lossy(text)) {
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
    }
    return std::filesystem::path(std::move(wide));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace zembrio
