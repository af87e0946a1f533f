// Shared by the TOML tests: the canonical dump of a document, the same text that
// scripts/toml_expect.py writes from python3's tomllib, and file reading.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/toml/value.hpp"

namespace zembrio::toml::testing {

inline std::string dump_quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '"') {
            out += "\\\"";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Date-times as Python's isoformat writes them: microseconds, "+00:00" for Z.
inline std::string dump_datetime(const DateTime& dt) {
    char buf[64];
    std::string out;
    if (dt.date) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.date->year, dt.date->month, dt.date->day);
        out += buf;
    }
    if (dt.time) {
        if (dt.date) out += 'T';
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.time->hour, dt.time->minute, dt.time->second);
        out += buf;
        if (const unsigned micro = dt.time->nanosecond / 1000; micro != 0) {
            std::snprintf(buf, sizeof buf, ".%06u", micro);
            out += buf;
        }
    }
    if (dt.offset_minutes) {
        const int m = *dt.offset_minutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
        out += buf;
    }
    if (dt.date && dt.time) return (dt.offset_minutes ? "datetime " : "datetime-local ") + out;
    return (dt.date ? "date " : "time ") + out;
}

inline std::string dump_float(double v) {
    if (std::isnan(v)) return "float nan";
    if (std::isinf(v)) return v > 0 ? "float inf" : "float -inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "float 0x%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    return buf;
}

inline std::string dump(const Document& doc, const Node& node, int indent = 0) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    switch (node.kind()) {
        case Kind::Table: {
            const auto& entries = node.as_table().entries;
            if (entries.empty()) return "{}";
            std::string out = "{\n";
            for (const auto& [key, entry] : entries)
                out += pad + "  " + dump_quote(key) + " = " + dump(doc, entry.value, indent + 2) + "\n";
            return out + pad + "}";
        }
        case Kind::Array: {
            const auto& elements = node.as_array().elements;
            if (elements.empty()) return "[]";
            std::string out = "[\n";
            for (const auto& e : elements) out += pad + "  " + dump(doc, e, indent + 2) + "\n";
            return out + pad + "]";
        }
        case Kind::Boolean:
            return node.as_bool() ? "bool true" : "bool false";
        case Kind::Integer: {
            const Integer& i = node.as_integer();
            if (!i.overflowed) return "int " + i.decimal();
            // Beyond 128 bits only the (decimal) literal knows the value.
            std::string digits;
            for (char c : doc.raw(node))
                if (c != '_' && c != '+') digits += c;
            return "int " + digits;
        }
        case Kind::Float:
            return dump_float(node.as_float().value);
        case Kind::String:
            return "str " + dump_quote(node.as_string());
        case Kind::DateTime:
            return dump_datetime(node.as_datetime());
    }
    return "?";
}

inline std::string dump(const Document& doc) { return dump(doc, doc.root()) + "\n"; }

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zembrio::toml::testing
