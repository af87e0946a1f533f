#include "core/config_schema.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <span>

#include "core/toml/reader.hpp"
#include "core/toml/writer.hpp"
#include "core/util/float_text.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio {
namespace {

using toml::Error;
using toml::Kind;
using Result = std::expected<void, Error>;

// ---------------------------------------------------------------------------------
// One reading interface over the two inputs: a document node (spans, exact integers,
// literals judged when read) or an owned value (no spans, 64-bit integers, date-times
// standing for their text).

class Item {
  public:
    explicit Item(const toml::Node& node) : node_(&node) {}
    explicit Item(const toml::Value& value) : value_(&value) {}

    bool document() const { return node_ != nullptr; }
    std::optional<toml::Span> span() const {
        if (node_) return node_->span;
        return std::nullopt;
    }
    // A value's date-time reads as a string holding its text.
    Kind kind() const {
        if (node_) return node_->kind();
        return value_->is(Kind::DateTime) ? Kind::String : value_->kind();
    }
    bool is_datetime() const { return node_ ? node_->is(Kind::DateTime) : value_->is(Kind::DateTime); }

    std::string text() const {
        if (node_) return node_->as_string();
        return value_->is(Kind::DateTime) ? value_->as_datetime().text() : value_->as_string();
    }
    toml::Integer integer() const {
        return node_ ? node_->as_integer() : toml::Integer::of(value_->as_integer());
    }
    toml::Float real() const { return node_ ? node_->as_float() : toml::Float{value_->as_float(), false}; }
    bool boolean() const { return node_ ? node_->as_bool() : value_->as_bool(); }

    std::size_t size() const {
        if (node_) {
            return node_->is(Kind::Array) ? node_->as_array().elements.size()
                                          : node_->as_table().entries.size();
        }
        return value_->is(Kind::Array) ? value_->as_array().size() : value_->as_table().size();
    }
    Item element(std::size_t i) const {
        return node_ ? Item(node_->as_array().elements[i]) : Item(value_->as_array()[i]);
    }
    // Calls visit(key, item) for each entry in ascending byte order of the keys, until
    // one fails.
    template <class Visit>
    Result for_each_entry(Visit&& visit) const {
        if (node_) {
            for (const auto& [key, entry] : node_->as_table().entries)
                if (auto r = visit(std::string_view(key), Item(entry.value)); !r) return r;
        } else {
            for (const auto& [key, value] : value_->as_table())
                if (auto r = visit(std::string_view(key), Item(value)); !r) return r;
        }
        return {};
    }

  private:
    const toml::Node* node_ = nullptr;
    const toml::Value* value_ = nullptr;
};

Error error_at(const Item& item, std::string message) {
    Error e(std::move(message));
    e.span = item.span();
    return e;
}

Error decorated(Error e, const Item& value, std::string_view key) {
    if (const auto s = value.span()) e.or_span(*s);
    e.under_key(std::string(key));
    return e;
}

std::string float_text(double v) { return std::isnan(v) ? "NaN" : float_toml(v); }

// What a message says was found.
std::string unexpected_text(const Item& item) {
    switch (item.kind()) {
        case Kind::String:
            return "string " + text::quoted_excerpt(item.text());
        case Kind::Integer: {
            const toml::Integer i = item.integer();
            if (i.fits_i64() || i.fits_u64()) return format("integer `{}`", i.decimal());
            return format("integer `{}` as {}", i.decimal(), i.fits_i128() ? "i128" : "u128");
        }
        case Kind::Float:
            return format("floating point `{}`", float_text(item.real().value));
        case Kind::Boolean:
            return format("boolean `{}`", item.boolean());
        case Kind::Array:
            return "sequence";
        case Kind::Table:
        case Kind::DateTime:
            return "map";
    }
    return "map";
}

Error type_error(const Item& item, std::string_view expecting) {
    return error_at(item, format("invalid type: {}, expected {}", unexpected_text(item), expecting));
}

// A document's number literal is judged when it is read: beyond 128 bits, or a finite
// float literal beyond the double range, it fails whatever the target.
std::optional<Error> literal_overflow(const Item& item) {
    if (!item.document()) return std::nullopt;
    if (item.kind() == Kind::Integer && item.integer().overflowed)
        return error_at(item, "integer number overflowed");
    if (item.kind() == Kind::Float && item.real().overflowed)
        return error_at(item, "floating-point number overflowed");
    return std::nullopt;
}

// A skipped value is not converted, but its number literals still are judged.
Result check_skipped(const Item& item) {
    if (!item.document()) return {};
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() == Kind::Array) {
        for (std::size_t i = 0; i < item.size(); ++i)
            if (auto r = check_skipped(item.element(i)); !r) return r;
    } else if (item.kind() == Kind::Table) {
        return item.for_each_entry([](std::string_view key, const Item& value) -> Result {
            if (auto r = check_skipped(value); !r)
                return std::unexpected(decorated(std::move(r.error()), value, key));
            return {};
        });
    }
    return {};
}

