#include "core/toml/value.hpp"

#include <bit>
#include <cstdio>
#include <limits>

namespace zembrio::toml {
namespace {

constexpr unsigned __int128 kI64Limit = static_cast<unsigned __int128>(1) << 63;
constexpr unsigned __int128 kI128Limit = static_cast<unsigned __int128>(1) << 127;

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::String:
            return "string";
        case Kind::Integer:
            return "integer";
        case Kind::Float:
            return "float";
        case Kind::Boolean:
            return "boolean";
        case Kind::DateTime:
            return "datetime";
        case Kind::Array:
            return "array";
        case Kind::Table:
            return "table";
    }
    return "value";
}

Integer Integer::of(std::int64_t v) {
    Integer out;
    out.negative = v < 0;
    out.magnitude =
        v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
    return out;
}

bool Integer::fits_i64() const {
    if (overflowed) return false;
    return negative ? magnitude <= kI64Limit : magnitude < kI64Limit;
}

bool Integer::fits_u64() const {
    return !overflowed && !negative && magnitude <= std::numeric_limits<std::uint64_t>::max();
}

bool Integer::fits_i128() const {
    if (overflowed) return false;
    return negative ? magnitude <= kI128Limit : magnitude < kI128Limit;
}

std::int64_t Integer::to_i64() const { return static_cast<std::int64_t>(to_i128()); }

std::uint64_t Integer::to_u64() const { return static_cast<std::uint64_t>(magnitude); }

__int128 Integer::to_i128() const {
    // Two's complement negation in unsigned arithmetic also covers -2^127.
    const unsigned __int128 bits = negative ? ~magnitude + 1 : magnitude;
    return static_cast<__int128>(bits);
}

std::string Integer::decimal() const {
    std::string digits;
    unsigned __int128 v = magnitude;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return negative ? "-" + digits : digits;
}

std::string DateTime::text() const {
    std::string out;
    if (date) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date->year, date->month, date->day);
        out += buf;
    }
    if (time) {
        if (date) out += 'T';
        out += two_digits(time->hour) + ":" + two_digits(time->minute) + ":" + two_digits(time->second);
        if (time->nanosecond != 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(time->nanosecond));
            std::string frac = buf;
            while (frac.back() == '0') frac.pop_back();
            out += "." + frac;
        }
    }
    if (offset_minutes) {
        if (offset_z) {
            out += 'Z';
        } else {
            const int m = *offset_minutes;
            out += m < 0 ? '-' : '+';
            const int a = m < 0 ? -m : m;
            out += two_digits(a / 60) + ":" + two_digits(a % 60);
        }
    }
    return out;
}

const Node* Node::find(std::string_view key) const {
    if (!is(Kind::Table)) return nullptr;
    const auto& entries = as_table().entries;
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second.value;
}

const Value* Value::find(std::string_view key) const {
    if (!is(Kind::Table)) return nullptr;
    const auto& table = as_table();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (a.is(Kind::Float)) {
        return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    }
    return a.payload_ == b.payload_;
}

}  // namespace zembrio::toml
