#include "src/cli/geometry.hpp"

#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "src/cli/numbers.hpp"

namespace zembrio::cli {

std::expected<std::pair<std::string_view, std::string_view>, std::string> split_xy(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return std::unexpected(format("expected `X,Y`, got {:?}", text));
    return std::pair{text::trim(text.substr(0, comma)), text::trim(text.substr(comma + 1))};
}

std::expected<Size, std::string> parse_size_arg(std::string_view raw) {
    auto halves = split_xy(raw);
    if (!halves) return std::unexpected(halves.error());
    const auto w = read_decimal(halves->first, false, 0, UINT32_MAX);
    const auto h = w ? read_decimal(halves->second, false, 0, UINT32_MAX) : std::nullopt;
    if (!w || !h || *w == 0 || *h == 0) return std::unexpected(format("bad --size {:?}", raw));
    return Size{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::expected<Origin, std::string> parse_origin_arg(std::string_view raw) {
    auto halves = split_xy(raw);
    if (!halves) return std::unexpected(halves.error());
    const auto x = read_decimal(halves->first, true, INT32_MIN, INT32_MAX);
    const auto y = x ? read_decimal(halves->second, true, INT32_MIN, INT32_MAX) : std::nullopt;
    if (!x || !y) return std::unexpected(format("bad --origin {:?}", raw));
    return Origin{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

}  // namespace zembrio::cli
