#include "src/cli/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "core/util/text.hpp"

namespace zembrio::cli {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// The power of ten of the first significant digit of a checked float text ("120" gives 2,
// "0.05" gives -2, "1e-9" gives -9), saturated far beyond the range of a double.
long long decimal_magnitude(std::string_view s) {
    const auto e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    long long magnitude = 0;
    const auto first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    magnitude =
        first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        const bool minus = digits.front() == '-';
        if (digits.front() == '+' || minus) digits.remove_prefix(1);
        long long exponent = 0;
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        magnitude += minus ? -exponent : exponent;
    }
    return magnitude;
}

}  // namespace

std::optional<std::int64_t> read_decimal(std::string_view s, bool allow_minus, std::int64_t min,
                                         std::int64_t max) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // The limits are 32-bit, so stopping just past them keeps this far from overflow.
        if (value > max + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<double> read_float(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    const std::string lower = text::ascii_lower(s);
    if (lower == "inf" || lower == "infinity") return sign * std::numeric_limits<double>::infinity();
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] [e [sign] digits], with at least one digit in the mantissa.
    const std::size_t int_end = skip_digits(s, 0);
    std::size_t i = int_end;
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        const std::size_t frac_end = skip_digits(s, i + 1);
        frac_digits = frac_end - (i + 1);
        i = frac_end;
    }
    if (int_end == 0 && frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t exp_end = skip_digits(s, j);
        if (exp_end == j) return std::nullopt;
        i = exp_end;
    }
    if (i != s.size()) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the position of the first significant digit says
        // which way.
        return sign * (decimal_magnitude(s) < 0 ? 0.0 : std::numeric_limits<double>::infinity());
    }
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return sign * value;
}

}  // namespace zembrio::cli
