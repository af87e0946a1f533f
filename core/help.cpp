#include "core/help.hpp"

#include <algorithm>
#include <limits>

#include "core/block_font.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "core/util/unicode_case.hpp"

namespace zembrio {
namespace {

constexpr Rgb kRuleColour{96, 96, 96};
constexpr Rgb kFooterColour{200, 200, 200};
constexpr std::string_view kFooterHint = "ESC CLOSE - WHEEL OR PGUP PGDN SCROLLS";

std::string_view drop_leading_hashes(std::string_view s) {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return s;
}

std::u32string cut(const std::u32string& s, std::size_t from, std::size_t n) { return s.substr(from, n); }

void clear_grid(Grid& grid) {
    std::fill(grid.chars.begin(), grid.chars.end(), U' ');
    std::fill(grid.colors.begin(), grid.colors.end(), Rgb::white());
}

void fill_row(Grid& grid, std::uint64_t row, char32_t ch, Rgb colour) {
    if (row >= grid.rows) return;
    for (std::uint64_t c = 0; c < grid.cols; ++c) {
        grid.chars[row * grid.cols + c] = ch;
        grid.colors[row * grid.cols + c] = colour;
    }
}

}  // namespace

Rgb help_line_colour(HelpLineKind kind) {
    switch (kind) {
        case HelpLineKind::Heading:
            return {255, 255, 255};
        case HelpLineKind::Text:
            return {188, 188, 188};
        case HelpLineKind::Code:
            return {150, 200, 150};
        case HelpLineKind::Rule:
            return kRuleColour;
    }
    return Rgb::white();
}

namespace help {

std::string strip_marks(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (c != '*' && c != '[' && c != ']' && c != '`') out.push_back(c);
    return out;
}

std::vector<HelpLine> parse_lines(std::string_view text) {
    std::vector<HelpLine> out;
    bool in_code = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(nl + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        const std::string_view lead_trimmed = text::trim_start(line);
        if (lead_trimmed.starts_with("```")) {
            in_code = !in_code;
            continue;
        }
        if (in_code) {
            out.push_back({std::string(line), HelpLineKind::Code});
        } else if (lead_trimmed.starts_with('#')) {
            std::string_view title = text::trim_start(lead_trimmed.substr(1));
            title = text::trim_start(drop_leading_hashes(title));
            out.push_back({text::to_upper(strip_marks(title)), HelpLineKind::Heading});
            out.push_back({std::string(), HelpLineKind::Rule});
        } else {
            const std::string stripped = strip_marks(line);
            out.push_back({std::string(text::trim_end(stripped)), HelpLineKind::Text});
        }
    }
    return out;
}

std::vector<std::string> wrap_line(std::string_view text, std::uint64_t width) {
    width = std::max<std::uint64_t>(width, 1);
    const std::u32string chars = text::decode_utf8_lossy(text);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < chars.size(); at += width) pieces.push_back(text::encode_utf8(cut(chars, at, width)));
    return pieces;
}

void wrap_lines_iter(const HelpLine& line, std::uint64_t width, std::vector<HelpLine>& out) {
    width = std::max<std::uint64_t>(width, 1);
    const HelpLineKind kind = line.kind;
    if (kind == HelpLineKind::Rule) {
        out.push_back(line);
        return;
    }
    if (kind == HelpLineKind::Code) {
        if (text::char_count(line.text) > width) {
            for (auto& piece : wrap_line(line.text, width)) out.push_back({std::move(piece), kind});
        } else {
            out.push_back(line);
        }
        return;
    }
    const std::u32string chars = text::decode_utf8_lossy(line.text);
    std::vector<std::u32string> words;
    for (std::size_t i = 0; i < chars.size();) {
        if (text::is_white_space(chars[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < chars.size() && !text::is_white_space(chars[end])) ++end;
        words.push_back(chars.substr(i, end - i));
        i = end;
    }
    if (words.empty()) {
        out.push_back({std::string(), kind});
        return;
    }
    std::u32string current;
    auto emit = [&](const std::u32string& s) { out.push_back({text::encode_utf8(s), kind}); };
    for (const auto& word : words) {
        if (word.size() > width) {
            if (!current.empty()) emit(current);
            std::size_t at = 0;
            for (; word.size() - at > width; at += width) emit(cut(word, at, width));
            current = cut(word, at, width);
        } else if (current.empty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= width) {
            current += U' ';
            current += word;
        } else {
            emit(current);
            current = word;
        }
    }
    if (!current.empty()) emit(current);
}

std::vector<HelpLine> wrap_lines(const std::vector<HelpLine>& lines, std::uint64_t width) {
    std::vector<HelpLine> out;
    out.reserve(lines.size());
    for (const auto& line : lines) wrap_lines_iter(line, width, out);
    return out;
}

void render_footer(Grid& grid, const HelpDoc& doc) {
    clear_grid(grid);
    if (grid.rows < 8) return;
    fill_row(grid, grid.rows - 7, U'-', kRuleColour);
    const std::uint64_t count = doc.lines.size();
    const std::string position = format("LINE {}/{}", std::min(doc.scroll, count) + 1, count);
    const std::uint64_t position_width = block_font::text_width(position);
    const std::int64_t row = static_cast<std::int64_t>(grid.rows) - 5;
    if (block_font::text_width(kFooterHint) + position_width + 5 < grid.cols)
        grid.draw_block_text(1, row, kFooterHint, kFooterColour);
    const std::int64_t col =
        static_cast<std::int64_t>(grid.cols) - 1 - static_cast<std::int64_t>(position_width);
    grid.draw_block_text(col, row, position, kFooterColour);
}

}  // namespace help

HelpDoc HelpDoc::create(std::string_view text, std::uint64_t width) {
    HelpDoc doc;
    doc.width = std::max<std::uint64_t>(width, 1);
    doc.lines = help::wrap_lines(help::parse_lines(text), doc.width);
    doc.scroll = 0;
    return doc;
}

void HelpDoc::resize(std::string_view text, std::uint64_t new_width, std::uint64_t visible_rows) {
    new_width = std::max<std::uint64_t>(new_width, 1);
    if (new_width != width) {
        lines = help::wrap_lines(help::parse_lines(text), new_width);
        width = new_width;
    }
    const std::uint64_t rows = std::max<std::uint64_t>(visible_rows, 1);
    const std::uint64_t count = lines.size();
    scroll = std::min(scroll, count > rows ? count - rows : 0);
}

void HelpDoc::scroll_pages(std::int32_t pages, std::uint64_t page_rows) {
    const std::uint64_t page = std::max<std::uint64_t>(page_rows, 1);
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    const auto per_page = static_cast<std::int64_t>(std::min<std::uint64_t>(page, kMax));
    const std::int64_t step = std::clamp(static_cast<std::int64_t>(pages) * per_page, kMin, kMax);
    const std::uint64_t count = lines.size();
    if (step >= 0) {
        scroll = std::min(scroll + static_cast<std::uint64_t>(step), count > page ? count - page : 0);
    } else {
        const auto back = static_cast<std::uint64_t>(-step);
        scroll = scroll > back ? scroll - back : 0;
    }
}

void HelpDoc::render(Grid& grid, std::uint64_t rows) const {
    clear_grid(grid);
    const std::uint64_t count = lines.size();
    const std::uint64_t first = std::min(scroll, count);
    const std::uint64_t end = std::min(count, first + std::min(rows, count - first));
    for (std::uint64_t k = 0; first + k < end && k < grid.rows; ++k) {
        const HelpLine& line = lines[first + k];
        const Rgb colour = help_line_colour(line.kind);
        if (line.kind == HelpLineKind::Rule) {
            fill_row(grid, k, U'-', colour);
            continue;
        }
        const std::u32string chars = text::decode_utf8_lossy(line.text);
        for (std::uint64_t c = 0; c < chars.size() && c < grid.cols; ++c) {
            if (chars[c] == U' ') continue;
            grid.chars[k * grid.cols + c] = chars[c];
            grid.colors[k * grid.cols + c] = colour;
        }
    }
}

}  // namespace zembrio
