#include "core/toml/error.hpp"

#include <algorithm>
#include <optional>

#include "core/toml/reader.hpp"
#include "core/util/text.hpp"

namespace zembrio::toml {
namespace {

// The most characters of a source line the display quotes, the ellipses included: a longer
// line is cut around the error, so the text stays small wherever it is shown (a one-line
// file of megabytes, a message box that must fit the screen). An escaped control character
// counts as the characters of its escape.
constexpr std::size_t kShownChars = 80;
// How many characters before the error a cut line keeps.
constexpr std::size_t kLeadChars = 40;
constexpr std::string_view kEllipsis = "\u2026";

// One character of the source as the display quotes it: an invalid byte is one character,
// shown as U+FFFD; a control character but tab shows as its escape.
struct Shown {
    char32_t value;
    std::size_t bytes;
    std::size_t width;  // characters shown
};

Shown shown_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >= 0x20 && b < 0x7F) || b == '\t') return {b, 1, 1};
    const auto c = text::utf8_at(s, i);
    const char32_t value = c ? c->value : U'\uFFFD';
    std::string escape;
    return {value, c ? c->length : 1, text::append_shown(escape, value)};
}

// The characters the bytes [i, end) show as.
std::size_t width_of(std::string_view s, std::size_t i, std::size_t end) {
    std::size_t width = 0;
    while (i < end) {
        const Shown c = shown_at(s, i);
        width += c.width;
        i += c.bytes;
    }
    return width;
}

// The byte offset from `i` after the whole characters that show as at most `width`
// characters, at most `end`.
std::size_t advance_width(std::string_view s, std::size_t i, std::size_t width, std::size_t end) {
    while (i < end) {
        const Shown c = shown_at(s, i);
        if (c.width > width) break;
        width -= c.width;
        i += c.bytes;
    }
    return std::min(i, end);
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
            out += "in `" + text::excerpt(joined) + "`\n";
        }
        return out;
    }
    const std::string_view src = *source;
    std::size_t start = std::min(span->start, src.size());
    // Positions are those of the text after a leading byte-order mark.
    const std::size_t text_start =
        src.starts_with(kByteOrderMark) && start >= kByteOrderMark.size() ? kByteOrderMark.size() : 0;
    const std::size_t line_start = [&] {
        const auto nl = src.rfind('\n', start == 0 ? std::string_view::npos : start - 1);
        return (start == 0 || nl == std::string_view::npos) ? text_start : nl + 1;
    }();
    const std::size_t line_end = std::min(src.find('\n', line_start), src.size());
    const std::size_t line = static_cast<std::size_t>(std::count(src.begin(), src.begin() + start, '\n')) + 1;
    const std::size_t column = text::char_count(src.substr(line_start, start - line_start)) + 1;
    // The carriage return of a CRLF line end is no part of the line shown.
    const std::size_t shown_end =
        line_end < src.size() && line_end > line_start && src[line_end - 1] == '\r' ? line_end - 1 : line_end;
    start = std::min(start, shown_end);
    const std::size_t span_end = std::clamp(span->end, start, shown_end);

    const std::size_t before = width_of(src, line_start, start);
    const std::size_t length = before + width_of(src, start, shown_end);
    // The bytes [first, last) of the line are quoted, the error's among them.
    std::size_t first = line_start;
    std::size_t last = shown_end;
    if (length > kShownChars) {
        if (before <= kLeadChars) {
            last = advance_width(src, line_start, kShownChars - 1, shown_end);
        } else if (before - kLeadChars + (kShownChars - 1) >= length) {
            first = advance_width(src, line_start, length - (kShownChars - 1), shown_end);
        } else {
            first = advance_width(src, line_start, before - kLeadChars, shown_end);
            last = advance_width(src, first, kShownChars - 2, shown_end);
        }
    }
    std::string shown = first > line_start ? std::string(kEllipsis) : std::string();
    std::size_t width = first > line_start ? 1 : 0;
    std::optional<std::size_t> caret_from;
    std::optional<std::size_t> caret_to;
    for (std::size_t i = first;;) {
        if (!caret_from && i >= start) caret_from = width;
        if (!caret_to && i >= span_end) caret_to = width;
        if (i >= last) break;
        const Shown c = shown_at(src, i);
        width += text::append_shown(shown, c.value);
        i += c.bytes;
    }
    // The carets end where the quote does.
    const std::size_t caret_at = caret_from.value_or(width);
    const std::size_t carets = std::max<std::size_t>(1, caret_to.value_or(width) - caret_at);
    if (last < shown_end) shown += kEllipsis;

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
