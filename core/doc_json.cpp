/*
 * Writes JSON piece by piece into a string and reads JSON by pulling values from a text, reporting
 * failures with line and column. In the writer, a stack of open containers and an after-key flag
 * decide where commas, line breaks and indentation go, so callers supply just keys, values and
 * brackets in order. In the reader, a typed read peeks at the first character of the next token,
 * lexes the token and then checks its type and range. Objects and arrays are walked by calling
 * next_key or next_element, reading or skipping one value each time, until the container reports
 * its end. The field matcher sits on top of that loop, turning keys into indexes and catching
 * duplicates and gaps.
 */
#include "core/doc_json.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/util/float_text.hpp"
#include "core/util/text.hpp"

namespace zembrio::doc_json {

// ---------------------------------------------------------------------------------
// Writing

namespace {

// Bytes from 0x80 up pass through unchanged, which lets append_string feed valid UTF-8 one byte at
// a time without splitting a sequence. The slash and 0x7F are not escaped either, as JSON does not
// require it.
void append_escaped_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case 0x08:
            out += "\\b";
            return;
        case 0x09:
            out += "\\t";
            return;
        case 0x0A:
            out += "\\n";
            return;
        case 0x0C:
            out += "\\f";
            return;
        case 0x0D:
            out += "\\r";
            return;
        default:
            break;
    }
    if (c < 0x20) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    } else {
        out += static_cast<char>(c);
    }
}

void append_number(std::string& out, auto v) {
    // The longest 64-bit integers, such as -9223372036854775808, need 20 characters, so the
    // conversion cannot run out of room. to_chars writes no terminator, hence the append by
    // pointer range.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

// Well-formed text is copied bytewise. Ill-formed text is first decoded lossily and then encoded
// again code point by code point, so bad bytes do not reach the output as they are. ASCII
// characters are escaped on both paths.
void append_string(std::string& out, std::string_view s) {
    out += '"';
    if (text::is_valid_utf8(s)) {
        for (char c : s) append_escaped_ascii(out, static_cast<unsigned char>(c));
    } else {
        for (char32_t c : text::decode_utf8_lossy(s)) {
            if (c < 0x80) {
                append_escaped_ascii(out, static_cast<unsigned char>(c));
            } else {
                text::append_utf8(out, c);
            }
        }
    }
    out += '"';
}

// Two spaces per level. The depth is that of the line being started: members use the current stack
// size, a closing bracket the size after its level was popped.
void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Every value writer must call this exactly once, before its own output. A value after a key needs
// nothing, because key() has already written the comma and the indentation; a top-level value has
// no container to separate it in. What is left is an array element.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    assert(!level.object && "a member needs its key first");
    if (level.has_items) out_ += ',';
    if (layout_ == Layout::Pretty) newline_indent(levels_.size());
    level.has_items = true;
}

// Does the separator work for the whole member and then sets the flag that keeps before_value from
// adding a second comma ahead of the value. The asserts about call order vanish in builds with
// NDEBUG.
void Writer::key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().object && !after_key_);
    Level& level = levels_.back();
    if (level.has_items) out_ += ',';
    if (layout_ == Layout::Pretty) newline_indent(levels_.size());
    append_string(out_, name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    level.has_items = true;
    after_key_ = true;
}

void Writer::close(char bracket) {
    assert(!after_key_ && "a key without its value");
    // Read before the pop, since the level is gone afterwards. An empty container skips the line
    // break and stays `{}` or `[]` even in the pretty layout.
    const bool had_items = levels_.back().has_items;
    levels_.pop_back();
    if (had_items && layout_ == Layout::Pretty) newline_indent(levels_.size());
    out_ += bracket;
}

void Writer::begin_object() {
    // Must come before the push: the comma and indentation belong to the enclosing container, and
    // the new level would otherwise be taken for it.
    before_value();
    out_ += '{';
    levels_.push_back({true});
}

void Writer::end_object() {
    assert(!levels_.empty() && levels_.back().object);
    close('}');
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({false});
}

