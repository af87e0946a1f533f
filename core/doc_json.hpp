// The JSON of the program's own documents: a streaming writer that gives the one
// pretty layout every document shares (and the compact form of the sprite cache), and
// a strict pull reader whose errors carry a line and column. The reader refuses a
// byte-order mark, nesting deeper than `max_depth` and anything after the document;
// no input of any content makes it fail other than by an error value.
#pragma once

#include <bitset>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/util/format.hpp"

namespace zembrio::doc_json {

// ---------------------------------------------------------------------------------
// Writing

enum class Layout {
    // Two-space indentation, every member and element on its own line, "{}" / "[]"
    // when empty, no line break after the last closing bracket.
    Pretty,
    // No whitespace at all.
    Compact,
};

class Writer {
  public:
    explicit Writer(Layout layout = Layout::Pretty) : layout_(layout) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts a member of the open object; exactly one value must follow.
    void key(std::string_view name);

    // UTF-8 text; each invalid sequence is written as U+FFFD so the output always
    // reads back.
    void string(std::string_view s);
    // A one-character string; a value that is not a Unicode scalar becomes U+FFFD.
    void character(char32_t c);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    // The shortest text that reads back to the same double, always with a fraction or an
    // exponent (20.0); a value that is not finite is written null.
    void f64(double v);
    void boolean(bool b);
    void null();

    Layout layout() const { return layout_; }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    struct Level {
        bool object;
        bool has_items = false;
    };
    void before_value();
    void newline_indent(std::size_t depth);
    void close(char bracket);

    Layout layout_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// Writes `s` as a JSON string literal (quotes included) onto `out`.
void append_string(std::string& out, std::string_view s);

// One member of the object being written: separator, line break and indentation (in
// the pretty layout), quoted key, ": " and the value.
void u8_field(Writer& w, std::string_view key, std::uint8_t v);
void u32_field(Writer& w, std::string_view key, std::uint32_t v);
void u64_field(Writer& w, std::string_view key, std::uint64_t v);
void string_field(Writer& w, std::string_view key, std::string_view v);

// The compact counterpart for the sprite cache: "," unless first, the quoted key, ":"
// and the number, no whitespace. The writer must be a compact one.
void u64_field_compact(Writer& w, std::string_view key, std::uint64_t v);

// ---------------------------------------------------------------------------------
// Reading

// A reader failure: the message and where it was found (line from 1; column counts
// the bytes of that line up to and including the offending one, 0 at a line's start).
struct Error {
    std::string message;
    std::uint64_t line = 1;
    std::uint64_t column = 0;

    // "{message} at line {line} column {column}"
    std::string text() const;
    bool operator==(const Error&) const = default;
};

inline void format_arg(std::string& out, const Error& e, const FormatSpec& spec) {
    format_arg(out, e.text(), spec);
}

// Arrays and objects may nest this deep; one level more is an error.
inline constexpr std::size_t max_depth = 128;

enum class Token { Null, Bool, Number, String, Array, Object };

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // What the next value is (whitespace skipped), without consuming it.
    std::expected<Token, Error> peek();

    // Scalars. A value of another type fails with "invalid type: {found}, expected
    // {what}"; a number outside the type fails with "invalid value: integer `{n}`,
    // expected {type}".
    std::expected<void, Error> read_null();
    std::expected<bool, Error> read_bool();
    std::expected<std::uint8_t, Error> read_u8();
    std::expected<std::uint32_t, Error> read_u32();
    std::expected<std::uint64_t, Error> read_u64();
    std::expected<std::int64_t, Error> read_i64();
    std::expected<double, Error> read_f64();
    // A number as written: an integer literal within the signed 64-bit range as that
    // integer, one above it but within 64 unsigned bits refused with "u64 value was too
    // large", any other number as a double.
    std::expected<std::variant<std::int64_t, double>, Error> read_number();
    std::expected<std::string, Error> read_string();
    // A string of exactly one Unicode scalar value.
    std::expected<char32_t, Error> read_char();