// ---------------------------------------------------------------------------------
// Value readers, one per target kind.

template <class U>
std::expected<U, Error> read_unsigned(const Item& item, std::string_view expecting) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Integer) return std::unexpected(type_error(item, expecting));
    const toml::Integer i = item.integer();
    if (!i.fits_i64() && !i.fits_u64()) return std::unexpected(type_error(item, expecting));
    if (i.negative || i.magnitude > std::numeric_limits<U>::max())
        return std::unexpected(
            error_at(item, format("invalid value: {}, expected {}", unexpected_text(item), expecting)));
    return static_cast<U>(i.magnitude);
}

std::expected<std::uint64_t, Error> read_usize(const Item& item) {
    return read_unsigned<std::uint64_t>(item, "usize");
}
std::expected<std::uint64_t, Error> read_u64(const Item& item) {
    return read_unsigned<std::uint64_t>(item, "u64");
}
std::expected<std::uint32_t, Error> read_u32(const Item& item) {
    return read_unsigned<std::uint32_t>(item, "u32");
}
std::expected<std::uint8_t, Error> read_u8(const Item& item) {
    return read_unsigned<std::uint8_t>(item, "u8");
}

std::expected<std::int32_t, Error> read_i32(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Integer) return std::unexpected(type_error(item, "i32"));
    const toml::Integer i = item.integer();
    if (!i.fits_i64() && !i.fits_u64()) return std::unexpected(type_error(item, "i32"));
    const __int128 v = i.to_i128();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(
            error_at(item, format("invalid value: {}, expected i32", unexpected_text(item))));
    return static_cast<std::int32_t>(v);
}

// The nearest single-precision value; beyond the single range an infinity of the same
// sign (a plain conversion would be undefined there). Infinities and NaN are kept.
float narrow_to_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // Halfway between the largest float and 2^128: from here on the nearest is infinity.
    constexpr double rounds_to_inf = 340282356779733661637539395458142568448.0;
    const double a = std::fabs(d);
    if (std::isnan(d) || a <= max) return static_cast<float>(d);
    const float inf = std::numeric_limits<float>::infinity();
    if (a >= rounds_to_inf) return d < 0 ? -inf : inf;
    return static_cast<float>(d < 0 ? -max : max);
}

std::expected<float, Error> read_f32(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() == Kind::Float) return narrow_to_f32(item.real().value);
    if (item.kind() != Kind::Integer) return std::unexpected(type_error(item, "f32"));
    const toml::Integer i = item.integer();
    if (i.fits_i64()) return static_cast<float>(i.to_i64());
    if (i.fits_u64()) return static_cast<float>(i.to_u64());
    return std::unexpected(type_error(item, "f32"));
}

std::expected<bool, Error> read_bool(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Boolean) return std::unexpected(type_error(item, "a boolean"));
    return item.boolean();
}

std::expected<std::string, Error> read_text(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::String) return std::unexpected(type_error(item, "a string"));
    return item.text();
}

std::expected<std::optional<std::string>, Error> read_opt_text(const Item& item) {
    auto v = read_text(item);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<std::string>(std::move(*v));
}

std::expected<std::vector<std::string>, Error> read_text_list(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Array) return std::unexpected(type_error(item, "a sequence"));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < item.size(); ++i) {
        auto v = read_text(item.element(i));
        if (!v) return std::unexpected(std::move(v.error()));
        out.push_back(std::move(*v));
    }
    return out;
}

// An array of at least N elements (the document form ignores further ones unread; the
// value form refuses them); elements are read in order before the length is judged.
template <class U, std::size_t N>
std::expected<std::array<U, N>, Error> read_fixed(const Item& item, std::string_view expecting,
                                                  std::expected<U, Error> (*read_element)(const Item&)) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Array) return std::unexpected(type_error(item, expecting));
    std::array<U, N> out{};
    const std::size_t n = item.size();
    for (std::size_t i = 0; i < std::min(n, N); ++i) {
        auto v = read_element(item.element(i));
        if (!v) return std::unexpected(std::move(v.error()));
        out[i] = *v;
    }
    if (n < N) return std::unexpected(error_at(item, format("invalid length {}, expected {}", n, expecting)));
    if (n > N && !item.document())
        return std::unexpected(
            error_at(item, format("invalid length {}, expected fewer elements in array", n)));
    return out;
}

std::expected<std::array<std::uint32_t, 2>, Error> read_cell_size(const Item& item) {
    return read_fixed<std::uint32_t, 2>(item, "an array of length 2", read_u32);
}

std::expected<std::optional<Rgb>, Error> read_color(const Item& item) {
    auto v = read_fixed<std::uint8_t, 3>(item, "an array of length 3", read_u8);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<Rgb>(Rgb{(*v)[0], (*v)[1], (*v)[2]});
}

// ----- named choices -----

template <class Choice>
constexpr std::size_t kChoiceCount = 0;
template <>
constexpr std::size_t kChoiceCount<MonitorChoice> = 2;
template <>
constexpr std::size_t kChoiceCount<HintCorner> = 2;
template <>
constexpr std::size_t kChoiceCount<MessagePosition> = 3;
template <>
constexpr std::size_t kChoiceCount<WeatherMode> = 6;