void Writer::end_array() {
    assert(!levels_.empty() && !levels_.back().object);
    close(']');
}

void Writer::string(std::string_view s) {
    before_value();
    append_string(out_, s);
}

// A surrogate or a value above 0x10FFFF has no UTF-8 form and is written as U+FFFD instead.
void Writer::character(char32_t c) {
    std::string one;
    text::append_utf8(one, text::is_scalar_value(c) ? c : U'\uFFFD');
    string(one);
}

void Writer::u64(std::uint64_t v) {
    before_value();
    append_number(out_, v);
}

void Writer::i64(std::int64_t v) {
    before_value();
    append_number(out_, v);
}

void Writer::f64(double v) {
    // JSON has no NaN or infinity, so both become null. The test stands ahead of before_value
    // because null() calls that itself; a second call would write a stray comma in an array.
    if (!std::isfinite(v)) {
        null();
        return;
    }
    before_value();
    char buf[32];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, at most 24 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    out_ += digits;
    // Keeps a whole number recognisable as floating point: 1 is written as 1.0, while 1e+300
    // already has its exponent and stays as it is. Reader treats a number without a dot or
    // exponent as an integer.
    if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void u8_field(Writer& w, std::string_view key, std::uint8_t v) { u64_field(w, key, v); }
void u32_field(Writer& w, std::string_view key, std::uint32_t v) { u64_field(w, key, v); }

void u64_field(Writer& w, std::string_view key, std::uint64_t v) {
    w.key(key);
    w.u64(v);
}

void string_field(Writer& w, std::string_view key, std::string_view v) {
    w.key(key);
    w.string(v);
}

// Gives the same output as u64_field, but asserts that the writer uses the compact layout.
void u64_field_compact(Writer& w, std::string_view key, std::uint64_t v) {
    assert(w.layout() == Layout::Compact);
    w.key(key);
    w.u64(v);
}

// ---------------------------------------------------------------------------------
// Reading

std::string Error::text() const { return format("{} at line {} column {}", message, line, column); }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit; both letter cases are accepted.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The magnitude of an unsigned decimal digit run, none when it exceeds 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
    std::uint64_t v = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // An empty run, a character that is no digit and a value above 18446744073709551615 all give
    // none. The sign must be stripped by the caller.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// 9223372036854775808, the magnitude of the smallest signed 64-bit integer and one more than the
// largest positive one, so negative numbers are compared against this and not against the positive
// maximum.
constexpr std::uint64_t i64_min_magnitude = std::uint64_t{1} << 63;

}  // namespace

Error Reader::error_at(std::size_t consumed, std::string message) const {
    // Lets callers pass pos_ + 1 even at the end of the text.
    consumed = std::min(consumed, text_.size());
    Error e{std::move(message), 1, 0};
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (text_[i] == '\n') {
            ++e.line;
            line_start = i + 1;
        }
    }
    e.column = consumed - line_start;
    return e;
}

Error Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

void Reader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Skips whitespace but leaves the token itself unread, so it can be called repeatedly. The kind is
// judged by the first character alone: `nope` counts as Null here and fails later in
// expect_literal.
std::expected<Token, Error> Reader::peek() {
    // Tested before the whitespace skip and at offset 0 only; further on, the same bytes get the
    // ordinary "expected value".
    if (pos_ == 0 && text_.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(error_at(1, "a byte-order mark is not allowed before the document"));
    }
    skip_whitespace();
    if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    switch (cur()) {
        case 'n':
            return Token::Null;
        case 't':
        case 'f':
            return Token::Bool;
        case '"':
            return Token::String;
        case '[':
            return Token::Array;
        case '{':
            return Token::Object;
        default:
            break;
    }
    if (cur() == '-' || is_digit(cur())) return Token::Number;
    return std::unexpected(error_at(pos_ + 1, "expected value"));
}

