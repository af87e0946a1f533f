// Number readers shared by the command-line values: decimal integers and floats, written
// the way a user types them (no blanks, no digit separators, no hexadecimal).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrio::cli {

// An optional `+` (or `-` when `allow_minus`), then one or more ASCII digits, within
// [min, max].
std::optional<std::int64_t> read_decimal(std::string_view s, bool allow_minus, std::int64_t min,
                                         std::int64_t max);

// A 64-bit float: an optional sign, digits with an optional fraction and an optional exponent,
// or inf, infinity and nan in any letter case. Too large a value reads as infinity, too small
// as zero.
std::optional<double> read_float(std::string_view s);

}  // namespace zembrio::cli
