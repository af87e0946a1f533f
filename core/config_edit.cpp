#include "core/config_edit.hpp"

#include <charconv>
#include <map>

#include "core/toml/reader.hpp"
#include "core/toml/writer.hpp"
#include "core/util/float_text.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::config_edit {
namespace {

// The string a scan stands in: single-line strings end with their line, multi-line
// ones run on into the next lines.
enum class Quote : std::uint8_t { None, Basic, Literal, MultiBasic, MultiLiteral };

struct Scan {
    Quote quote = Quote::None;  // at the end of the piece
    std::int32_t depth = 0;     // brackets outside strings and comments
    std::size_t first_eq = std::string_view::npos;
    std::size_t comment = std::string_view::npos;  // the '#' that starts a comment
    bool multi = false;                            // a multi-line string delimiter was met
};

// Scans one line (or the rest of one) from the string state it starts in: basic strings
// with their escapes, literal strings, both multi-line kinds, comments and brackets.
Scan scan_line(std::string_view s, Quote quote) {
    Scan out;
    const auto at = [&](std::size_t i, std::string_view delim) { return s.substr(i).starts_with(delim); };
    // A closing delimiter may have up to two quotes of the string's own before it.
    const auto close = [&](std::size_t& i, char q) {
        i += 2;
        for (int extra = 0; extra < 2 && i + 1 < s.size() && s[i + 1] == q; ++extra) ++i;
        quote = Quote::None;
        out.multi = true;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (quote) {
            case Quote::Basic:
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    quote = Quote::None;
                }
                break;
            case Quote::Literal:
                if (c == '\'') quote = Quote::None;
                break;
            case Quote::MultiBasic:
                if (c == '\\') {
                    ++i;
                } else if (at(i, "\"\"\"")) {
                    close(i, '"');
                }
                break;
            case Quote::MultiLiteral:
                if (at(i, "'''")) close(i, '\'');
                break;
            case Quote::None:
                if (c == '#') {
                    out.comment = i;
                    return out;
                }
                if (c == '"' || c == '\'') {
                    const bool multi = at(i, c == '"' ? "\"\"\"" : "'''");
                    if (multi) {
                        i += 2;
                        out.multi = true;
                    }
                    quote = c == '"' ? (multi ? Quote::MultiBasic : Quote::Basic)
                                     : (multi ? Quote::MultiLiteral : Quote::Literal);
                } else if (c == '[' || c == '{') {
                    ++out.depth;
                } else if (c == ']' || c == '}') {
                    --out.depth;
                } else if (c == '=' && out.first_eq == std::string_view::npos) {
                    out.first_eq = i;
                }
                break;
        }
    }
    out.quote = (quote == Quote::Basic || quote == Quote::Literal) ? Quote::None : quote;
    return out;
}

struct Line {
    std::size_t start;
    std::string_view raw;    // with its line break
    bool in_string = false;  // starts inside a multi-line string: neither header nor key
};

// Cut after every line feed; no empty line after a final line feed.
std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> out;
    std::size_t pos = 0;
    Quote quote = Quote::None;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back({pos, text.substr(pos, end - pos), quote != Quote::None});
        quote = scan_line(out.back().raw, quote).quote;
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

bool is_header(const Line& line) { return !line.in_string && is_header_line(line.raw); }

// The offset in the line of a key line's '=' (the first outside a quoted key); none for
// any other line.
std::optional<std::size_t> key_eq(const Line& line) {
    if (line.in_string) return std::nullopt;
    const std::string_view t = text::trim(line.raw);
    if (t.empty() || t.front() == '#' || is_header_line(line.raw)) return std::nullopt;
    const std::size_t eq = scan_line(line.raw, Quote::None).first_eq;
    if (eq == std::string_view::npos) return std::nullopt;
    return eq;
}

// The key of a key line, or none.
std::optional<std::string> line_key(const Line& line) {
    const auto eq = key_eq(line);
    if (!eq) return std::nullopt;
    return unquote(text::trim(line.raw.substr(0, *eq)));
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
    std::uint64_t index = 0;  // of an array table: its element in the array
};

