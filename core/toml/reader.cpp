#include "core/toml/reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::toml {
namespace {

constexpr unsigned __int128 kU128Max = ~static_cast<unsigned __int128>(0);
constexpr unsigned __int128 kI128NegLimit = static_cast<unsigned __int128>(1) << 127;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}

struct KeyPart {
    std::string text;
    Span span;
};

// The first `count` parts of a key joined with '.', as a message shows them (cut short).
std::string join_key(const std::vector<KeyPart>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size() && out.size() <= 4 * text::kExcerptChars; ++i) {
        if (i) out += '.';
        out += std::string_view(parts[i].text).substr(0, 4 * text::kExcerptChars + 1);
    }
    return text::excerpt(out);
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

class Parser {
  public:
    explicit Parser(std::string_view src) : src_(src) {}

    std::expected<Document, Error> run() {
        {
            Node root{NodeTable{}, Span{0, src_.size()}};
            root.as_table().defined = true;
            current_ = &root.as_table();
            current_depth_ = 0;
            // A leading byte-order mark (Windows editors write one) is the start of the text,
            // not part of it; spans still count from the first byte of the whole text.
            if (src_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
            if (parse_document(root)) return Document(std::string(src_), std::move(root));
        }
        // The values read so far are gone before the error takes its copy of the text, so
        // a failed read of a huge text holds it twice at most, not three times.
        Error e = std::move(*error_);
        e.source = std::string(src_);
        return std::unexpected(std::move(e));
    }

  private:
    // ----- errors and cursor -------------------------------------------------------

    bool fail(std::string message, Span at) {
        at.end = std::min(at.end, src_.size());
        at.start = std::min(at.start, at.end);
        if (!error_) error_ = Error(std::move(message), at);
        return false;
    }
    bool fail_here(std::string message) { return fail(std::move(message), here()); }
    Span here() const { return Span{pos_, pos_ < src_.size() ? pos_ + 1 : pos_}; }

    bool eof() const { return pos_ >= src_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    bool starts_with(std::string_view s) const { return src_.substr(pos_, s.size()) == s; }

    // Describes the byte at the cursor for messages.
    std::string describe_here() const {
        if (eof()) return "the end of the text";
        const char c = src_[pos_];
        if (c == '\n') return "a newline";
        if (c == '\r') return "a carriage return";
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return format("the control character U+{}", hex4(u));
        if (u >= 0x80) return "a non-ASCII character";
        return format("`{}`", c);
    }
    static std::string hex4(unsigned v) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
        return out;
    }

    void skip_ws() {
        while (!eof() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
    }

    // Decodes one UTF-8 sequence at the cursor, advancing past it; none when invalid.
    std::optional<char32_t> take_utf8() {
        const auto c = text::utf8_at(src_, pos_);
        if (!c) return std::nullopt;
        pos_ += c->length;
        return c->value;
    }

    // Copies one non-ASCII character into out after validating it.
    bool take_non_ascii(std::string& out) {
        const std::size_t start = pos_;
        if (!take_utf8()) return fail_here("invalid UTF-8");
        out.append(src_.substr(start, pos_ - start));
        return true;
    }

    // A newline at the cursor: LF or CRLF. A lone CR is an error.
    bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
    void take_newline() { pos_ += peek() == '\r' ? 2 : 1; }

    bool parse_comment() {
        ++pos_;  // '#'
        while (!eof()) {
            const auto c = static_cast<unsigned char>(src_[pos_]);
            if (c == '\n') return true;
            if (c == '\r') {
                if (peek(1) == '\n') return true;
                return fail_here("a carriage return must be followed by a line feed");
            }
            if (c >= 0x80) {
                if (!take_utf8()) return fail_here("invalid UTF-8");
                continue;
            }
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return fail_here(format("{} is not allowed in a comment", describe_here()));
            ++pos_;
        }
        return true;
    }

    // ws, comments and newlines between the elements of arrays and inline tables.
    bool skip_ws_comment_newline() {
        while (true) {
            skip_ws();
            if (peek() == '#') {
                if (!parse_comment()) return false;
            } else if (at_newline()) {
                take_newline();
            } else {
                return true;
            }
        }
    }

    // After a statement: ws, an optional comment, then a newline or the end.
    bool end_of_statement(std::string_view what) {
        skip_ws();
        if (peek() == '#' && !parse_comment()) return false;
        if (eof()) return true;
        if (at_newline()) {
            take_newline();
            return true;
        }
        return fail_here(format("expected a newline after {}, found {}", what, describe_here()));
    }

    // ----- document ------------------------------------------------------------------

    bool parse_document(Node& root) {
        while (true) {
            skip_ws();
            if (eof()) return true;
            const char c = peek();
            if (c == '#') {
                if (!parse_comment()) return false;
                if (!eof()) {
                    if (!at_newline()) return fail_here("expected a newline");
                    take_newline();
                }
            } else if (at_newline()) {
                take_newline();
            } else if (c == '[') {
                if (!parse_header(root)) return false;
            } else {
                if (!is_bare_key_char(c) && c != '"' && c != '\'')
                    return fail_here(format("expected a key or a table header, found {}", describe_here()));
                if (!parse_keyval(*current_, current_depth_, &pending_)) return false;
                if (!end_of_statement("a value")) return false;
            }
        }
    }

    // Tables created or extended by dotted keys stay open until the next header, so
    // the keys of one section may add to them; after that they count as defined.
    void close_section() {
        for (NodeTable* t : pending_) t->defined = true;
        pending_.clear();
    }

    bool check_depth(std::size_t depth, Span at) {
        if (depth > kMaxDepth) return fail(format("the nesting is deeper than {} levels", kMaxDepth), at);
        return true;
    }

    bool parse_header(Node& root) {
        close_section();
        const std::size_t start = pos_;
        const bool array = starts_with("[[");
        pos_ += array ? 2 : 1;
        skip_ws();
        std::vector<KeyPart> parts;
        if (!parse_key(parts)) return false;
        skip_ws();
        if (array) {
            if (!starts_with("]]")) return fail_here("expected `]]` to close the array-of-tables header");
            pos_ += 2;
        } else {
            if (peek() != ']') return fail_here("expected `]` to close the table header");
            ++pos_;
        }
        const Span header_span{start, pos_};

        NodeTable* table = &root.as_table();
        std::size_t depth = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            auto it = table->entries.find(parts[i].text);
            if (it == table->entries.end()) {
                if (!check_depth(depth + 1, parts[i].span)) return false;
                Node child{NodeTable{}, parts[i].span};
                child.as_table().origin = TableOrigin::Implicit;
                it = table->entries.emplace(parts[i].text, Entry{parts[i].span, std::move(child)}).first;
                table = &it->second.value.as_table();
                depth += 1;
                continue;
            }
            Node& node = it->second.value;
            if (node.is(Kind::Table)) {
                if (node.as_table().origin == TableOrigin::Inline)
                    return fail(format("cannot extend the inline table `{}`", join_key(parts, i + 1)),
                                parts[i].span);
                table = &node.as_table();
                depth += 1;
            } else if (node.is(Kind::Array) && node.as_array().of_tables) {
                table = &node.as_array().elements.back().as_table();
                depth += 2;
            } else if (node.is(Kind::Array)) {
                return fail(format("cannot extend the array `{}`", join_key(parts, i + 1)), parts[i].span);
            } else {
                return fail(format("duplicate key: `{}`", text::excerpt(parts[i].text)), parts[i].span);
            }
        }

        const KeyPart& last = parts.back();
        auto it = table->entries.find(last.text);
        if (array) {
            if (it == table->entries.end()) {
                if (!check_depth(depth + 2, last.span)) return false;
                Node element{NodeTable{}, header_span};
                element.as_table().origin = TableOrigin::ArrayElement;
                element.as_table().defined = true;
                Node list{NodeArray{}, header_span};
                list.as_array().of_tables = true;
                list.as_array().elements.push_back(std::move(element));
                it = table->entries.emplace(last.text, Entry{last.span, std::move(list)}).first;
            } else {
                Node& node = it->second.value;
                if (!node.is(Kind::Array) || !node.as_array().of_tables) {
                    if (node.is(Kind::Array))
                        return fail(format("cannot append to the array `{}`", join_key(parts, parts.size())),
                                    last.span);
                    return fail(format("duplicate key: `{}`", text::excerpt(last.text)), last.span);
                }
                Node element{NodeTable{}, header_span};
                element.as_table().origin = TableOrigin::ArrayElement;
                element.as_table().defined = true;
                node.as_array().elements.push_back(std::move(element));
            }
            current_ = &it->second.value.as_array().elements.back().as_table();
            current_depth_ = depth + 2;
        } else {
            if (it == table->entries.end()) {
                if (!check_depth(depth + 1, last.span)) return false;
                Node child{NodeTable{}, header_span};
                child.as_table().origin = TableOrigin::Header;
                child.as_table().defined = true;
                it = table->entries.emplace(last.text, Entry{last.span, std::move(child)}).first;
            } else {
                Node& node = it->second.value;
                if (!node.is(Kind::Table) || node.as_table().defined ||
                    node.as_table().origin == TableOrigin::Inline)
                    return fail(format("duplicate key: `{}`", text::excerpt(last.text)), last.span);
                node.as_table().origin = TableOrigin::Header;
                node.as_table().defined = true;
                node.span = header_span;
            }
            current_ = &it->second.value.as_table();
            current_depth_ = depth + 1;
        }
        return end_of_statement("a table header");
    }

    // ----- keys and key/value pairs ----------------------------------------------------

    bool parse_simple_key(KeyPart& part) {
        const std::size_t start = pos_;
        const char c = peek();
        if (c == '"') {
            if (!parse_string(part.text, '"', false)) return false;
        } else if (c == '\'') {
            if (!parse_string(part.text, '\'', false)) return false;
        } else if (is_bare_key_char(c)) {
            while (!eof() && is_bare_key_char(src_[pos_])) ++pos_;
            part.text = std::string(src_.substr(start, pos_ - start));
        } else {
            return fail_here(format("expected a key, found {}", describe_here()));
        }
        part.span = Span{start, pos_};
        return true;
    }

    bool parse_key(std::vector<KeyPart>& parts) {
        while (true) {
            KeyPart part;
            if (!parse_simple_key(part)) return false;
            parts.push_back(std::move(part));
            if (parts.size() > kMaxDepth) return check_depth(parts.size(), parts.back().span);
            const std::size_t save = pos_;
            skip_ws();
            if (peek() != '.') {
                pos_ = save;
                return true;
            }
            ++pos_;
            skip_ws();
        }
    }

    // Reads `key = value` into table. pending collects the tables that dotted keys
    // open in a section of the document (none inside inline tables).
    bool parse_keyval(NodeTable& table, std::size_t depth, std::vector<NodeTable*>* pending) {
        std::vector<KeyPart> parts;
        if (!parse_key(parts)) return false;
        skip_ws();
        if (peek() != '=') return fail_here(format("expected `=` after a key, found {}", describe_here()));
        ++pos_;
        skip_ws();
        Node value;
        if (!parse_value(value, depth + parts.size())) return false;

        NodeTable* target = &table;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            auto it = target->entries.find(parts[i].text);
            if (it == target->entries.end()) {
                Node child{NodeTable{}, parts[i].span};
                child.as_table().origin = TableOrigin::Dotted;
                it = target->entries.emplace(parts[i].text, Entry{parts[i].span, std::move(child)}).first;
                target = &it->second.value.as_table();
                if (pending) pending->push_back(target);
                continue;
            }
            Node& node = it->second.value;
            if (node.is(Kind::Table)) {
                NodeTable& t = node.as_table();
                if (t.origin == TableOrigin::Inline)
                    return fail(format("cannot extend the inline table `{}`", join_key(parts, i + 1)),
                                parts[i].span);
                if (t.defined)
                    return fail(
                        format("cannot add to the table `{}` with dotted keys: it is defined elsewhere",
                               join_key(parts, i + 1)),
                        parts[i].span);
                target = &t;
                if (pending) pending->push_back(target);
            } else if (node.is(Kind::Array)) {
                return fail(format("cannot extend the array `{}`", join_key(parts, i + 1)), parts[i].span);
            } else {
                return fail(format("duplicate key: `{}`", text::excerpt(parts[i].text)), parts[i].span);
            }
        }
        const KeyPart& last = parts.back();
        if (target->entries.contains(last.text))
            return fail(format("duplicate key: `{}`", text::excerpt(last.text)), last.span);
        target->entries.emplace(last.text, Entry{last.span, std::move(value)});
        return true;
    }

