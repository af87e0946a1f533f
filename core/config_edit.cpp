#include "core/config_edit.hpp"

#include <charconv>

#include "core/toml/reader.hpp"
#include "core/toml/writer.hpp"
#include "core/util/float_text.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::config_edit {
namespace {

struct Line {
    std::size_t start;
    std::string_view raw;  // with its line break
};

// Cut after every line feed; no empty line after a final line feed.
std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back({pos, text.substr(pos, end - pos)});
        pos = end;
    }
    return out;
}

std::string_view without_break(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string_view header_text(std::string_view line) { return strip_comment(text::trim(line)); }

std::string unquote(std::string_view s) {
    if (s.size() > 1 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// The key of a key line, or none.
std::optional<std::string> line_key(std::string_view line) {
    const std::string_view t = text::trim(line);
    if (t.empty() || t.front() == '#' || is_header_line(line)) return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return unquote(text::trim(t.substr(0, eq)));
}

struct Selector {
    std::optional<std::uint64_t> index;
    std::string key;
};

Selector read_selector(std::string_view s) {
    if (s.starts_with('#')) {
        const std::size_t dot = s.find('.');
        if (dot != std::string_view::npos) {
            std::string_view num = s.substr(1, dot - 1);
            if (num.starts_with('+')) num.remove_prefix(1);
            std::uint64_t n = 0;
            const auto res = std::from_chars(num.data(), num.data() + num.size(), n);
            if (!num.empty() && res.ec == std::errc{} && res.ptr == num.data() + num.size())
                return {n, std::string(s.substr(dot + 1))};
        }
    }
    return {std::nullopt, std::string(s)};
}

struct Section {
    enum class Kind { Top, Table, Array } kind = Kind::Top;
    std::optional<std::string> name;
    std::uint64_t run = 0;
};

// The section a header line opens, given the one before it.
Section next_section(std::string_view line, const Section& previous) {
    if (auto name = array_header_name(line)) {
        Section s{Section::Kind::Array, name, 0};
        if (previous.kind == Section::Kind::Array && previous.name == name) s.run = previous.run + 1;
        return s;
    }
    return {Section::Kind::Table, table_header_name(line), 0};
}

bool blank(std::string_view line) { return text::trim(line).empty(); }

// The offset just after the last non-blank line among lines [from, to), or none.
std::optional<std::size_t> after_last_non_blank(const std::vector<Line>& lines, std::size_t from,
                                                std::size_t to) {
    for (std::size_t i = to; i > from; --i) {
        if (!blank(lines[i - 1].raw)) return lines[i - 1].start + lines[i - 1].raw.size();
    }
    return std::nullopt;
}

struct Placed {
    std::string text;
    std::size_t at;  // where the literal starts
};

std::optional<Placed> splice_placed(std::string_view text, std::string_view table, std::string_view selector,
                                    std::string_view literal) {
    const auto span = find_value_span(text, table, selector);
    if (!span) return std::nullopt;
    std::string out(text.substr(0, span->start));
    out += ' ';
    const std::size_t at = out.size();
    out += literal;
    out += text.substr(span->end);
    return Placed{std::move(out), at};
}

std::optional<Placed> set_key_placed(std::string_view text, std::string_view table, std::string_view selector,
                                     std::string_view literal) {
    if (auto spliced = splice_placed(text, table, selector, literal)) return spliced;
    const std::string line = key_line(selector, literal);
    const std::size_t literal_in_line = line.size() - literal.size();
    const auto insert = [&](std::size_t p) {
        std::string out = insert_block_at(text, p, line);
        const std::size_t lead = (p != 0 && text[p - 1] != '\n') ? detect_line_ending(text).size() : 0;
        return Placed{std::move(out), p + lead + literal_in_line};
    };
    const auto lines = lines_of(text);
    if (table.empty()) {
        std::size_t first_header = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (is_header_line(lines[i].raw)) {
                first_header = i;
                break;
            }
        }
        return insert(after_last_non_blank(lines, 0, first_header).value_or(0));
    }
    if (const auto span = find_table_span(text, table)) {
        std::size_t from = 0;
        std::size_t to = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].start < span->start) from = i + 1;
            if (lines[i].start < span->end) to = i + 1;
        }
        return insert(after_last_non_blank(lines, from, to).value_or(span->start));
    }
    if (top_level_has_key(text, table)) return std::nullopt;
    const std::string_view le = detect_line_ending(text);
    const std::string block =
        render_table_block(table, std::pair{std::string(selector), std::string(literal)}, le);
    std::string out = append_block(text, block);
    const std::size_t at = out.size() - le.size() - literal.size();
    return Placed{std::move(out), at};
}