// The [[name]] tables met so far, by name.
using ArrayCounts = std::map<std::string, std::uint64_t, std::less<>>;

// The section a header line opens. An array table is numbered by its place among all the
// [[name]] tables above it, whatever stands between them, as the reader numbers the
// array's elements and the repair pass its entries.
Section next_section(std::string_view line, ArrayCounts& arrays) {
    if (auto name = array_header_name(line)) return {Section::Kind::Array, name, arrays[*name]++};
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

// The value span of the key line lines[i].
TextSpan value_span_at(std::string_view whole, const std::vector<Line>& lines, std::size_t i) {
    const Line& line = lines[i];
    const std::size_t eq = *key_eq(line);
    const std::size_t start = line.start + eq + 1;
    const std::string_view rest = line.raw.substr(eq + 1);
    const Scan first = scan_line(rest, Quote::None);
    std::int32_t depth = first.depth;
    Quote quote = first.quote;
    if (depth == 0 && quote == Quote::None) {
        const std::string_view value = without_break(rest);
        // A multi-line string closed on its own line may hold quotes and '#' that
        // the plain comment rule would cut at.
        if (!first.multi) return TextSpan{start, start + strip_comment(value).size()};
        return TextSpan{start, start + text::trim_end(value.substr(0, first.comment)).size()};
    }
    std::optional<std::size_t> last_end;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const Scan next = scan_line(lines[j].raw, quote);
        depth += next.depth;
        quote = next.quote;
        last_end = lines[j].start + without_break(lines[j].raw).size();
        if (depth <= 0 && quote == Quote::None) return TextSpan{start, *last_end};
    }
    return TextSpan{start, last_end.value_or(whole.size())};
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
            if (is_header(lines[i])) {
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
// the way ("[]" for an array element) and `elements` the index of each such element.
bool node_at(const toml::Node& node, toml::Span want, std::vector<std::string>& path,
             std::vector<std::size_t>& elements) {
    if (node.is(toml::Kind::Table)) {
        for (const auto& [key, entry] : node.as_table().entries) {
            path.push_back(key);
            if (entry.value.span == want || node_at(entry.value, want, path, elements)) return true;
            path.pop_back();
        }
    } else if (node.is(toml::Kind::Array)) {
        const auto& all = node.as_array().elements;
        for (std::size_t i = 0; i < all.size(); ++i) {
            path.push_back("[]");
            elements.push_back(i);
            if (all[i].span == want || node_at(all[i], want, path, elements)) return true;
            elements.pop_back();
            path.pop_back();
        }
    }
    return false;
}

// Whether a node's path (its keys joined, each followed by '\x1f') names the
// selector's key in the table. A table name with dots is one header name here, several
// keys to the reader.
bool path_names(std::string_view got, std::string_view table, std::string_view selector) {
    const Selector sel = read_selector(selector);
    std::string want;
    if (!table.empty()) want += std::string(table) + "\x1f";
    if (sel.index) want += "[]\x1f";
    want += sel.key + "\x1f";
    if (got == want) return true;
    std::string dotted;
    if (!table.empty()) {
        for (char c : table) dotted += c == '.' ? '\x1f' : c;
        dotted += '\x1f';
    }
    if (sel.index) dotted += "[]\x1f";
    dotted += sel.key + "\x1f";
    return got == dotted;
}

std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += p + "\x1f";
    return out;
}

// The literal at `at` reads back as the value of the selector's key in the table, and
// for an indexed selector in the array's element of that index.
bool holds_literal(std::string_view text, std::string_view table, std::string_view selector, std::size_t at,
                   std::string_view literal) {
    const auto doc = toml::parse(text);
    if (!doc) return false;
    std::vector<std::string> path;
    std::vector<std::size_t> elements;
    if (!node_at(doc->root(), toml::Span{at, at + literal.size()}, path, elements)) return false;
    const auto index = read_selector(selector).index;
    if (index && (elements.empty() || elements.front() != *index)) return false;
    return path_names(joined(path), table, selector);
}

// The joined path of every node that lies within [from, to), by its span: the first
// such node in the order node_at visits them, so a look-up here finds what node_at would.
using SpanPaths = std::map<std::pair<std::size_t, std::size_t>, std::string>;

void index_spans(const toml::Node& node, std::size_t from, std::size_t to, std::string& path,
                 SpanPaths& out) {
    const auto visit = [&](std::string_view key, const toml::Node& child) {
        const std::size_t mark = path.size();
        path += key;
        path += '\x1f';
        if (child.span.start >= from && child.span.end <= to)
            out.try_emplace(std::pair{child.span.start, child.span.end}, path);
        index_spans(child, from, to, path, out);
        path.resize(mark);
    };
    if (node.is(toml::Kind::Table)) {
        for (const auto& [key, entry] : node.as_table().entries) visit(key, entry.value);
    } else if (node.is(toml::Kind::Array)) {
        for (const auto& element : node.as_array().elements) visit("[]", element);
    }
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
        if (is_header(line)) return false;
        if (line_key(line) == name) return true;
    }
    return false;
}