    // ----- values --------------------------------------------------------------------

    bool parse_value(Node& out, std::size_t depth) {
        if (!check_depth(depth, here())) return false;
        const std::size_t start = pos_;
        const char c = peek();
        bool ok = false;
        switch (c) {
            case '"': {
                std::string s;
                ok = parse_string(s, '"', starts_with("\"\"\""));
                out.payload = std::move(s);
                break;
            }
            case '\'': {
                std::string s;
                ok = parse_string(s, '\'', starts_with("'''"));
                out.payload = std::move(s);
                break;
            }
            case '[':
                ok = parse_array(out, depth);
                break;
            case '{':
                ok = parse_inline_table(out, depth);
                break;
            case 't':
            case 'f':
                ok = parse_bool(out);
                break;
            default:
                if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
                    ok = parse_number_or_date(out);
                } else {
                    return fail_here(format("expected a value, found {}", describe_here()));
                }
        }
        if (!ok) return false;
        out.span = Span{start, pos_};
        return true;
    }

    bool parse_bool(Node& out) {
        if (starts_with("true")) {
            pos_ += 4;
            out.payload = true;
        } else if (starts_with("false")) {
            pos_ += 5;
            out.payload = false;
        } else {
            return fail_here("expected a value (`true` and `false` are written in lower case)");
        }
        return true;
    }

    bool parse_array(Node& out, std::size_t depth) {
        ++pos_;  // '['
        NodeArray array;
        while (true) {
            if (!skip_ws_comment_newline()) return false;
            if (peek() == ']') break;
            Node element;
            if (!parse_value(element, depth + 1)) return false;
            array.elements.push_back(std::move(element));
            if (!skip_ws_comment_newline()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') break;
            return fail_here(format("expected `,` or `]` in an array, found {}", describe_here()));
        }
        ++pos_;  // ']'
        out.payload = std::move(array);
        return true;
    }

    bool parse_inline_table(Node& out, std::size_t depth) {
        ++pos_;  // '{'
        out.payload = NodeTable{};
        NodeTable& table = out.as_table();
        table.origin = TableOrigin::Inline;
        table.defined = true;
        while (true) {
            if (!skip_ws_comment_newline()) return false;
            if (peek() == '}') break;
            // Tables made by dotted keys inside stay open until the closing brace.
            if (!parse_keyval(table, depth, nullptr)) return false;
            if (!skip_ws_comment_newline()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') break;
            return fail_here(format("expected `,` or `}` in an inline table, found {}", describe_here()));
        }
        ++pos_;  // '}'
        return true;
    }

    // ----- strings -------------------------------------------------------------------

    bool parse_escape(std::string& out, bool multiline) {
        const std::size_t start = pos_;
        ++pos_;  // '\'
        if (eof()) return fail(std::string("unterminated string"), Span{start, pos_});
        const char e = src_[pos_];
        auto append_hex = [&](int digits) {
            ++pos_;
            std::uint32_t cp = 0;
            for (int i = 0; i < digits; ++i) {
                if (!is_hex(peek()))
                    return fail(format("expected {} hexadecimal digits in the escape", digits),
                                Span{start, pos_ + 1});
                cp = cp * 16 + static_cast<std::uint32_t>(hex_value(src_[pos_]));
                ++pos_;
            }
            if (!text::is_scalar_value(cp))
                return fail(std::string("the escape is not a Unicode scalar value"), Span{start, pos_});
            text::append_utf8(out, static_cast<char32_t>(cp));
            return true;
        };
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'f':
                out += '\f';
                break;
            case 'r':
                out += '\r';
                break;
            case 'e':
                out += '\x1B';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x':
                return append_hex(2);
            case 'u':
                return append_hex(4);
            case 'U':
                return append_hex(8);
            default: {
                if (multiline && (e == ' ' || e == '\t' || e == '\n' || e == '\r')) {
                    // A line-ending backslash trims the newline and all blanks after it.
                    skip_ws();
                    if (!at_newline())
                        return fail(std::string("a backslash followed by blanks must end the line"),
                                    Span{start, pos_});
                    while (true) {
                        skip_ws();
                        if (!at_newline()) break;
                        take_newline();
                    }
                    return true;
                }
                // Only a printable ASCII character is quoted: the message shows none of the
                // file's control characters (DEL included) raw.
                if (static_cast<unsigned char>(e) >= 0x7F || static_cast<unsigned char>(e) < 0x20)
                    return fail(std::string("invalid escape sequence"), Span{start, pos_ + 1});
                return fail(format("invalid escape sequence `\\{}`", e), Span{start, pos_ + 1});
            }
        }
        ++pos_;
        return true;
    }

    // The printable ASCII characters from the cursor on that a string copies as they are.
    std::size_t plain_run(char quote) const {
        std::size_t n = 0;
        while (pos_ + n < src_.size()) {
            const char c = src_[pos_ + n];
            if (c < 0x20 || c > 0x7E || c == quote || c == '\\') break;
            ++n;
        }
        return n;
    }

    // A basic ('"', with escapes) or literal ('\'') string, single-line or multiline.
    bool parse_string(std::string& out, char quote, bool multiline) {
        const bool basic = quote == '"';
        const std::size_t start = pos_;
        pos_ += multiline ? 3 : 1;
        if (multiline && at_newline()) take_newline();
        while (true) {
            if (eof()) return fail(std::string("unterminated string"), Span{start, pos_});
            const auto c = static_cast<unsigned char>(src_[pos_]);
            if (c == static_cast<unsigned char>(quote)) {
                if (!multiline) {
                    ++pos_;
                    return true;
                }
                std::size_t run = 0;
                while (peek(run) == quote) ++run;
                if (run < 3) {
                    out.append(run, quote);
                    pos_ += run;
                    continue;
                }
                if (run > 5)
                    return fail(std::string("too many quotes at the end of the string"),
                                Span{pos_, pos_ + run});
                out.append(run - 3, quote);
                pos_ += run;
                return true;
            }
            if (basic && c == '\\') {
                if (!parse_escape(out, multiline)) return false;
                continue;
            }
            if (const std::size_t run = plain_run(quote); run > 0) {
                out.append(src_.substr(pos_, run));
                pos_ += run;
                continue;
            }
            if (c >= 0x80) {
                if (!take_non_ascii(out)) return false;
                continue;
            }
            if (multiline && at_newline()) {
                take_newline();
                out += '\n';
                continue;
            }
            if (c == '\n' && !multiline) return fail_here("unterminated string: a newline ends the line");
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return fail_here(
                    format(basic ? "{} must be escaped in a string" : "{} is not allowed in a literal string",
                           describe_here()));
            out += static_cast<char>(c);
            ++pos_;
        }
    }

    // ----- numbers and date-times ----------------------------------------------------

    bool digits_at(std::size_t at, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i)
            if (!is_digit(at + i < src_.size() ? src_[at + i] : '\0')) return false;
        return true;
    }
    int number_at(std::size_t at, std::size_t count) const {
        int v = 0;
        for (std::size_t i = 0; i < count; ++i) v = v * 10 + (src_[at + i] - '0');
        return v;
    }

    bool parse_number_or_date(Node& out) {
        if (digits_at(pos_, 4) && peek(4) == '-') return parse_datetime(out);
        if (digits_at(pos_, 2) && peek(2) == ':') return parse_datetime(out);
        return parse_number(out);
    }

    // HH:MM with optional :SS and fraction (seconds may be left out since TOML 1.1).
    bool parse_time(Time& t) {
        const std::size_t start = pos_;
        if (!digits_at(pos_, 2) || peek(2) != ':' || !digits_at(pos_ + 3, 2))
            return fail(std::string("invalid time: expected HH:MM"), Span{start, pos_ + 1});
        t.hour = number_at(pos_, 2);
        t.minute = number_at(pos_ + 3, 2);
        pos_ += 5;
        if (peek() == ':') {
            if (!digits_at(pos_ + 1, 2))
                return fail(std::string("invalid time: expected seconds"), Span{start, pos_ + 1});
            t.second = number_at(pos_ + 1, 2);
            pos_ += 3;
            if (peek() == '.') {
                ++pos_;
                if (!is_digit(peek()))
                    return fail(std::string("invalid time: expected a fraction"), Span{start, pos_});
                std::uint32_t nanos = 0;
                int taken = 0;
                while (is_digit(peek())) {
                    if (taken < 9) {
                        nanos = nanos * 10 + static_cast<std::uint32_t>(peek() - '0');
                        ++taken;
                    }
                    ++pos_;
                }
                while (taken++ < 9) nanos *= 10;
                t.nanosecond = nanos;
            }
        }
        if (t.hour > 23 || t.minute > 59 || t.second > 60)
            return fail(std::string("invalid time: a value is out of range"), Span{start, pos_});
        return true;
    }

    bool parse_datetime(Node& out) {
        const std::size_t start = pos_;
        DateTime dt;
        if (peek(2) == ':') {
            Time t;
            if (!parse_time(t)) return false;
            dt.time = t;
            out.payload = dt;
            return true;
        }
        if (!digits_at(pos_, 4) || peek(4) != '-' || !digits_at(pos_ + 5, 2) || peek(7) != '-' ||
            !digits_at(pos_ + 8, 2))
            return fail(std::string("invalid date: expected YYYY-MM-DD"), Span{start, pos_ + 1});
        Date d{number_at(pos_, 4), number_at(pos_ + 5, 2), number_at(pos_ + 8, 2)};
        pos_ += 10;
        if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month))
            return fail(std::string("invalid date: no such day"), Span{start, pos_});
        dt.date = d;
        const char sep = peek();
        const bool has_time =
            sep == 'T' || sep == 't' || (sep == ' ' && digits_at(pos_ + 1, 2) && peek(3) == ':');
        if (has_time) {
            ++pos_;
            Time t;
            if (!parse_time(t)) return false;
            dt.time = t;
            const char o = peek();
            if (o == 'Z' || o == 'z') {
                ++pos_;
                dt.offset_minutes = 0;
                dt.offset_z = true;
            } else if (o == '+' || o == '-') {
                if (!digits_at(pos_ + 1, 2) || peek(3) != ':' || !digits_at(pos_ + 4, 2))
                    return fail(std::string("invalid offset: expected +HH:MM or -HH:MM"),
                                Span{pos_, pos_ + 1});
                const int h = number_at(pos_ + 1, 2);
                const int m = number_at(pos_ + 4, 2);
                if (h > 23 || m > 59)
                    return fail(std::string("invalid offset: a value is out of range"), Span{pos_, pos_ + 6});
                dt.offset_minutes = (o == '-' ? -1 : 1) * (h * 60 + m);
                pos_ += 6;
            }
        }
        out.payload = dt;
        return true;
    }

    // Checks digits with single underscores between them; returns the digits alone.
    static bool clean_digits(std::string_view s, bool (*ok)(char), std::string& digits) {
        if (s.empty() || !ok(s.front()) || !ok(s.back())) return false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '_') {
                if (!ok(s[i + 1]) || !ok(s[i - 1])) return false;
                continue;
            }
            if (!ok(s[i])) return false;
            digits += s[i];
        }
        return true;
    }

    bool parse_number(Node& out) {
        const std::size_t start = pos_;
        // The token: letters, digits, '_', '.', and a sign at the start or after an exponent.
        std::size_t end = pos_;
        if (end < src_.size() && (src_[end] == '+' || src_[end] == '-')) ++end;
        const bool radix =
            end == pos_ && peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b');
        while (end < src_.size()) {
            const char c = src_[end];
            if (is_bare_key_char(c) && c != '-') {
                ++end;
            } else if (c == '.') {
                ++end;
            } else if ((c == '+' || c == '-') && !radix && (src_[end - 1] == 'e' || src_[end - 1] == 'E')) {
                ++end;
            } else {
                break;
            }
        }
        const std::string_view token = src_.substr(start, end - start);
        const Span span{start, end};
        pos_ = end;
        auto invalid = [&](std::string_view what) {
            return fail(format("invalid {} `{}`", what, text::excerpt(token)), span);
        };

        std::string_view body = token;
        bool negative = false;
        if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
            negative = body.front() == '-';
            body.remove_prefix(1);
        }
        if (body == "inf" || body == "nan") {
            const double v = body == "inf" ? std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::quiet_NaN();
            out.payload = Float{negative ? -v : v, false};
            return true;
        }

        if (radix) {
            const char prefix = token[1];
            int base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
            auto ok = prefix == 'x'   ? +[](char c) { return is_hex(c); }
                      : prefix == 'o' ? +[](char c) { return c >= '0' && c <= '7'; }
                                      : +[](char c) { return c == '0' || c == '1'; };
            std::string digits;
            if (!clean_digits(token.substr(2), ok, digits)) return invalid("integer");
            Integer value;
            for (char c : digits) {
                const auto d = static_cast<unsigned>(hex_value(c));
                if (value.magnitude > (kU128Max - d) / static_cast<unsigned>(base)) {
                    value.overflowed = true;
                    break;
                }
                value.magnitude = value.magnitude * static_cast<unsigned>(base) + d;
            }
            out.payload = value;
            return true;
        }

        // Decimal: integer part, optional fraction, optional exponent.
        const std::size_t dot = body.find('.');
        const std::size_t exp = body.find_first_of("eE");
        const std::size_t int_end = std::min(dot, exp);
        const std::string_view int_part = body.substr(0, int_end);
        std::string int_digits;
        if (!clean_digits(int_part, is_digit, int_digits)) return invalid("number");
        if (int_digits.size() > 1 && int_digits.front() == '0')
            return fail(format("invalid number `{}`: leading zeros are not allowed", text::excerpt(token)),
                        span);

        if (dot == std::string_view::npos && exp == std::string_view::npos) {
            Integer value;
            value.negative = negative;
            for (char c : int_digits) {
                const auto d = static_cast<unsigned>(c - '0');
                if (value.magnitude > (kU128Max - d) / 10) {
                    value.overflowed = true;
                    break;
                }
                value.magnitude = value.magnitude * 10 + d;
            }
            if (!value.overflowed && negative && value.magnitude > kI128NegLimit) value.overflowed = true;
            if (value.magnitude == 0) value.negative = false;
            out.payload = value;
            return true;
        }

        std::string frac_digits;
        if (dot != std::string_view::npos) {
            if (exp != std::string_view::npos && exp < dot) return invalid("float");
            const std::string_view frac =
                body.substr(dot + 1, (exp == std::string_view::npos ? body.size() : exp) - dot - 1);
            if (!clean_digits(frac, is_digit, frac_digits)) return invalid("float");
        }
        std::string exp_digits;
        bool exp_negative = false;
        if (exp != std::string_view::npos) {
            std::string_view e = body.substr(exp + 1);
            if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
                exp_negative = e.front() == '-';
                e.remove_prefix(1);
            }
            if (!clean_digits(e, is_digit, exp_digits)) return invalid("float");
        }

        std::string literal = negative ? "-" : "";
        literal += int_digits;
        if (!frac_digits.empty()) literal += "." + frac_digits;
        if (!exp_digits.empty()) literal += (exp_negative ? "e-" : "e") + exp_digits;
        double value = 0.0;
        const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        Float f{value, false};
        if (res.ec == std::errc::result_out_of_range) {
            // Out of range either way: decide from the decimal exponent of the first
            // significant digit whether the value is too large or too small.
            long long e10 = 0;
            for (char c : exp_digits) e10 = std::min<long long>(e10 * 10 + (c - '0'), 1'000'000'000LL);
            if (exp_negative) e10 = -e10;
            const std::size_t lead = int_digits.find_first_not_of('0');
            const std::size_t flead = frac_digits.find_first_not_of('0');
            const bool zero = lead == std::string::npos && flead == std::string::npos;
            long long magnitude_exp = 0;
            if (lead != std::string::npos) {
                magnitude_exp = static_cast<long long>(int_digits.size() - lead) - 1 + e10;
            } else if (!zero) {
                magnitude_exp = -static_cast<long long>(flead) - 1 + e10;
            }
            if (!zero && magnitude_exp >= 0) {
                f.value = negative ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
                f.overflowed = true;
            } else {
                f.value = negative ? -0.0 : 0.0;
            }
        } else if (res.ec != std::errc() || res.ptr != literal.data() + literal.size()) {
            return invalid("float");
        }
        out.payload = f;
        return true;
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    NodeTable* current_ = nullptr;
    std::size_t current_depth_ = 0;
    std::vector<NodeTable*> pending_;
    std::optional<Error> error_;
};