template <class Choice>
std::expected<Choice, Error> choice_from_name(std::string_view text) {
    constexpr std::size_t n = kChoiceCount<Choice>;
    for (std::size_t i = 0; i < n; ++i)
        if (name(static_cast<Choice>(i)) == text) return static_cast<Choice>(i);
    std::string names;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) names += (n == 2) ? " or " : ", ";
        names += format("`{}`", name(static_cast<Choice>(i)));
    }
    if (n > 2) names = "one of " + names;
    return std::unexpected(Error(format("unknown variant `{}`, expected {}", text::excerpt(text), names)));
}

// A name as a string, or a table of one entry whose key is the name and whose value is
// empty. Other kinds: "wanted string or table" from a document, a unit-variant type
// error from a value (date-times included, which elsewhere stand for their text).
template <class Choice>
std::expected<Choice, Error> read_choice(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    auto other_kind = [&] {
        return std::unexpected(error_at(item, item.document()
                                                  ? "wanted string or table"
                                                  : "invalid type: unit variant, expected string only"));
    };
    if (item.is_datetime()) return other_kind();
    if (item.kind() == Kind::String) {
        auto v = choice_from_name<Choice>(item.text());
        if (!v) return std::unexpected(error_at(item, std::move(v.error().message)));
        return *v;
    }
    if (item.kind() != Kind::Table) return other_kind();
    if (item.size() == 0)
        return std::unexpected(error_at(item, "wanted exactly 1 element, found 0 elements"));
    if (item.size() > 1)
        return std::unexpected(error_at(item, "wanted exactly 1 element, more than 1 element"));
    std::expected<Choice, Error> out = std::unexpected(Error());
    (void)item.for_each_entry([&](std::string_view key, const Item& value) -> Result {
        auto v = choice_from_name<Choice>(key);
        if (!v) {
            out = std::unexpected(error_at(item, std::move(v.error().message)));
        } else if (value.kind() == Kind::Table) {
            out = value.size() == 0 ? std::expected<Choice, Error>(*v)
                                    : std::unexpected(error_at(value, "expected empty table"));
        } else if (value.kind() == Kind::Array) {
            out = value.size() == 0 ? std::expected<Choice, Error>(*v)
                                    : std::unexpected(error_at(value, "expected empty array"));
        } else {
            out = std::unexpected(
                error_at(value, format("expected table, found {}", toml::kind_name(value.kind()))));
        }
        return {};
    });
    return out;
}

// ---------------------------------------------------------------------------------
// The declarative key tables. Each field binds a key to a member and to its reader,
// its value-table writer and its config.toml text writer.

template <class R>
struct FieldSpec {
    std::string_view key;
    Result (*read)(const Item& item, R& record);
    Result (*put)(toml::ValueTable& table, std::string_view key, const R& record);
    void (*text)(std::string& out, std::string_view key, const R& record);
};

template <class R>
struct Schema;  // expecting, fields, absent()

template <class T>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
    using Record = R;
    using Type = M;
};
template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::Record;
template <auto Member>
using TypeOf = typename MemberOf<decltype(Member)>::Type;

template <auto Member, auto Read>
Result read_into(const Item& item, RecordOf<Member>& record) {
    auto v = Read(item);
    if (!v) return std::unexpected(std::move(v.error()));
    record.*Member = std::move(*v);
    return {};
}

template <class R>
std::size_t field_index(std::string_view key) {
    const auto& fields = Schema<R>::fields;
    for (std::size_t i = 0; i < std::size(fields); ++i)
        if (fields[i].key == key) return i;
    return std::size(fields);
}

// A record from a table (by key), an array (by position) or, in a document, a date-time
// (every key absent); the first failure ends the read.
template <class R>
std::expected<R, Error> read_record(const Item& item) {
    using S = Schema<R>;
    constexpr std::size_t field_count = std::size(S::fields);
    static_assert(field_count <= 32);
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    R record = S::absent();
    switch (item.kind()) {
        case Kind::Table: {
            std::bitset<32> seen;
            auto r = item.for_each_entry([&](std::string_view key, const Item& value) -> Result {
                const std::size_t index = field_index<R>(key);
                if (index == field_count) {
                    if (auto s = check_skipped(value); !s)
                        return std::unexpected(decorated(std::move(s.error()), value, key));
                    return {};
                }
                if (seen[index])
                    return std::unexpected(decorated(
                        error_at(value, format("duplicate field `{}`", text::excerpt(key))), value, key));
                seen[index] = true;
                if (auto s = S::fields[index].read(value, record); !s)
                    return std::unexpected(decorated(std::move(s.error()), value, key));
                return {};
            });
            if (!r) return std::unexpected(std::move(r.error()));
            return record;
        }
        case Kind::Array: {
            const std::size_t n = item.size();
            for (std::size_t i = 0; i < std::min(n, field_count); ++i) {
                const Item element = item.element(i);
                if (auto s = S::fields[i].read(element, record); !s) {
                    Error e = std::move(s.error());
                    if (const auto span = element.span()) e.or_span(*span);
                    return std::unexpected(std::move(e));
                }
            }
            if (n > field_count && !item.document())
                return std::unexpected(
                    error_at(item, format("invalid length {}, expected fewer elements in array", n)));
            return record;
        }
        case Kind::DateTime:  // a document's; a value's date-time reads as a string
            return record;
        default:
            return std::unexpected(type_error(item, S::expecting));
    }
}