bool has_array_table(std::string_view text, std::string_view name) {
    for (const Line& line : lines_of(text))
        if (is_header(line) && array_header_name(line.raw) == name) return true;
    return false;
}

std::optional<TextSpan> find_table_span(std::string_view text, std::string_view table) {
    std::optional<std::size_t> start;
    for (const Line& line : lines_of(text)) {
        if (!is_header(line)) continue;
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
    ArrayCounts arrays;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (is_header(line)) {
            section = next_section(line.raw, arrays);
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
                candidate = section.name == table && (!sel.index || *sel.index == section.index);
                break;
        }
        if (!candidate || line_key(line) != sel.key) continue;
        return value_span_at(text, lines, i);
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
    // Every run of [[name]] tables goes, not only the first: entries split by another table
    // are entries of the same list, and one left behind would stand beside the new block.
    std::vector<TextSpan> runs;
    std::optional<std::size_t> start;
    for (const Line& line : lines_of(text)) {
        if (!is_header(line)) continue;
        const bool same = array_header_name(line.raw) == name;
        if (same && !start) {
            start = line.start;
        } else if (!same && start) {
            runs.push_back({*start, line.start});
            start.reset();
        }
    }
    if (start) runs.push_back({*start, text.size()});
    if (runs.empty()) {
        std::string out = append_block(text, block);
        const std::size_t at = out.size() - block.size();
        return Placed{std::move(out), at};
    }
    std::string out(text.substr(0, runs.front().start));
    out += block;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t next = i + 1 < runs.size() ? runs[i + 1].start : text.size();
        out += text.substr(runs[i].end, next - runs[i].end);
    }
    return Placed{std::move(out), runs.front().start};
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
    // Walk the block as rendered: every literal must read back as its key in a [[name]]
    // table. One reading of the text serves them all.
    std::optional<SpanPaths> spans;
    std::size_t offset = placed->at;
    for (const auto& entry : entries) {
        offset += name.size() + 4 + le.size();
        for (const auto& [key, literal] : entry) {
            if (!literal) continue;
            if (!spans) {
                const auto doc = toml::parse(placed->text);
                if (!doc) return std::nullopt;
                std::string path;
                spans.emplace();
                index_spans(doc->root(), placed->at, placed->at + block.size(), path, *spans);
            }
            const std::string line = key_line(key, *literal);
            const std::size_t at = offset + line.size() - literal->size();
            const auto found = spans->find(std::pair{at, at + literal->size()});
            if (found == spans->end() || !path_names(found->second, name, array_selector_text(key)))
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

namespace {

// "assignments.big_1": a top-level dotted key of the assignments table.
bool dotted_assignments_key(std::string_view key) {
    if (!key.starts_with("assignments")) return false;
    return text::trim_start(key.substr(std::string_view("assignments").size())).starts_with('.');
}

// The assignments written as top-level dotted keys, replaced by one dotted line per
// assigned slot where the first of them stood; none when there are no such keys.
std::optional<std::string> rewrite_dotted_assignments(std::string_view text, const KeyValues& pairs) {
    const std::string_view le = detect_line_ending(text);
    const auto lines = lines_of(text);
    std::string out;
    std::size_t kept_from = 0;
    bool placed = false;
    for (std::size_t i = 0; i < lines.size() && !is_header(lines[i]); ++i) {
        const auto key = line_key(lines[i]);
        if (!key || !dotted_assignments_key(*key)) continue;
        const TextSpan span = value_span_at(text, lines, i);
        const std::size_t nl = text.find('\n', span.end);
        const std::size_t to = nl == std::string_view::npos ? text.size() : nl + 1;
        out += text.substr(kept_from, lines[i].start - kept_from);
        if (!placed) {
            for (const auto& [slot, literal] : pairs)
                if (literal) out += key_line("assignments." + slot, *literal) + std::string(le);
            placed = true;
        }
        kept_from = to;
        while (i + 1 < lines.size() && lines[i + 1].start < to) ++i;
    }
    if (!placed) return std::nullopt;
    out += text.substr(kept_from);
    return out;
}

}  // namespace

KeyEdit slot_edit(const Slot& slot, const std::optional<std::string>& name) {
    return {slot.key(), name ? std::optional(toml::string_literal(*name)) : std::nullopt};
}

std::optional<std::string> rewrite_assignments_table(std::string_view text,
                                                     const AssignmentsConfig& assignments) {
    KeyValues pairs;
    for (const auto& entry : assignments.entries()) {
        pairs.emplace_back(std::string(entry.key),
                           entry.name ? std::optional(toml::string_literal(*entry.name)) : std::nullopt);
    }
    // A table the user wrote inline, or as dotted keys, keeps that form.
    if (top_level_has_key(text, "assignments")) {
        std::string inline_table;
        for (const auto& [slot, literal] : pairs) {
            if (!literal) continue;
            inline_table += inline_table.empty() ? "{ " : ", ";
            inline_table += key_line(slot, *literal);
        }
        inline_table += inline_table.empty() ? "{}" : " }";
        return splice_value(text, "", "assignments", inline_table);
    }
    if (auto dotted = rewrite_dotted_assignments(text, pairs)) return dotted;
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

// The entries added at the end of the inline table `assignments = { ... }`.
std::optional<std::string> add_inline_assignments(std::string_view text, const KeyValues& pairs) {
    const auto span = find_value_span(text, "", "assignments");
    if (!span) return std::nullopt;
    const std::string_view value = text::trim(text.substr(span->start, span->end - span->start));
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::nullopt;
    std::string entries;
    for (const auto& [key, literal] : pairs) {
        if (!literal) continue;
        entries += entries.empty() ? "" : ", ";
        entries += key_line(key, *literal);
    }
    const std::size_t open = static_cast<std::size_t>(value.data() - text.data());
    const std::size_t close = open + value.size() - 1;
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    if (text::trim(inside).empty()) return replace_range(text, open + 1, close, " " + entries + " ");
    const std::size_t after_last = open + 1 + text::trim_end(inside).size();
    return replace_range(text, after_last, after_last, ", " + entries);
}

// The dotted lines added after the last top-level "assignments.<slot>" line; none when
// there is no such line.
std::optional<std::string> add_dotted_assignments(std::string_view text, const KeyValues& pairs) {
    const auto lines = lines_of(text);
    std::optional<std::size_t> after;
    for (std::size_t i = 0; i < lines.size() && !is_header(lines[i]); ++i) {
        const auto key = line_key(lines[i]);
        if (!key || !dotted_assignments_key(*key)) continue;
        const std::size_t end = value_span_at(text, lines, i).end;
        const std::size_t nl = text.find('\n', end);
        after = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    if (!after) return std::nullopt;
    const std::string_view le = detect_line_ending(text);
    std::string block;
    for (const auto& [key, literal] : pairs) {
        if (!literal) continue;
        block += block.empty() ? "" : std::string(le);
        block += key_line("assignments." + key, *literal);
    }
    return insert_block_at(text, *after, block);
}

}  // namespace

std::optional<std::string> add_assignments(std::string_view text, const AssignmentsConfig& added) {
    const auto before = Config::from_toml_text(text);
    if (!before) return std::nullopt;
    AssignmentsConfig wanted = before->assignments;
    KeyValues pairs;
    std::vector<KeyEdit> edits;
    for (const auto& entry : added.entries()) {
        if (!entry.name) continue;
        const auto slot = Slot::parse(entry.key);
        if (!slot) return std::nullopt;
        wanted.set_slot(*slot, std::string(*entry.name));
        pairs.emplace_back(std::string(entry.key), toml::string_literal(*entry.name));
        edits.push_back({std::string(entry.key), toml::string_literal(*entry.name)});
    }
    if (edits.empty()) return std::string(text);
    std::optional<std::string> out;
    if (top_level_has_key(text, "assignments")) {
        out = add_inline_assignments(text, pairs);
    } else if (auto dotted = add_dotted_assignments(text, pairs)) {
        out = std::move(dotted);
    } else {
        out = checked_table_edits(text, "assignments", edits);
    }
    if (!out || !assignments_match(*out, wanted)) return std::nullopt;
    return out;
}

namespace {

using TableEdits = std::vector<std::pair<std::string_view, std::vector<KeyEdit>>>;

TableEdits look_table_edits(const Config& c) {
    return {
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
}

std::optional<std::string> look_edits(std::string_view text, const Config& c, bool checked) {
    std::string current(text);
    for (const auto& [table, edits] : look_table_edits(c)) {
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

namespace {

// A name as the line scanner reads it: bare, or between double quotes without escapes.
bool scanner_reads(std::string_view written, std::string_view name) {
    return written == name || written == format("\"{}\"", name);
}

std::string cannot_edit(std::string_view what) { return format("{}, a form the editor cannot edit", what); }

// What stops the line scanner from editing these keys of a top-level table, if anything.
std::optional<std::string> form_in(const toml::Document& doc, std::string_view table,
                                   const std::vector<std::string_view>& keys) {
    const toml::Node& root = doc.root();
    const auto entry = root.as_table().entries.find(table);
    if (entry == root.as_table().entries.end()) return std::nullopt;
    const toml::Node& node = entry->second.value;
    const auto written = [&](const toml::Span& span) {
        return doc.source().substr(span.start, span.end - span.start);
    };
    if (!node.is(toml::Kind::Table)) return std::nullopt;
    const toml::NodeTable& t = node.as_table();
    if (t.origin == toml::TableOrigin::Inline)
        return cannot_edit(format("the [{}] table is written inline ({} = {{ ... }})", table, table));
    if (t.origin == toml::TableOrigin::Dotted) {
        const std::string key = t.entries.empty() ? std::string("key") : t.entries.begin()->first;
        return cannot_edit(
            format("the [{}] table is written as dotted keys ({}.{} = ...)", table, table, key));
    }
    if (!scanner_reads(written(entry->second.key_span), table))
        return cannot_edit(
            format("the [{}] table's name is written as {}", table, written(entry->second.key_span)));
    for (const std::string_view key : keys) {
        const auto k = t.entries.find(key);
        if (k == t.entries.end()) continue;
        if (!scanner_reads(written(k->second.key_span), key))
            return cannot_edit(format("the key {} of the [{}] table is written as {}", key, table,
                                      written(k->second.key_span)));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> table_uneditable_form(std::string_view text, std::string_view table,
                                                 const std::vector<std::string_view>& keys) {
    const auto doc = toml::parse(text);
    if (!doc) return std::nullopt;
    return form_in(*doc, table, keys);
}

std::optional<std::string> look_uneditable_form(std::string_view text, const Config& config) {
    const auto doc = toml::parse(text);
    if (!doc) return std::nullopt;
    for (const auto& [table, edits] : look_table_edits(config)) {
        std::vector<std::string_view> keys;
        for (const KeyEdit& edit : edits) keys.push_back(edit.key);
        if (auto form = form_in(*doc, table, keys)) return form;
    }
    return std::nullopt;
}

}  // namespace zembrio::config_edit