// Whether the bytes read as UTF-16 without a byte-order mark, told by where the zero bytes
// of the first kilobyte fall: the ASCII characters that every configuration text is mostly
// made of have a zero high byte, the first of each pair (big-endian) or the second
// (little-endian), whatever the first characters are. No pair is two zeros (U+0000, which
// no text holds), there are at least two, and three in four are on one side (a character
// such as U+3000 puts one on the other). UTF-8 text holds no zero byte at all.
bool looks_like_utf16(std::string_view bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1024) & ~std::size_t{1};
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < n; i += 2) {
        const bool high = bytes[i] == '\0';
        const bool low = bytes[i + 1] == '\0';
        if (high && low) return false;
        zeros[0] += high;
        zeros[1] += low;
    }
    const std::size_t all = zeros[0] + zeros[1];
    return all >= 2 && 4 * std::max(zeros[0], zeros[1]) >= 3 * all;
}

}  // namespace

std::expected<Document, Error> parse(std::string_view text) { return Parser(text).run(); }

std::optional<Error> encoding_error(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || looks_like_utf16(bytes))
        return Error("the file is UTF-16 and must be saved as UTF-8");
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\0') {
            // A file a crash left filled with zeros, or one with zeros in front of its text.
            Error e(
                "the file holds NUL bytes, the first one marked above: it must be UTF-8 text without them",
                Span{i, i + 1});
            e.source = std::string(bytes);
            return e;
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        if (const auto c = text::utf8_at(bytes, i)) {
            i += c->length;
            continue;
        }
        static constexpr char digits[] = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(bytes[i]);
        Error e(format("invalid UTF-8 (byte 0x{}{}): the file must be saved as UTF-8", digits[b >> 4],
                       digits[b & 0xF]),
                Span{i, i + 1});
        e.source = std::string(bytes);
        return e;
    }
    return std::nullopt;
}

}  // namespace zembrio::toml