// Advances only when the whole word matches; on failure pos_ stays at its start and the error
// points at the first wrong character, column 4 for `nulx`. What follows the word is not examined:
// in `nullx` the x is left for the next read or finish() to refuse.
std::expected<void, Error> Reader::expect_literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (pos_ + k >= text_.size())
            return std::unexpected(error_at(text_.size(), "EOF while parsing a value"));
        if (text_[pos_ + k] != word[k]) return std::unexpected(error_at(pos_ + k + 1, "expected ident"));
    }
    pos_ += word.size();
    return {};
}

// Checks the JSON number grammar and moves past the number without computing its value. The result
// holds a slice of the input, so it must not outlive that text.
std::expected<Reader::Number, Error> Reader::lex_number() {
    const std::size_t start = pos_;
    const auto bad = [this] { return std::unexpected(error_at(pos_ + 1, "invalid number")); };
    const bool negative = !at_end() && cur() == '-';
    if (negative) ++pos_;
    if (at_end() || !is_digit(cur())) return bad();
    if (cur() == '0') {
        // A zero must stand alone before the dot or exponent: `0`, `-0` and `0.5` pass, `01` does
        // not.
        ++pos_;
        if (!at_end() && is_digit(cur())) return bad();
    } else {
        while (!at_end() && is_digit(cur())) ++pos_;
    }
    // Tells the spelling, not the value: `1.0` and `1e2` both clear it, and the integer readers
    // then refuse them although they are whole numbers.
    bool integer = true;
    if (!at_end() && cur() == '.') {
        integer = false;
        ++pos_;
        if (at_end() || !is_digit(cur())) return bad();
        while (!at_end() && is_digit(cur())) ++pos_;
    }
    if (!at_end() && (cur() == 'e' || cur() == 'E')) {
        integer = false;
        ++pos_;
        if (!at_end() && (cur() == '+' || cur() == '-')) ++pos_;
        if (at_end() || !is_digit(cur())) return bad();
        while (!at_end() && is_digit(cur())) ++pos_;
    }
    return Number{text_.substr(start, pos_ - start), integer, negative};
}

namespace {

// The value of a lexed JSON number; none when it overflows a double. Underflow gives
// a zero of the number's sign.
std::optional<double> number_value(std::string_view text) {
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The lexer has already settled the syntax, so the failure handled below is a number outside
    // the range of a double.
    if (res.ec == std::errc()) return v;
    // Out of range: decide between underflow and overflow by the decimal exponent of
    // the leading non-zero digit.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const auto exp_at = text.find_first_of("eE");
    std::int64_t exponent = 0;
    if (exp_at != std::string_view::npos) {
        std::string_view e = text.substr(exp_at + 1);
        const bool neg_exp = e.starts_with('-');
        if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
        // Capped at 10^12, so an exponent of any length cannot overflow the sum.
        for (char c : e) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000);
        if (neg_exp) exponent = -exponent;
        text = text.substr(0, exp_at);
    }
    const auto dot = text.find('.');
    const std::string_view int_part = text.substr(0, dot);
    const std::string_view frac_part =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // The power of ten of the first non-zero digit, before the written exponent is added. `12e400`
    // has lead 1 and total 401, an overflow; `0.05e-400` has lead -2 and total -402, an underflow.
    std::int64_t lead = 0;
    if (const auto k = int_part.find_first_not_of('0'); k != std::string_view::npos) {
        lead = static_cast<std::int64_t>(int_part.size() - 1 - k);
    } else if (const auto f = frac_part.find_first_not_of('0'); f != std::string_view::npos) {
        lead = -static_cast<std::int64_t>(f + 1);
    } else {
        // With no non-zero digit the value is zero whatever the exponent says.
        return negative ? -0.0 : 0.0;
    }
    // The sign of the total is enough, because out-of-range doubles lie far from 1 on either side,
    // near 10^308 and 10^-324.
    if (lead + exponent < 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
}

}  // namespace