template <class R>
std::expected<std::vector<R>, Error> read_record_list(const Item& item) {
    if (auto e = literal_overflow(item)) return std::unexpected(std::move(*e));
    if (item.kind() != Kind::Array) return std::unexpected(type_error(item, "a sequence"));
    std::vector<R> out;
    out.reserve(item.size());
    for (std::size_t i = 0; i < item.size(); ++i) {
        const Item element = item.element(i);
        auto v = read_record<R>(element);
        if (!v) {
            Error e = std::move(v.error());
            if (const auto span = element.span()) e.or_span(*span);
            return std::unexpected(std::move(e));
        }
        out.push_back(std::move(*v));
    }
    return out;
}

// ----- value-table writers -----

template <class R>
Result serialize_record(toml::ValueTable& into, std::string_view key, const R& record) {
    toml::ValueTable table;
    for (const auto& f : Schema<R>::fields)
        if (auto r = f.put(table, f.key, record); !r) return r;
    into.insert_or_assign(std::string(key), toml::Value(std::move(table)));
    return {};
}

template <class R>
Result serialize_record_list(toml::ValueTable& into, std::string_view key, const std::vector<R>& list) {
    toml::ValueArray tables;
    for (const R& record : list) {
        toml::ValueTable holder;
        if (auto r = serialize_record(holder, key, record); !r) return r;
        tables.push_back(std::move(holder.begin()->second));
    }
    into.insert_or_assign(std::string(key), toml::Value(std::move(tables)));
    return {};
}

template <auto Member, auto Put>
Result put_member(toml::ValueTable& table, std::string_view key, const RecordOf<Member>& record) {
    return Put(table, key, record.*Member);
}

template <class Choice>
Result put_choice(toml::ValueTable& table, std::string_view key, Choice value) {
    return config_ser::put_string(table, key, name(value));
}

Result put_text_list(toml::ValueTable& table, std::string_view key, const std::vector<std::string>& list) {
    toml::ValueArray values(list.begin(), list.end());
    table.insert_or_assign(std::string(key), toml::Value(std::move(values)));
    return {};
}

Result put_i32(toml::ValueTable& table, std::string_view key, std::int32_t value) {
    table.insert_or_assign(std::string(key), toml::Value(static_cast<std::int64_t>(value)));
    return {};
}

Result put_color(toml::ValueTable& table, std::string_view key, const std::optional<Rgb>& color) {
    if (!color) return {};
    toml::ValueArray values{toml::Value(static_cast<std::int64_t>(color->r)),
                            toml::Value(static_cast<std::int64_t>(color->g)),
                            toml::Value(static_cast<std::int64_t>(color->b))};
    table.insert_or_assign(std::string(key), toml::Value(std::move(values)));
    return {};
}

Result put_hint_corner_field(toml::ValueTable& table, std::string_view, HintCorner value) {
    return config_ser::put_hint_corner(table, value);
}

Result put_cell_size(toml::ValueTable& table, std::string_view key,
                     const std::array<std::uint32_t, 2>& size) {
    toml::ValueArray values{toml::Value(static_cast<std::int64_t>(size[0])),
                            toml::Value(static_cast<std::int64_t>(size[1]))};
    table.insert_or_assign(std::string(key), toml::Value(std::move(values)));
    return {};
}

template <auto Member>
Result put_section(toml::ValueTable& table, std::string_view key, const RecordOf<Member>& record) {
    return serialize_record(table, key, record.*Member);
}

template <auto Member>
Result put_section_list(toml::ValueTable& table, std::string_view key, const RecordOf<Member>& record) {
    if ((record.*Member).empty()) return {};
    return serialize_record_list(table, key, record.*Member);
}

// ----- config.toml text writers -----

std::string list_literal(const std::vector<std::string>& elements) {
    if (elements.empty()) return "[]";
    if (elements.size() == 1) return "[" + elements[0] + "]";
    std::string out = "[\n";
    for (const auto& e : elements) out += "    " + e + ",\n";
    return out + "]";
}