// The removal of a key's lines; none when the section is a top-level key.
std::optional<std::string> remove_key(std::string_view text, std::string_view table,
                                      std::string_view selector) {
    const auto span = find_value_span(text, table, selector);
    if (!span) {
        if (top_level_has_key(text, table)) return std::nullopt;
        return std::string(text);
    }
    const std::size_t nl_before = text.rfind('\n', span->start == 0 ? 0 : span->start - 1);
    const std::size_t from =
        (nl_before == std::string_view::npos || nl_before >= span->start) ? 0 : nl_before + 1;
    const std::size_t nl_after = text.find('\n', span->end);
    const std::size_t to = nl_after == std::string_view::npos ? text.size() : nl_after + 1;
    return replace_range(text, from, to, "");
}

// --- checks with the TOML reader -------------------------------------------------

// Finds the node that starts and ends exactly at `want`; `path` gets the table keys on
// the way ("[]" for an array element).
bool node_at(const toml::Node& node, toml::Span want, std::vector<std::string>& path) {
    if (node.is(toml::Kind::Table)) {
        for (const auto& [key, entry] : node.as_table().entries) {
            path.push_back(key);
            if (entry.value.span == want || node_at(entry.value, want, path)) return true;
            path.pop_back();
        }
    } else if (node.is(toml::Kind::Array)) {
        for (const auto& element : node.as_array().elements) {
            path.push_back("[]");
            if (element.span == want || node_at(element, want, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

// The literal at `at` reads back as the value of the selector's key in the table.
bool holds_literal(std::string_view text, std::string_view table, std::string_view selector, std::size_t at,
                   std::string_view literal) {
    const auto doc = toml::parse(text);
    if (!doc) return false;
    std::vector<std::string> path;
    if (!node_at(doc->root(), toml::Span{at, at + literal.size()}, path)) return false;
    const Selector sel = read_selector(selector);
    std::vector<std::string> want;
    if (!table.empty()) want.emplace_back(table);
    if (sel.index) want.emplace_back("[]");
    want.push_back(sel.key);
    // A table name with dots is one header name here, several keys to the reader.
    std::string got_joined, want_joined;
    for (const auto& p : path) got_joined += p + "\x1f";
    for (const auto& p : want) want_joined += p + "\x1f";
    if (got_joined == want_joined) return true;
    std::string dotted;
    if (!table.empty()) {
        for (char c : table) dotted += c == '.' ? '\x1f' : c;
        dotted += '\x1f';
    }
    if (sel.index) dotted += "[]\x1f";
    dotted += sel.key + "\x1f";
    return got_joined == dotted;
}

// The key is gone from a plain table (or the top level).
bool key_absent(std::string_view text, std::string_view table, std::string_view key) {
    const auto doc = toml::parse(text);
    if (!doc) return false;
    const toml::Node* node = &doc->root();
    if (!table.empty()) {
        node = node->find(table);
        if (!node) return true;
        if (!node->is(toml::Kind::Table)) return false;
    }
    return node->find(key) == nullptr;
}

std::string float64_literal(float x) { return float_toml(static_cast<double>(x)); }

// A selector that says "this key in an element of the array" to holds_literal; which
// element is pinned by the literal's place.
std::string array_selector_text(std::string_view key) { return format("#0.{}", key); }

}  // namespace

std::string_view detect_line_ending(std::string_view text) {
    std::size_t lf = 0;
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lf;
        if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
    return lf < 2 * crlf ? "\r\n" : "\n";
}

std::string_view strip_comment(std::string_view line) {
    bool in_string = false;
    std::size_t cut = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '#') {
            cut = i;
            break;
        }
    }
    return text::trim_end(line.substr(0, cut));
}

bool is_header_line(std::string_view line) {
    const std::string_view t = header_text(line);
    if (t.starts_with('[') && !t.starts_with("[[")) return true;
    return t.size() >= 2 && t.starts_with("[[") && t.ends_with("]]");
}

std::optional<std::string> table_header_name(std::string_view line) {
    const std::string_view t = header_text(line);
    if (t.size() < 2 || !t.starts_with('[') || !t.ends_with(']') || t.starts_with("[[")) return std::nullopt;
    return unquote(text::trim(t.substr(1, t.size() - 2)));
}

std::optional<std::string> array_header_name(std::string_view line) {
    const std::string_view t = header_text(line);
    if (t.size() < 4 || !t.starts_with("[[") || !t.ends_with("]]")) return std::nullopt;
    return unquote(text::trim(t.substr(2, t.size() - 4)));
}

std::int32_t bracket_depth(std::string_view s) {
    std::int32_t depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote == '"') {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quote = 0;
            }
        } else if (quote == '\'') {
            if (c == '\'') quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            break;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return depth;
}

bool top_level_has_key(std::string_view text, std::string_view name) {
    for (const Line& line : lines_of(text)) {
        if (is_header_line(line.raw)) return false;
        if (line_key(line.raw) == name) return true;
    }
    return false;
}

std::optional<TextSpan> find_table_span(std::string_view text, std::string_view table) {
    std::optional<std::size_t> start;
    for (const Line& line : lines_of(text)) {
        if (!is_header_line(line.raw)) continue;
        if (start) return TextSpan{*start, line.start};
        if (table_header_name(line.raw) == table) start = line.start;
    }
    if (start) return TextSpan{*start, text.size()};
    return std::nullopt;
}

std::optional<TextSpan> find_value_span(std::string_view text, std::string_view table,
                                        std::string_view selector) {
    const Selector sel = read_selector(selector);
    const auto lines = lines_of(text);
    Section section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (is_header_line(line.raw)) {
            section = next_section(line.raw, section);
            continue;
        }
        bool candidate = false;
        switch (section.kind) {
            case Section::Kind::Top:
                candidate = table.empty() && !sel.index;
                break;
            case Section::Kind::Table:
                candidate = section.name == table && !sel.index;
                break;
            case Section::Kind::Array:
                candidate = section.name == table && (!sel.index || *sel.index == section.run);
                break;
        }
        if (!candidate || line_key(line.raw) != sel.key) continue;
        const std::size_t eq = line.raw.find('=');
        const std::size_t start = line.start + eq + 1;
        const std::string_view rest = line.raw.substr(eq + 1);
        std::int32_t depth = bracket_depth(rest);
        if (depth == 0) return TextSpan{start, start + strip_comment(without_break(rest)).size()};
        std::optional<std::size_t> last_end;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            depth += bracket_depth(lines[j].raw);
            last_end = lines[j].start + without_break(lines[j].raw).size();
            if (depth <= 0) return TextSpan{start, *last_end};
        }
        return TextSpan{start, last_end.value_or(text.size())};
    }
    return std::nullopt;
}