// Names a number for an error message. Integers from -2^63 to 2^64-1 are shown as written, except
// that `-0` becomes `0`; a larger one such as 18446744073709551616 is called a floating point
// number. Callers refuse overflowing numbers beforehand, so the fallback to 0.0 is not reached.
std::string Reader::describe(const Number& n) const {
    if (n.integer) {
        const auto magnitude = parse_digits(n.negative ? n.text.substr(1) : n.text);
        if (magnitude && (!n.negative || *magnitude <= i64_min_magnitude)) {
            return format("integer `{}`", n.text == "-0" ? std::string_view("0") : n.text);
        }
    }
    return format("floating point `{}`", float_toml(number_value(n.text).value_or(0.0)));
}

// Expects pos_ on the opening quote and leaves it just past the closing one. Returns the text with
// its escapes resolved.
std::expected<std::string, Error> Reader::lex_string() {
    assert(cur() == '"');
    ++pos_;
    std::string out;
    const auto eof = [this] { return std::unexpected(error_at(text_.size(), "EOF while parsing a string")); };
    while (true) {
        // Plain ASCII is collected as one run and appended at once. The run ends at whatever needs
        // a decision: a quote, a backslash, a control character or the start of a multi-byte
        // sequence.
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        out.append(text_.substr(run, pos_ - run));
        if (at_end()) return eof();
        const auto c = static_cast<unsigned char>(cur());
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20) {
            return std::unexpected(
                error_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
        }
        // Multi-byte characters are checked one at a time before being copied, so malformed UTF-8
        // is refused at the byte where it starts and cannot get into the result.
        if (c >= 0x80) {
            const auto ch = text::utf8_at(text_, pos_);
            if (!ch) return std::unexpected(error_at(pos_ + 1, "invalid unicode code point"));
            out.append(text_.substr(pos_, ch->length));
            pos_ += ch->length;
            continue;
        }
        // An escape.
        ++pos_;
        if (at_end()) return eof();
        const char e = cur();
        // Stepping past the escape letter first makes pos_ itself the right position for "invalid
        // escape", which then points at that letter.
        ++pos_;
        switch (e) {
            case '"':
                out += '"';
                continue;
            case '\\':
                out += '\\';
                continue;
            case '/':
                out += '/';
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                break;
            default:
                return std::unexpected(error_at(pos_, "invalid escape"));
        }
        // Reads exactly four hex digits and advances as it goes, so an error names the digit at
        // fault. It serves both halves of a surrogate pair.
        const auto hex4 = [&]() -> std::expected<char32_t, Error> {
            char32_t v = 0;
            for (int k = 0; k < 4; ++k) {
                if (at_end()) return eof();
                const int h = hex_value(cur());
                if (h < 0) return std::unexpected(error_at(pos_ + 1, "invalid escape"));
                v = v * 16 + static_cast<char32_t>(h);
                ++pos_;
            }
            return v;
        };
        auto unit = hex4();
        if (!unit) return std::unexpected(unit.error());
        char32_t cp = *unit;
        // The range DC00 to DFFF is valid only as the second half of a pair, so it cannot come
        // first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::unexpected(error_at(pos_, "lone leading surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Guards the two-byte look-ahead below. Nothing left, or a lone backslash, may be a
            // cut-off escape and counts as end of input; any other single character is simply
            // wrong.
            if (text_.size() - pos_ < 2) {
                if (text_.size() - pos_ == 0 || cur() == '\\') return eof();
                return std::unexpected(error_at(pos_ + 1, "unexpected end of hex escape"));
            }
            if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                return std::unexpected(error_at(pos_ + 1, "unexpected end of hex escape"));
            }
            pos_ += 2;
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) {
                return std::unexpected(error_at(pos_, "lone leading surrogate in hex escape"));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        text::append_utf8(out, cp);
    }
}