std::optional<std::string> literal_f32(float v) { return float_toml(v); }
std::optional<std::string> literal_bool(bool v) { return v ? "true" : "false"; }
std::optional<std::string> literal_u64(std::uint64_t v) { return std::to_string(v); }
std::optional<std::string> literal_u32(std::uint32_t v) { return std::to_string(v); }
std::optional<std::string> literal_i32(std::int32_t v) { return std::to_string(v); }
std::optional<std::string> literal_text(const std::string& v) { return toml::string_literal(v); }
std::optional<std::string> literal_opt_text(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    return toml::string_literal(*v);
}
std::optional<std::string> literal_text_list(const std::vector<std::string>& v) {
    std::vector<std::string> elements;
    for (const auto& s : v) elements.push_back(toml::string_literal(s));
    return list_literal(elements);
}
std::optional<std::string> literal_cell_size(const std::array<std::uint32_t, 2>& v) {
    return list_literal({std::to_string(v[0]), std::to_string(v[1])});
}
std::optional<std::string> literal_color(const std::optional<Rgb>& v) {
    if (!v) return std::nullopt;
    return list_literal({std::to_string(v->r), std::to_string(v->g), std::to_string(v->b)});
}
template <class Choice>
std::optional<std::string> literal_choice(Choice v) {
    return toml::string_literal(name(v));
}

template <auto Member, auto Literal>
void text_line(std::string& out, std::string_view key, const RecordOf<Member>& record) {
    if (const std::optional<std::string> literal = Literal(record.*Member)) {
        out += key;
        out += " = ";
        out += *literal;
        out += '\n';
    }
}

template <class R>
void text_lines(std::string& out, const R& record) {
    for (const auto& f : Schema<R>::fields) f.text(out, f.key, record);
}

template <auto Member>
void text_section(std::string& out, std::string_view key, const RecordOf<Member>& record) {
    out += "\n[";
    out += key;
    out += "]\n";
    text_lines(out, record.*Member);
}

template <auto Member>
void text_section_list(std::string& out, std::string_view key, const RecordOf<Member>& record) {
    for (const auto& entry : record.*Member) {
        out += "\n[[";
        out += key;
        out += "]]\n";
        text_lines(out, entry);
    }
}

// ----- field makers -----

template <auto Member, auto Read, auto Put, auto Literal>
constexpr FieldSpec<RecordOf<Member>> scalar(std::string_view key) {
    return {key, read_into<Member, Read>, put_member<Member, Put>, text_line<Member, Literal>};
}

