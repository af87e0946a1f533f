#include "core/toml/error.hpp"

#include <algorithm>

#include "core/toml/reader.hpp"
#include "core/util/text.hpp"

namespace zembrio::toml {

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
    const std::size_t column = text::char_count(src.substr(line_start, start - line_start)) + 1;

    std::string_view line_text = src.substr(line_start, line_end - line_start);
    std::string shown(line_text);
    if (!text::is_valid_utf8(line_text)) shown = text::encode_utf8(text::decode_utf8_lossy(line_text));

    const std::string number = std::to_string(line);
    const std::string gutter(number.size() + 1, ' ');
    const std::size_t span_end = std::max(span->end, start);
    const std::size_t carets =
        std::max<std::size_t>(1, std::min(span_end, line_end) - std::min(start, line_end));

    std::string out = format("TOML parse error at line {}, column {}\n", line, column);
    out += gutter + "|\n";
    out += number + " | " + shown + "\n";
    out += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
    out += message + "\n";
    return out;
}

}  // namespace zembrio::toml