// Reads the offending scalar in order to quote it, which leaves the reader behind that value and
// places the error at its end. If the value is itself malformed, its syntax error is returned in
// place of the type error.
Error Reader::invalid_type(std::string_view what) {
    const auto token = peek();
    if (!token) return token.error();
    std::string found;
    switch (*token) {
        case Token::Null:
            if (auto r = expect_literal("null"); !r) return r.error();
            found = "null";
            break;
        case Token::Bool: {
            const bool t = cur() == 't';
            if (auto r = expect_literal(t ? "true" : "false"); !r) return r.error();
            found = t ? "boolean `true`" : "boolean `false`";
            break;
        }
        case Token::Number: {
            auto n = lex_number();
            if (!n) return n.error();
            if (!number_value(n->text)) return error("number out of range");
            found = describe(*n);
            break;
        }
        case Token::String: {
            auto s = lex_string();
            if (!s) return s.error();
            found = "string " + text::quoted(*s);
            break;
        }
        case Token::Array:
        case Token::Object:
            // Not consumed: the position is that of the opening bracket.
            return error_at(pos_ + 1, format("invalid type: {}, expected {}",
                                             *token == Token::Array ? "sequence" : "map", what));
    }
    return error(format("invalid type: {}, expected {}", found, what));
}

std::expected<void, Error> Reader::read_null() {
    // The peek is needed even for a fixed word, because expect_literal does not skip whitespace.
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Null) return std::unexpected(invalid_type("null"));
    return expect_literal("null");
}

std::expected<bool, Error> Reader::read_bool() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Bool) return std::unexpected(invalid_type("a boolean"));
    const bool value = cur() == 't';
    if (auto r = expect_literal(value ? "true" : "false"); !r) return std::unexpected(r.error());
    return value;
}

// Shared by the unsigned readers, with `max` as the limit and `type` as the name used in messages.
// A wrong kind of number is an "invalid type", an integer outside the limit an "invalid value".
// For u8, `1.0` fails as a type, `256` and `-1` as values.
std::expected<std::uint64_t, Error> Reader::read_unsigned(std::uint64_t max, std::string_view type) {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Number) return std::unexpected(invalid_type(type));
    auto n = lex_number();
    if (!n) return std::unexpected(n.error());
    if (!number_value(n->text)) return std::unexpected(error("number out of range"));
    const auto invalid_type_here = [&] {
        return std::unexpected(error(format("invalid type: {}, expected {}", describe(*n), type)));
    };
    if (!n->integer) return invalid_type_here();
    const auto magnitude = parse_digits(n->negative ? n->text.substr(1) : n->text);
    // An integer beyond 64 bits is reported as a type error, matching describe(), which calls it
    // floating point.
    if (!magnitude || (n->negative && *magnitude > i64_min_magnitude)) return invalid_type_here();
    // `-0` passes and reads as 0.
    if (n->negative && *magnitude != 0) {
        return std::unexpected(error(format("invalid value: integer `{}`, expected {}", n->text, type)));
    }
    if (*magnitude > max) {
        return std::unexpected(error(format("invalid value: integer `{}`, expected {}", *magnitude, type)));
    }
    return *magnitude;
}

std::expected<std::uint8_t, Error> Reader::read_u8() {
    auto v = read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!v) return std::unexpected(v.error());
    // The cast loses nothing, as the limit was already enforced.
    return static_cast<std::uint8_t>(*v);
}

std::expected<std::uint32_t, Error> Reader::read_u32() {
    auto v = read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint64_t, Error> Reader::read_u64() {
    return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<std::int64_t, Error> Reader::read_i64() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Number) return std::unexpected(invalid_type("i64"));
    auto n = lex_number();
    if (!n) return std::unexpected(n.error());
    if (!number_value(n->text)) return std::unexpected(error("number out of range"));
    const auto magnitude = parse_digits(n->negative ? n->text.substr(1) : n->text);
    // Same split as for unsigned numbers: beyond 64 bits is a type error, while
    // 9223372036854775808 still fits unsigned and gets the value error below.
    if (!n->integer || !magnitude || (n->negative && *magnitude > i64_min_magnitude)) {
        return std::unexpected(error(format("invalid type: {}, expected i64", describe(*n))));
    }
    // Negated in unsigned arithmetic, which wraps: 5 becomes 2^64 - 5 and converts to -5. This
    // also yields the smallest value from 2^63, where negating a signed integer would overflow.
    if (n->negative) return static_cast<std::int64_t>(0 - *magnitude);
    if (*magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(error(format("invalid value: integer `{}`, expected i64", *magnitude)));
    }
    return static_cast<std::int64_t>(*magnitude);
}