template <auto Member>
constexpr FieldSpec<RecordOf<Member>> usize_field(std::string_view key) {
    return scalar<Member, read_usize, config_ser::put_u64, literal_u64>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> u64_field(std::string_view key) {
    return scalar<Member, read_u64, config_ser::put_u64, literal_u64>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> u32_field(std::string_view key) {
    return scalar<Member, read_u32, config_ser::put_u32, literal_u32>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> i32_field(std::string_view key) {
    return scalar<Member, read_i32, put_i32, literal_i32>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> f32_field(std::string_view key) {
    return scalar<Member, read_f32, config_ser::put_f32, literal_f32>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> bool_field(std::string_view key) {
    return scalar<Member, read_bool, config_ser::put_bool, literal_bool>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> text_field(std::string_view key) {
    return scalar<Member, read_text, config_ser::put_string, literal_text>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> opt_text_field(std::string_view key) {
    return scalar<Member, read_opt_text, config_ser::put_opt_string, literal_opt_text>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> choice_field(std::string_view key) {
    using Choice = TypeOf<Member>;
    return scalar<Member, read_choice<Choice>, put_choice<Choice>, literal_choice<Choice>>(key);
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> section_field(std::string_view key) {
    using Section = TypeOf<Member>;
    return {key, read_into<Member, read_record<Section>>, put_section<Member>, text_section<Member>};
}
template <auto Member>
constexpr FieldSpec<RecordOf<Member>> list_field(std::string_view key) {
    using Entry = typename TypeOf<Member>::value_type;
    return {key, read_into<Member, read_record_list<Entry>>, put_section_list<Member>,
            text_section_list<Member>};
}

// ----- the tables -----

template <>
struct Schema<BalloonsConfig> {
    using R = BalloonsConfig;
    static constexpr std::string_view expecting = "struct BalloonsConfig";
    static constexpr FieldSpec<R> fields[] = {
        usize_field<&R::max>("max"),
        u32_field<&R::balloon_radius_rows>("balloon_radius_rows"),
        u32_field<&R::rope_min_small>("rope_min_small"),
        u32_field<&R::rope_min_big>("rope_min_big"),
        u32_field<&R::rope_max>("rope_max"),
        f32_field<&R::pendulum_g>("pendulum_g"),
        f32_field<&R::pendulum_damp>("pendulum_damp"),
        f32_field<&R::pendulum_drive>("pendulum_drive"),
        f32_field<&R::pendulum_period>("pendulum_period"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<HotkeyConfig> {
    using R = HotkeyConfig;
    static constexpr std::string_view expecting = "struct HotkeyConfig";
    static constexpr FieldSpec<R> fields[] = {
        text_field<&R::windows>("windows"),
        text_field<&R::macos>("macos"),
        text_field<&R::linux>("linux"),
        text_field<&R::editor>("editor"),
    };
    static R absent() { return HotkeyConfig::defaults(); }
};

template <>
struct Schema<BrowsersConfig> {
    using R = BrowsersConfig;
    static constexpr std::string_view expecting = "struct BrowsersConfig";
    static constexpr FieldSpec<R> fields[] = {
        scalar<&R::names, read_text_list, put_text_list, literal_text_list>("names"),
        bool_field<&R::restore_on_close>("restore_on_close"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<AssignmentsConfig> {
    using R = AssignmentsConfig;
    static constexpr std::string_view expecting = "struct AssignmentsConfig";
    static constexpr FieldSpec<R> fields[] = {
        opt_text_field<&R::big_1>("big_1"),         opt_text_field<&R::big_2>("big_2"),
        opt_text_field<&R::small_1>("small_1"),     opt_text_field<&R::small_2>("small_2"),
        opt_text_field<&R::small_3>("small_3"),     opt_text_field<&R::small_4>("small_4"),
        opt_text_field<&R::small_5>("small_5"),     opt_text_field<&R::small_6>("small_6"),
        opt_text_field<&R::small_7>("small_7"),     opt_text_field<&R::small_8>("small_8"),
        opt_text_field<&R::small_9>("small_9"),     opt_text_field<&R::balloon_1>("balloon_1"),
        opt_text_field<&R::balloon_2>("balloon_2"), opt_text_field<&R::balloon_3>("balloon_3"),
        opt_text_field<&R::balloon_4>("balloon_4"), opt_text_field<&R::balloon_5>("balloon_5"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<MessageConfig> {
    using R = MessageConfig;
    static constexpr std::string_view expecting = "struct MessageConfig";
    static constexpr FieldSpec<R> fields[] = {
        text_field<&R::text>("text"),
        choice_field<&R::position>("position"),
        f32_field<&R::fade_seconds>("fade_seconds"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<SkyConfig> {
    using R = SkyConfig;
    static constexpr std::string_view expecting = "struct SkyConfig";
    static constexpr FieldSpec<R> fields[] = {
        bool_field<&R::enabled>("enabled"),
        f32_field<&R::time_of_day>("time_of_day"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<GrassConfig> {
    using R = GrassConfig;
    static constexpr std::string_view expecting = "struct GrassConfig";
    static constexpr FieldSpec<R> fields[] = {
        opt_text_field<&R::tile>("tile"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<BackdropConfig> {
    using R = BackdropConfig;
    static constexpr std::string_view expecting = "struct BackdropConfig";
    static constexpr FieldSpec<R> fields[] = {
        text_field<&R::image>("image"),
        usize_field<&R::cols>("cols"),
        usize_field<&R::rows>("rows"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<WeatherConfig> {
    using R = WeatherConfig;
    static constexpr std::string_view expecting = "struct WeatherConfig";
    static constexpr FieldSpec<R> fields[] = {
        choice_field<&R::mode>("mode"),
        f32_field<&R::intensity>("intensity"),
        u64_field<&R::seed>("seed"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<StatsConfig> {
    using R = StatsConfig;
    static constexpr std::string_view expecting = "struct StatsConfig";
    static constexpr FieldSpec<R> fields[] = {
        bool_field<&R::show_days>("show_days"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<DecorationsConfig> {
    using R = DecorationsConfig;
    static constexpr std::string_view expecting = "struct DecorationsConfig";
    static constexpr FieldSpec<R> fields[] = {
        opt_text_field<&R::big>("big"),
        opt_text_field<&R::small>("small"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<AudioConfig> {
    using R = AudioConfig;
    static constexpr std::string_view expecting = "struct AudioConfig";
    static constexpr FieldSpec<R> fields[] = {
        f32_field<&R::volume>("volume"),      bool_field<&R::muted>("muted"),
        opt_text_field<&R::track>("track"),   usize_field<&R::strip_steps>("strip_steps"),
        text_field<&R::waveform>("waveform"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<PersonalityConfig> {
    using R = PersonalityConfig;
    static constexpr std::string_view expecting = "struct PersonalityConfig";
    static constexpr FieldSpec<R> fields[] = {
        text_field<&R::slot>("slot"),
        f32_field<&R::bob>("bob"),
        f32_field<&R::gait_speed>("gait_speed"),
        i32_field<&R::phase_offset>("phase_offset"),
        f32_field<&R::hop>("hop"),
        scalar<&R::color, read_color, put_color, literal_color>("color"),
    };
    static R absent() { return R{}; }
};

template <>
struct Schema<Config> {
    using R = Config;
    static constexpr std::string_view expecting = "struct Config";
    static constexpr FieldSpec<R> fields[] = {
        f32_field<&R::loop_seconds>("loop_seconds"),
        scalar<&R::cell_size, read_cell_size, put_cell_size, literal_cell_size>("cell_size"),
        choice_field<&R::monitor>("monitor"),
        usize_field<&R::max_cols>("max_cols"),
        u32_field<&R::fps_cap>("fps_cap"),
        text_field<&R::exit_hint>("exit_hint"),
        scalar<&R::hint_corner, read_choice<HintCorner>, put_hint_corner_field, literal_choice<HintCorner>>(
            "hint_corner"),
        section_field<&R::balloons>("balloons"),
        section_field<&R::hotkey>("hotkey"),
        section_field<&R::browsers>("browsers"),
        section_field<&R::assignments>("assignments"),
        section_field<&R::message>("message"),
        section_field<&R::sky>("sky"),
        section_field<&R::grass>("grass"),
        list_field<&R::backdrop>("backdrop"),
        section_field<&R::weather>("weather"),
        section_field<&R::stats>("stats"),
        section_field<&R::decorations>("decorations"),
        section_field<&R::audio>("audio"),
        list_field<&R::personality>("personality"),
    };
    static R absent() { return Config::defaults(); }
};

static_assert(std::size(Schema<Config>::fields) == ConfigField::unknown);
static_assert(std::size(Schema<AudioConfig>::fields) == AudioField::unknown);
static_assert(std::size(Schema<BalloonsConfig>::fields) == BalloonsField::unknown);
static_assert(std::size(Schema<AssignmentsConfig>::fields) == AssignmentsField::unknown);
static_assert(std::size(Schema<PersonalityConfig>::fields) == PersonalityField::unknown);

}  // namespace

// ---------------------------------------------------------------------------------

std::size_t ConfigField::from_name(std::string_view key) { return field_index<Config>(key); }
std::size_t AudioField::from_name(std::string_view key) { return field_index<AudioConfig>(key); }
std::size_t BalloonsField::from_name(std::string_view key) { return field_index<BalloonsConfig>(key); }
std::size_t AssignmentsField::from_name(std::string_view key) { return field_index<AssignmentsConfig>(key); }
std::size_t PersonalityField::from_name(std::string_view key) { return field_index<PersonalityConfig>(key); }

template <>
std::expected<MonitorChoice, toml::Error> from_name<MonitorChoice>(std::string_view text) {
    return choice_from_name<MonitorChoice>(text);
}
template <>
std::expected<HintCorner, toml::Error> from_name<HintCorner>(std::string_view text) {
    return choice_from_name<HintCorner>(text);
}
template <>
std::expected<MessagePosition, toml::Error> from_name<MessagePosition>(std::string_view text) {
    return choice_from_name<MessagePosition>(text);
}
template <>
std::expected<WeatherMode, toml::Error> from_name<WeatherMode>(std::string_view text) {
    return choice_from_name<WeatherMode>(text);
}

namespace config_ser {

std::expected<void, toml::Error> put_u32(toml::ValueTable& table, std::string_view key, std::uint32_t value) {
    table.insert_or_assign(std::string(key), toml::Value(static_cast<std::int64_t>(value)));
    return {};
}

std::expected<void, toml::Error> put_u64(toml::ValueTable& table, std::string_view key, std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(toml::Error("u64 value was too large"));
    table.insert_or_assign(std::string(key), toml::Value(static_cast<std::int64_t>(value)));
    return {};
}

std::expected<void, toml::Error> put_f32(toml::ValueTable& table, std::string_view key, float value) {
    const double wide =
        std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(value);
    table.insert_or_assign(std::string(key), toml::Value(wide));
    return {};
}

std::expected<void, toml::Error> put_bool(toml::ValueTable& table, std::string_view key, bool value) {
    table.insert_or_assign(std::string(key), toml::Value(value));
    return {};
}

std::expected<void, toml::Error> put_string(toml::ValueTable& table, std::string_view key,
                                            std::string_view value) {
    table.insert_or_assign(std::string(key), toml::Value(std::string(value)));
    return {};
}

std::expected<void, toml::Error> put_opt_string(toml::ValueTable& table, std::string_view key,
                                                const std::optional<std::string>& value) {
    if (value) return put_string(table, key, *value);
    return {};
}

std::expected<void, toml::Error> put_hint_corner(toml::ValueTable& table, HintCorner value) {
    return put_string(table, "hint_corner", name(value));
}

std::expected<toml::ValueTable, toml::Error> config_fragment(const Config& c) {
    toml::ValueTable t;
    std::expected<void, toml::Error> r;
    const auto step = [&](std::expected<void, toml::Error> s) {
        if (r && !s) r = std::move(s);
    };
    step(put_f32(t, "loop_seconds", c.loop_seconds));
    t.insert_or_assign("cell_size",
                       toml::Value(toml::ValueArray{toml::Value(static_cast<std::int64_t>(c.cell_size[0])),
                                                    toml::Value(static_cast<std::int64_t>(c.cell_size[1]))}));
    t.insert_or_assign("monitor", toml::Value(std::string(name(c.monitor))));
    step(put_u64(t, "max_cols", c.max_cols));
    step(put_u32(t, "fps_cap", c.fps_cap));
    step(put_string(t, "exit_hint", c.exit_hint));
    step(put_hint_corner(t, c.hint_corner));
    step(BalloonsConfig::serialize_value(t, c.balloons));
    step(HotkeyConfig::serialize_value(t, c.hotkey));
    step(BrowsersConfig::serialize_value(t, c.browsers));
    step(AssignmentsConfig::serialize_value(t, c.assignments));
    step(MessageConfig::serialize_value(t, c.message));
    step(SkyConfig::serialize_value(t, c.sky));
    step(GrassConfig::serialize_value(t, c.grass));
    if (!c.backdrop.empty()) step(BackdropConfig::serialize_value_list(t, c.backdrop));
    step(WeatherConfig::serialize_value(t, c.weather));
    step(StatsConfig::serialize_value(t, c.stats));
    step(DecorationsConfig::serialize_value(t, c.decorations));
    step(AudioConfig::serialize_value(t, c.audio));
    if (!c.personality.empty()) step(PersonalityConfig::serialize_value_list(t, c.personality));
    if (!r) return std::unexpected(std::move(r.error()));
    return t;
}

}  // namespace config_ser

// ----- the record readers and writers declared with the records -----

// The four members of each section record, all driven by its key table.
#define ZEMBRIO_SECTION_IO(Record, key)                                                      \
    std::string_view Record::expecting() { return Schema<Record>::expecting; }               \
    std::expected<Record, toml::Error> Record::deserialize_doc(const toml::Node& value) {    \
        return read_record<Record>(Item(value));                                             \
    }                                                                                        \
    std::expected<Record, toml::Error> Record::deserialize_value(const toml::Value& value) { \
        return read_record<Record>(Item(value));                                             \
    }                                                                                        \
    std::expected<void, toml::Error> Record::serialize_value(toml::ValueTable& table,        \
                                                             const Record& section) {        \
        return serialize_record(table, key, section);                                        \
    }

ZEMBRIO_SECTION_IO(BalloonsConfig, "balloons")
ZEMBRIO_SECTION_IO(HotkeyConfig, "hotkey")
ZEMBRIO_SECTION_IO(BrowsersConfig, "browsers")
ZEMBRIO_SECTION_IO(AssignmentsConfig, "assignments")
ZEMBRIO_SECTION_IO(MessageConfig, "message")
ZEMBRIO_SECTION_IO(SkyConfig, "sky")
ZEMBRIO_SECTION_IO(GrassConfig, "grass")
ZEMBRIO_SECTION_IO(WeatherConfig, "weather")
ZEMBRIO_SECTION_IO(StatsConfig, "stats")
ZEMBRIO_SECTION_IO(DecorationsConfig, "decorations")
ZEMBRIO_SECTION_IO(AudioConfig, "audio")
#undef ZEMBRIO_SECTION_IO

std::string_view BackdropConfig::expecting() { return Schema<BackdropConfig>::expecting; }
std::expected<std::vector<BackdropConfig>, toml::Error> BackdropConfig::deserialize_doc_list(
    const toml::Node& value) {
    return read_record_list<BackdropConfig>(Item(value));
}
std::expected<std::vector<BackdropConfig>, toml::Error> BackdropConfig::deserialize_value_list(
    const toml::Value& value) {
    return read_record_list<BackdropConfig>(Item(value));
}
std::expected<void, toml::Error> BackdropConfig::serialize_value_list(
    toml::ValueTable& table, const std::vector<BackdropConfig>& list) {
    return serialize_record_list(table, "backdrop", list);
}

std::string_view PersonalityConfig::expecting() { return Schema<PersonalityConfig>::expecting; }
std::expected<std::vector<PersonalityConfig>, toml::Error> PersonalityConfig::deserialize_doc_list(
    const toml::Node& value) {
    return read_record_list<PersonalityConfig>(Item(value));
}
std::expected<std::vector<PersonalityConfig>, toml::Error> PersonalityConfig::deserialize_value_list(
    const toml::Value& value) {
    return read_record_list<PersonalityConfig>(Item(value));
}
std::expected<void, toml::Error> PersonalityConfig::serialize_value_list(
    toml::ValueTable& table, const std::vector<PersonalityConfig>& list) {
    return serialize_record_list(table, "personality", list);
}

std::string_view Config::expecting() { return Schema<Config>::expecting; }

std::expected<Config, toml::Error> Config::deserialize_doc(const toml::Node& value) {
    return read_record<Config>(Item(value));
}

std::expected<Config, toml::Error> Config::deserialize_value(const toml::Value& value) {
    return read_record<Config>(Item(value));
}

std::expected<Config, toml::Error> Config::from_toml_text(std::string_view text) {
    std::expected<Config, toml::Error> config;
    {
        auto doc = toml::parse(text);
        if (!doc) return std::unexpected(std::move(doc.error()));
        config = deserialize_doc(doc->root());
    }
    // The document (its own copy of the text, its values) is gone before the error takes
    // its copy of the text.
    if (!config) config.error().source = std::string(text);
    return config;
}

std::expected<std::string, toml::Error> config_to_toml(const Config& config) {
    std::string out;
    out.reserve(1600);
    text_lines(out, config);
    return out;
}

}  // namespace zembrio
