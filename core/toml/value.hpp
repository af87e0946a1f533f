// TOML values in two shapes: the spanned document nodes that the reader builds from
// text (numbers kept exact, every node with its byte range) and the owned value tree
// that configuration fragments travel as (64-bit integers, no positions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrio::toml {

// A byte range [start, end) in the source text.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

enum class Kind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, Table };

// The kind's name as syntax messages use it ("string", "integer", "float", "boolean",
// "datetime", "array", "table").
std::string_view kind_name(Kind kind);

// An integer literal kept exact up to 128 bits: its magnitude and sign. Literals below
// -2^127 or above 2^128 - 1 keep only the fact that they overflowed.
struct Integer {
    bool negative = false;  // never set for zero
    unsigned __int128 magnitude = 0;
    bool overflowed = false;

    static Integer of(std::int64_t v);
    bool fits_i64() const;
    bool fits_u64() const;
    bool fits_i128() const;
    std::int64_t to_i64() const;   // only when fits_i64()
    std::uint64_t to_u64() const;  // only when fits_u64()
    __int128 to_i128() const;      // only when fits_i128()
    // Decimal digits with a leading '-' for negative values; "overflowed" never reaches here.
    std::string decimal() const;
    friend bool operator==(const Integer&, const Integer&) = default;
};

// A float literal: its double value (infinite when the literal overflowed the double
// range) and whether a finite literal overflowed.
struct Float {
    double value = 0.0;
    bool overflowed = false;
};

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    friend bool operator==(const Time&, const Time&) = default;
};

// One of the four date-time kinds: offset date-time (date, time, offset), local
// date-time (date, time), local date (date) or local time (time).
struct DateTime {
    std::optional<Date> date;
    std::optional<Time> time;
    std::optional<int> offset_minutes;  // present for an offset date-time
    bool offset_z = false;              // the offset was written as Z

    // The TOML text: "1979-05-27T07:32:00Z", "07:32:00.5", "1979-05-27"; seconds are
    // always written, the fraction without trailing zeros.
    std::string text() const;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// ---------------------------------------------------------------------------------
// The document: what the reader gives for a text.

struct Node;
struct Entry;

// Table entries keyed by their unquoted key text; std::string orders by bytes, so
// iteration is in ascending byte order of the keys.
using NodeMap = std::map<std::string, Entry, std::less<>>;

// How a table came to be; the reader's table-definition rules depend on it.
enum class TableOrigin : std::uint8_t {
    Root,          // the document itself
    Header,        // [name]
    Implicit,      // a parent created by a header such as [a.b] for a
    Dotted,        // created by a dotted key such as a.b = 1
    Inline,        // { ... }
    ArrayElement,  // one [[name]] table
};

struct NodeTable {
    NodeMap entries;
    TableOrigin origin = TableOrigin::Root;
    // Set once the table is defined (by its header, or by dotted keys of an earlier
    // section); a defined table cannot be opened again by a header or dotted keys.
    bool defined = false;
};

struct NodeArray {
    std::vector<Node> elements;
    bool of_tables = false;  // built from [[name]] headers; otherwise a closed value
};

struct Node {
    std::variant<std::string, Integer, Float, bool, DateTime, NodeArray, NodeTable> payload;
    Span span;

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    bool is(Kind k) const { return kind() == k; }
    const std::string& as_string() const { return std::get<std::string>(payload); }
    const Integer& as_integer() const { return std::get<Integer>(payload); }
    const Float& as_float() const { return std::get<Float>(payload); }
    bool as_bool() const { return std::get<bool>(payload); }
    const DateTime& as_datetime() const { return std::get<DateTime>(payload); }
    const NodeArray& as_array() const { return std::get<NodeArray>(payload); }
    const NodeTable& as_table() const { return std::get<NodeTable>(payload); }
    NodeArray& as_array() { return std::get<NodeArray>(payload); }
    NodeTable& as_table() { return std::get<NodeTable>(payload); }

    // The entry under a key of a table node, or none (also for other kinds).
    const Node* find(std::string_view key) const;
};

struct Entry {
    Span key_span;  // the key as written, quotes included (the last part of a dotted key)
    Node value;
};

// A parsed text: the source it was read from and its root table.
class Document {
  public:
    Document(std::string source, Node root) : source_(std::move(source)), root_(std::move(root)) {}

    const Node& root() const { return root_; }
    std::string_view source() const { return source_; }
    // The text of a node as written (a number's literal, a string with its quotes).
    std::string_view raw(const Node& node) const {
        return std::string_view(source_).substr(node.span.start, node.span.end - node.span.start);
    }

  private:
    std::string source_;
    Node root_;
};

// ---------------------------------------------------------------------------------
// The owned value tree.

class Value;
using ValueArray = std::vector<Value>;
// Keys unique, iterated in ascending byte order; inserting a present key replaces it.
using ValueTable = std::map<std::string, Value, std::less<>>;

class Value {
  public:
    using Payload = std::variant<std::string, std::int64_t, double, bool, DateTime, ValueArray, ValueTable>;

    Value() : payload_(ValueTable{}) {}
    Value(std::string s) : payload_(std::move(s)) {}
    Value(const char* s) : payload_(std::string(s)) {}
    Value(std::int64_t i) : payload_(i) {}
    Value(int i) : payload_(std::int64_t{i}) {}
    Value(double d) : payload_(d) {}
    Value(bool b) : payload_(b) {}
    Value(DateTime d) : payload_(std::move(d)) {}
    Value(ValueArray a) : payload_(std::move(a)) {}
    Value(ValueTable t) : payload_(std::move(t)) {}

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    bool is(Kind k) const { return kind() == k; }
    const std::string& as_string() const { return std::get<std::string>(payload_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(payload_); }
    double as_float() const { return std::get<double>(payload_); }
    bool as_bool() const { return std::get<bool>(payload_); }
    const DateTime& as_datetime() const { return std::get<DateTime>(payload_); }
    const ValueArray& as_array() const { return std::get<ValueArray>(payload_); }
    const ValueTable& as_table() const { return std::get<ValueTable>(payload_); }
    ValueArray& as_array() { return std::get<ValueArray>(payload_); }
    ValueTable& as_table() { return std::get<ValueTable>(payload_); }
    const Payload& payload() const { return payload_; }

    // The entry under a key of a table value, or none (also for other kinds).
    const Value* find(std::string_view key) const;

    // Floats compare by bits, so a NaN equals a NaN with the same bits.
    friend bool operator==(const Value& a, const Value& b);

  private:
    Payload payload_;
};

}  // namespace zembrio::toml