// Integer spellings are accepted too. A number too small for a double reads as zero, one too large
// is an error.
std::expected<double, Error> Reader::read_f64() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Number) return std::unexpected(invalid_type("f64"));
    auto n = lex_number();
    if (!n) return std::unexpected(n.error());
    const auto v = number_value(n->text);
    if (!v) return std::unexpected(error("number out of range"));
    return *v;
}

// The spelling picks the alternative: `2` gives an integer, `2.0` a double. Integers below -2^63
// or above 2^64-1 fall through to the double at the end, rounded.
std::expected<std::variant<std::int64_t, double>, Error> Reader::read_number() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::Number) return std::unexpected(invalid_type("a number"));
    auto n = lex_number();
    if (!n) return std::unexpected(n.error());
    const auto v = number_value(n->text);
    if (!v) return std::unexpected(error("number out of range"));
    if (n->integer) {
        const auto magnitude = parse_digits(n->negative ? n->text.substr(1) : n->text);
        if (magnitude && n->negative && *magnitude <= i64_min_magnitude)
            return static_cast<std::int64_t>(0 - *magnitude);
        if (magnitude && !n->negative) {
            // Integers from 2^63 to 2^64-1 are refused here and do not become doubles.
            if (*magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::unexpected(error("u64 value was too large"));
            return static_cast<std::int64_t>(*magnitude);
        }
    }
    return *v;
}

std::expected<std::string, Error> Reader::read_string() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::String) return std::unexpected(invalid_type("a string"));
    return lex_string();
}

// Accepts a string of exactly one code point after escapes are resolved. An empty string fails,
// and so does a letter followed by a separate combining accent, which makes two.
std::expected<char32_t, Error> Reader::read_char() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != Token::String) return std::unexpected(invalid_type("a character"));
    auto s = lex_string();
    if (!s) return std::unexpected(s.error());
    // The text is valid UTF-8 here.
    if (const auto decoded = text::decode_utf8(*s); decoded && decoded->size() == 1) return (*decoded)[0];
    return std::unexpected(error(format("invalid value: string {}, expected a character", text::quoted(*s))));
}

std::expected<void, Error> Reader::open(bool object, std::string_view what) {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    if (*t != (object ? Token::Object : Token::Array)) return std::unexpected(invalid_type(what));
    // Checked before the bracket is consumed, so the error points at it. The limit also bounds the
    // recursion of skip_value.
    if (levels_.size() >= max_depth) {
        return std::unexpected(error_at(pos_ + 1, format("nesting deeper than {} levels", max_depth)));
    }
    ++pos_;
    levels_.push_back({object});
    return {};
}

std::expected<void, Error> Reader::begin_object(std::string_view what) { return open(true, what); }
std::expected<void, Error> Reader::begin_array(std::string_view what) { return open(false, what); }

// Returns the next key with the reader placed after its colon; the caller must then read or skip
// the value before calling again. None means the closing brace was consumed and the level removed.
std::expected<std::optional<std::string>, Error> Reader::next_key() {
    assert(!levels_.empty() && levels_.back().object);
    skip_whitespace();
    const auto eof = [this] {
        return std::unexpected(error_at(text_.size(), "EOF while parsing an object"));
    };
    if (at_end()) return eof();
    if (cur() == '}') {
        ++pos_;
        levels_.pop_back();
        return std::nullopt;
    }
    // From the second member on a comma is required, and it must be followed by another key, so
    // `{"a":1,}` is refused as a trailing comma.
    if (!levels_.back().first) {
        if (cur() != ',') return std::unexpected(error_at(pos_ + 1, "expected `,` or `}`"));
        ++pos_;
        skip_whitespace();
        if (at_end()) return eof();
        if (cur() == '}') return std::unexpected(error_at(pos_ + 1, "trailing comma"));
    }
    if (cur() != '"') return std::unexpected(error_at(pos_ + 1, "key must be a string"));
    auto key = lex_string();
    if (!key) return std::unexpected(key.error());
    skip_whitespace();
    if (at_end()) return eof();
    if (cur() != ':') return std::unexpected(error_at(pos_ + 1, "expected `:`"));
    ++pos_;
    levels_.back().first = false;
    return std::optional<std::string>(std::move(*key));
}