    // Containers. `what` names the expected value in a type error ("struct FrameDoc").
    std::expected<void, Error> begin_object(std::string_view what);
    // The next member's key, its ':' consumed; none once the closing brace is read.
    // After a key the caller reads or skips exactly one value.
    std::expected<std::optional<std::string>, Error> next_key();
    std::expected<void, Error> begin_array(std::string_view what);
    // Whether another element follows; false once the closing bracket is read.
    std::expected<bool, Error> next_element();

    // Reads and drops one value of any kind (syntax and depth still checked).
    std::expected<void, Error> skip_value();
    // After the document: nothing but whitespace may follow.
    std::expected<void, Error> finish();

    // "invalid type: {found}, expected {what}" for the next value; a scalar is
    // consumed so the message can show it. A syntax error found on the way wins.
    Error invalid_type(std::string_view what);
    // An error at the current position.
    Error error(std::string message) const;

  private:
    struct Number {
        std::string_view text;
        bool integer;   // no fraction and no exponent
        bool negative;  // leading '-'
    };
    struct Level {
        bool object;
        bool first = true;
    };

    Error error_at(std::size_t consumed, std::string message) const;
    bool at_end() const { return pos_ >= text_.size(); }
    char cur() const { return text_[pos_]; }
    void skip_whitespace();
    std::expected<void, Error> open(bool object, std::string_view what);
    std::expected<Number, Error> lex_number();
    std::expected<void, Error> expect_literal(std::string_view word);
    std::expected<std::string, Error> lex_string();
    std::expected<std::uint64_t, Error> read_unsigned(std::uint64_t max, std::string_view type);
    std::string describe(const Number& n) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Level> levels_;
};

// The known members of a record being read. `match` gives the index of a key among
// them (none for a member the record does not know, which the caller skips) and
// refuses a key seen before with "duplicate field `{}`".
class Fields {
  public:
    explicit Fields(std::span<const std::string_view> names) : names_(names) {}

    std::expected<std::optional<std::size_t>, Error> match(const Reader& r, std::string_view key);
    bool seen(std::size_t index) const { return seen_.test(index); }
    // "missing field `{}`" (`missing_field`) for the first name not seen.
    std::expected<void, Error> require_all(const Reader& r) const;

  private:
    std::span<const std::string_view> names_;
    std::bitset<32> seen_;
};

// "missing field `{}`" at the reader's position (after the record's closing brace).
Error missing_field(const Reader& r, std::string_view key);

// The steps the document readers share.

// Hands on the error of a failed step.
template <class T>
std::unexpected<Error> fail(const std::expected<T, Error>& result) {
    return std::unexpected(result.error());
}

// Moves a value read into its field, or hands on the error.
template <class T, class Field>
std::expected<void, Error> store(std::expected<T, Error> result, Field& field) {
    if (!result) return std::unexpected(std::move(result.error()));
    field = std::move(*result);
    return {};
}

// An array ("a sequence" in a type error), each element read by `read_one(r)`.
template <class T, class ReadOne>
std::expected<std::vector<T>, Error> read_sequence(Reader& r, ReadOne read_one) {
    if (auto o = r.begin_array("a sequence"); !o) return fail(o);
    std::vector<T> out;
    while (true) {
        auto more = r.next_element();
        if (!more) return fail(more);
        if (!*more) return out;
        auto v = read_one(r);
        if (!v) return fail(v);
        out.push_back(std::move(*v));
    }
}

// An object's members up to its closing brace: `member(index)` reads the value of each
// key `fields` knows, other members are skipped. `fields` keeps which were seen.
template <class ReadMember>
std::expected<void, Error> read_members(Reader& r, std::string_view what, Fields& fields, ReadMember member) {
    if (auto o = r.begin_object(what); !o) return o;
    while (true) {
        auto key = r.next_key();
        if (!key) return fail(key);
        if (!*key) return {};
        auto index = fields.match(r, **key);
        if (!index) return fail(index);
        if (!*index) {
            if (auto s = r.skip_value(); !s) return s;
            continue;
        }
        if (auto m = member(**index); !m) return m;
    }
}

}  // namespace zembrio::doc_json
