// The schema of config.toml: which keys each record has, in which order, what each
// accepts and how it is refused. One declarative key table per record drives the
// readers of document nodes and of owned values, the writer into a value table (the
// configuration fragment) and the writer of config.toml text. The record readers
// themselves are the static members declared with the records in core/config.hpp.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/toml/error.hpp"
#include "core/toml/value.hpp"

namespace zembrio {

// Key identification: a key's number in its record's declaration order, compared byte
// for byte; any other key gives `unknown` (one past the last).
struct ConfigField {
    static constexpr std::size_t unknown = 20;
    static std::size_t from_name(std::string_view key);
};
struct AudioField {
    static constexpr std::size_t unknown = 5;
    static std::size_t from_name(std::string_view key);
};
struct BalloonsField {
    static constexpr std::size_t unknown = 9;
    static std::size_t from_name(std::string_view key);
};
struct AssignmentsField {
    static constexpr std::size_t unknown = 16;
    static std::size_t from_name(std::string_view key);
};
struct PersonalityField {
    static constexpr std::size_t unknown = 6;
    static std::size_t from_name(std::string_view key);
};

// A named choice by its exact, case-sensitive, whole written name; any other text
// fails with "unknown variant `{}`, expected ..." listing the names.
template <class Choice>
std::expected<Choice, toml::Error> from_name(std::string_view text);
template <>
std::expected<MonitorChoice, toml::Error> from_name<MonitorChoice>(std::string_view text);
template <>
std::expected<HintCorner, toml::Error> from_name<HintCorner>(std::string_view text);
template <>
std::expected<MessagePosition, toml::Error> from_name<MessagePosition>(std::string_view text);
template <>
std::expected<WeatherMode, toml::Error> from_name<WeatherMode>(std::string_view text);

// Key writers of the configuration fragment: each converts the value and inserts it
// under the key. Only put_u64 can fail: a value table holds signed 64-bit integers, so
// above 9223372036854775807 it gives "u64 value was too large".
namespace config_ser {

std::expected<void, toml::Error> put_u32(toml::ValueTable& table, std::string_view key, std::uint32_t value);
std::expected<void, toml::Error> put_u64(toml::ValueTable& table, std::string_view key, std::uint64_t value);
// The float widened exactly to 64 bits; a NaN loses its sign.
std::expected<void, toml::Error> put_f32(toml::ValueTable& table, std::string_view key, float value);
std::expected<void, toml::Error> put_bool(toml::ValueTable& table, std::string_view key, bool value);
std::expected<void, toml::Error> put_string(toml::ValueTable& table, std::string_view key,
                                            std::string_view value);
// Inserts nothing for none.
std::expected<void, toml::Error> put_opt_string(toml::ValueTable& table, std::string_view key,
                                                const std::optional<std::string>& value);
// Always under the key `hint_corner`.
std::expected<void, toml::Error> put_hint_corner(toml::ValueTable& table, HintCorner value);

// The whole configuration as a fragment: the twenty top-level entries in declaration
// order (empty backdrop and personality lists left out). The first value a TOML integer
// cannot hold fails the whole write.
std::expected<toml::ValueTable, toml::Error> config_fragment(const Config& config);

}  // namespace config_ser

// The whole configuration as config.toml text: the top-level keys, then one table per
// section in declaration order (a [[backdrop]] or [[personality]] table per entry), one
// blank line before each header, floats in their shortest single-precision form, values
// that are none left out. Config::defaults() gives the default file. Cannot fail; the
// error path is kept for the callers' sake.
std::expected<std::string, toml::Error> config_to_toml(const Config& config);

}  // namespace zembrio