std::string key_line(std::string_view key, std::string_view literal) {
    return format("{} = {}", key, literal);
}

std::string replace_range(std::string_view text, std::size_t start, std::size_t end,
                          std::string_view replacement) {
    std::string out(text.substr(0, start));
    out += replacement;
    out += text.substr(end);
    return out;
}

std::string insert_block_at(std::string_view text, std::size_t p, std::string_view block) {
    const std::string_view le = detect_line_ending(text);
    std::string out(text.substr(0, p));
    if (p != 0 && text[p - 1] != '\n') out += le;
    out += block;
    out += le;
    out += text.substr(p);
    return out;
}

std::string append_block(std::string_view text, std::string_view block) {
    if (text.empty()) return std::string(block);
    const std::string_view le = detect_line_ending(text);
    std::string out(text);
    if (!text.ends_with('\n')) out += le;
    out += le;
    out += block;
    return out;
}

std::optional<std::string> splice_value(std::string_view text, std::string_view table,
                                        std::string_view selector, std::string_view literal) {
    auto placed = splice_placed(text, table, selector, literal);
    if (!placed) return std::nullopt;
    return std::move(placed->text);
}

std::optional<std::string> set_key(std::string_view text, std::string_view table, std::string_view selector,
                                   std::string_view literal) {
    auto placed = set_key_placed(text, table, selector, literal);
    if (!placed) return std::nullopt;
    return std::move(placed->text);
}

