// The value parsers of the monitor rectangle options `--origin X,Y` and `--size W,H`.
//
// The daemon and the parade window format these when they launch a child; a user may type
// them too. They run inside the command-line parser, so a refusal is a usage error.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zembrio::cli {

// A monitor's top-left corner in physical pixels; any pair, negatives included.
struct Origin {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Origin&) const = default;
};

// A monitor's width and height in physical pixels, both at least 1.
struct Size {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Size&) const = default;
};

// The two trimmed halves of "X,Y", or "expected `X,Y`, got {:?}".
std::expected<std::pair<std::string_view, std::string_view>, std::string> split_xy(std::string_view text);

// The value is UTF-8 here; the parser reports invalid UTF-8 itself before calling these.
std::expected<Size, std::string> parse_size_arg(std::string_view raw);
std::expected<Origin, std::string> parse_origin_arg(std::string_view raw);

}  // namespace zembrio::cli
