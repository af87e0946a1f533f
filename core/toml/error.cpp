#include "core/toml/error.hpp"

#include <algorithm>

#include "core/toml/reader.hpp"
#include "core/util/text.hpp"

namespace zembrio::toml {
namespace {

// The most characters of a source line the display quotes, the ellipses included: a longer
// line is cut around the error, so the text stays small wherever it is shown (a one-line
// file of megabytes, a message box that must fit the screen).
constexpr std::size_t kShownChars = 80;
// How many characters before the error a cut line keeps.
constexpr std::size_t kLeadChars = 40;
constexpr std::string_view kEllipsis = "\u2026";

// The byte offset `n` characters on from `i`, counting characters as char_count does
// (an invalid byte is one), at most `end`.
std::size_t advance_chars(std::string_view s, std::size_t i, std::size_t n, std::size_t end) {
    for (; n > 0 && i < end; --n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto c = text::utf8_at(s, i);
        i += c ? c->length : 1;
    }
    return std::min(i, end);
}

// The bytes as UTF-8 text, an invalid byte shown as U+FFFD (one character for one, as counted).
std::string shown_text(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    return text::encode_utf8(text::decode_utf8_lossy(bytes));
}

}  // namespace

std::string Error::display() const {
    if (!source || !span) {
        std::string out = message + "\n";
        if (!key_path.empty()) {
            std::string joined;
            for (const auto& k : key_path) {
                if (!joined.empty()) joined += '.';
                joined += k;
            }
            out += "in `" + joined + "`\n";
        }
        return out;
    }
    const std::string_view src = *source;
    const std::size_t start = std::min(span->start, src.size());
    // Positions are those of the text after a leading byte-order mark.
    const std::size_t text_start =
        src.starts_with(kByteOrderMark) && start >= kByteOrderMark.size() ? kByteOrderMark.size() : 0;
    const std::size_t line_start = [&] {
        const auto nl = src.rfind('\n', start == 0 ? std::string_view::npos : start - 1);
        return (start == 0 || nl == std::string_view::npos) ? text_start : nl + 1;
    }();
    const std::size_t line_end = std::min(src.find('\n', line_start), src.size());
    const std::size_t line = static_cast<std::size_t>(std::count(src.begin(), src.begin() + start, '\n')) + 1;
    const std::size_t before = text::char_count(src.substr(line_start, start - line_start));
    const std::size_t column = before + 1;
    const std::size_t length = before + text::char_count(src.substr(start, line_end - start));

    const std::size_t span_end = std::max(span->end, start);
    std::size_t carets = std::max<std::size_t>(1, std::min(span_end, line_end) - std::min(start, line_end));

    // The characters [first, last) of the line are quoted, the error's among them.
    std::size_t first = 0;
    std::size_t last = length;
    if (length > kShownChars) {
        if (before <= kLeadChars) {
            last = kShownChars - 1;
        } else if (before - kLeadChars + (kShownChars - 1) >= length) {
            first = length - (kShownChars - 1);
        } else {
            first = before - kLeadChars;
            last = first + kShownChars - 2;
        }
        // The carets end where the quote does.
        carets = std::min(carets, std::max<std::size_t>(1, last - before));
    }
    const std::size_t first_byte = advance_chars(src, line_start, first, line_end);
    const std::size_t last_byte = advance_chars(src, first_byte, last - first, line_end);
    std::string shown = first > 0 ? std::string(kEllipsis) : std::string();
    shown += shown_text(src.substr(first_byte, last_byte - first_byte));
    if (last < length) shown += kEllipsis;
    const std::size_t caret_at = (first > 0 ? 1 : 0) + (before - first);

    const std::string number = std::to_string(line);
    const std::string gutter(number.size() + 1, ' ');
    std::string out = format("TOML parse error at line {}, column {}\n", line, column);
    out += gutter + "|\n";
    out += number + " | " + shown + "\n";
    out += gutter + "|" + std::string(caret_at + 1, ' ') + std::string(carets, '^') + "\n";
    out += message + "\n";
    return out;
}

}  // namespace zembrio::toml