std::optional<std::string> apply_table_edits(std::string_view text, std::string_view table,
                                             const std::vector<KeyEdit>& edits) {
    std::string current(text);
    for (const KeyEdit& edit : edits) {
        auto next = edit.value ? set_key(current, table, edit.key, *edit.value)
                               : remove_key(current, table, edit.key);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

std::optional<std::string> checked_splice_value(std::string_view text, std::string_view table,
                                                std::string_view selector, std::string_view literal) {
    auto placed = splice_placed(text, table, selector, literal);
    if (!placed || !holds_literal(placed->text, table, selector, placed->at, literal)) return std::nullopt;
    return std::move(placed->text);
}

std::optional<std::string> checked_table_edits(std::string_view text, std::string_view table,
                                               const std::vector<KeyEdit>& edits) {
    std::string current(text);
    for (const KeyEdit& edit : edits) {
        if (edit.value) {
            auto placed = set_key_placed(current, table, edit.key, *edit.value);
            if (!placed || !holds_literal(placed->text, table, edit.key, placed->at, *edit.value))
                return std::nullopt;
            current = std::move(placed->text);
        } else {
            auto next = remove_key(current, table, edit.key);
            if (!next || !key_absent(*next, table, edit.key)) return std::nullopt;
            current = std::move(*next);
        }
    }
    return current;
}

namespace {

// The replacement and the offset at which the block starts in the result.
std::optional<Placed> replace_array_tables_placed(std::string_view text, std::string_view name,
                                                  std::string_view block) {
    if (top_level_has_key(text, name)) return std::nullopt;
    std::optional<std::size_t> start;
    for (const Line& line : lines_of(text)) {
        if (!is_header_line(line.raw)) continue;
        const bool same = array_header_name(line.raw) == name;
        if (!start) {
            if (same) start = line.start;
        } else if (!same) {
            return Placed{replace_range(text, *start, line.start, block), *start};
        }
    }
    if (start) return Placed{replace_range(text, *start, text.size(), block), *start};
    std::string out = append_block(text, block);
    const std::size_t at = out.size() - block.size();
    return Placed{std::move(out), at};
}

}  // namespace

std::optional<std::string> replace_array_tables(std::string_view text, std::string_view name,
                                                std::string_view block) {
    auto placed = replace_array_tables_placed(text, name, block);
    if (!placed) return std::nullopt;
    return std::move(placed->text);
}

std::optional<std::string> checked_replace_array_tables(std::string_view text, std::string_view name,
                                                        const std::vector<KeyValues>& entries) {
    const std::string_view le = detect_line_ending(text);
    const std::string block = render_array_tables(name, entries, le);
    auto placed = replace_array_tables_placed(text, name, block);
    if (!placed) return std::nullopt;
    // Walk the block as rendered: every literal must read back as its key in a [[name]] table.
    std::size_t offset = placed->at;
    for (const auto& entry : entries) {
        offset += name.size() + 4 + le.size();
        for (const auto& [key, literal] : entry) {
            if (!literal) continue;
            const std::string line = key_line(key, *literal);
            const std::size_t at = offset + line.size() - literal->size();
            if (!holds_literal(placed->text, name, array_selector_text(key), at, *literal))
                return std::nullopt;
            offset += line.size() + le.size();
        }
    }
    return std::move(placed->text);
}

std::string render_table_block(std::string_view table,
                               const std::optional<std::pair<std::string, std::string>>& pair,
                               std::string_view le) {
    std::string out = format("[{}]{}", table, le);
    if (pair) out += key_line(pair->first, pair->second) + std::string(le);
    return out;
}

std::string render_assignments_block(const KeyValues& pairs, std::string_view le) {
    std::string out = format("[assignments]{}", le);
    for (const auto& [key, literal] : pairs)
        if (literal) out += key_line(key, *literal) + std::string(le);
    return out;
}

std::string render_array_table_block(std::string_view name, const KeyValues& pairs, std::string_view le) {
    std::string out = format("[[{}]]{}", name, le);
    for (const auto& [key, literal] : pairs)
        if (literal) out += key_line(key, *literal) + std::string(le);
    return out;
}

std::string render_array_tables(std::string_view name, const std::vector<KeyValues>& entries,
                                std::string_view le) {
    std::string out;
    for (const auto& entry : entries) out += render_array_table_block(name, entry, le);
    return out;
}

KeyValues personality_entries(const PersonalityConfig& p) {
    KeyValues out{
        {"slot", toml::string_literal(p.slot)},
        {"bob", float64_literal(p.bob)},
        {"gait_speed", float64_literal(p.gait_speed)},
        {"phase_offset", format("{}", p.phase_offset)},
        {"hop", float64_literal(p.hop)},
    };
    if (p.color) out.emplace_back("color", format("[{}, {}, {}]", p.color->r, p.color->g, p.color->b));
    return out;
}

std::optional<std::string> rewrite_assignments_table(std::string_view text,
                                                     const AssignmentsConfig& assignments) {
    if (top_level_has_key(text, "assignments")) return std::nullopt;
    KeyValues pairs;
    for (const auto& entry : assignments.entries()) {
        pairs.emplace_back(std::string(entry.key),
                           entry.name ? std::optional(toml::string_literal(*entry.name)) : std::nullopt);
    }
    const std::string block = render_assignments_block(pairs, detect_line_ending(text));
    if (const auto span = find_table_span(text, "assignments"))
        return replace_range(text, span->start, span->end, block);
    return append_block(text, block);
}

bool assignments_match(std::string_view text, const AssignmentsConfig& assignments) {
    const auto config = Config::from_toml_text(text);
    return config && config->assignments == assignments;
}

namespace {

std::optional<std::string> look_edits(std::string_view text, const Config& c, bool checked) {
    const std::vector<std::pair<std::string_view, std::vector<KeyEdit>>> tables = {
        {"sky",
         {{"enabled", c.sky.enabled ? "true" : "false"},
          {"time_of_day", float64_literal(c.sky.time_of_day)}}},
        {"weather",
         {{"mode", toml::string_literal(name(c.weather.mode))},
          {"intensity", float64_literal(c.weather.intensity)},
          {"seed", format("{}", c.weather.seed)}}},
        {"message",
         {{"text", toml::string_literal(c.message.text)},
          {"position", toml::string_literal(name(c.message.position))},
          {"fade_seconds", float64_literal(c.message.fade_seconds)}}},
        {"grass",
         {{"tile", c.grass.tile ? std::optional(toml::string_literal(*c.grass.tile)) : std::nullopt}}},
    };
    std::string current(text);
    for (const auto& [table, edits] : tables) {
        auto next =
            checked ? checked_table_edits(current, table, edits) : apply_table_edits(current, table, edits);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

}  // namespace

std::optional<std::string> apply_look(std::string_view text, const Config& config) {
    return look_edits(text, config, false);
}

std::optional<std::string> checked_apply_look(std::string_view text, const Config& config) {
    return look_edits(text, config, true);
}

}  // namespace zembrio::config_edit