// True means an element follows and must be read or skipped before the next call; false means the
// bracket was consumed and the level removed.
std::expected<bool, Error> Reader::next_element() {
    assert(!levels_.empty() && !levels_.back().object);
    skip_whitespace();
    if (at_end()) return std::unexpected(error_at(text_.size(), "EOF while parsing a list"));
    if (cur() == ']') {
        ++pos_;
        levels_.pop_back();
        return false;
    }
    if (!levels_.back().first) {
        if (cur() != ',') return std::unexpected(error_at(pos_ + 1, "expected `,` or `]`"));
        ++pos_;
        skip_whitespace();
        if (at_end()) return std::unexpected(error_at(text_.size(), "EOF while parsing a value"));
        if (cur() == ']') return std::unexpected(error_at(pos_ + 1, "trailing comma"));
    }
    // The first element is not checked here: for `[,1]` this returns true, and the following peek
    // refuses the comma.
    levels_.back().first = false;
    return true;
}

// Used to pass over a value of any kind. Its syntax is still checked in full, and containers are
// walked through the same calls a caller would use, recursing once per nesting level.
std::expected<void, Error> Reader::skip_value() {
    auto t = peek();
    if (!t) return std::unexpected(t.error());
    switch (*t) {
        case Token::Null:
            return expect_literal("null");
        case Token::Bool:
            return expect_literal(cur() == 't' ? "true" : "false");
        case Token::Number: {
            // Only the grammar is checked, so `1e999`, which the number readers refuse, can be
            // skipped.
            auto n = lex_number();
            if (!n) return std::unexpected(n.error());
            return {};
        }
        case Token::String: {
            auto s = lex_string();
            if (!s) return std::unexpected(s.error());
            return {};
        }
        case Token::Array: {
            if (auto r = begin_array("a sequence"); !r) return r;
            while (true) {
                auto more = next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return {};
                if (auto r = skip_value(); !r) return r;
            }
        }
        case Token::Object: {
            if (auto r = begin_object("a map"); !r) return r;
            while (true) {
                auto key = next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return {};
                if (auto r = skip_value(); !r) return r;
            }
        }
    }
    return {};
}

// To be called after the top-level value, with all containers closed. Without it, text after the
// document would go unnoticed.
std::expected<void, Error> Reader::finish() {
    assert(levels_.empty());
    skip_whitespace();
    if (!at_end()) return std::unexpected(error_at(pos_ + 1, "trailing characters"));
    return {};
}

// Gives the key's index in the name table and marks it as seen, or none for an unknown key, whose
// value the caller must still read or skip. A repeated key fails; called right after next_key, the
// error is placed at the colon.
std::expected<std::optional<std::size_t>, Error> Fields::match(const Reader& r, std::string_view key) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] != key) continue;
        if (seen_.test(i)) return std::unexpected(r.error(format("duplicate field `{}`", key)));
        seen_.set(i);
        return i;
    }
    return std::nullopt;
}

// Belongs after the object has ended, when all its keys have been matched. If several are missing,
// the first in table order is reported.
std::expected<void, Error> Fields::require_all(const Reader& r) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!seen(i)) return std::unexpected(missing_field(r, names_[i]));
    }
    return {};
}

Error missing_field(const Reader& r, std::string_view key) {
    return r.error(format("missing field `{}`", key));
}

}  // namespace zembrio::doc_json
