// The read error of the TOML reader and of every reader built on it: a message, the
// byte range it concerns, the key path and, for text input, the source text that the
// display quotes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/toml/value.hpp"
#include "core/util/format.hpp"

namespace zembrio::toml {

struct Error {
    std::string message;
    std::optional<Span> span;
    std::vector<std::string> key_path;  // outermost key first
    std::optional<std::string> source;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, Span at) : message(std::move(msg)), span(at) {}

    // Decorations applied on the way out of a reader.
    Error& or_span(Span at) {
        if (!span) span = at;
        return *this;
    }
    Error& under_key(std::string key) {
        key_path.insert(key_path.begin(), std::move(key));
        return *this;
    }

    // With source text and span: the positioned form ("TOML parse error at line L,
    // column C", the gutter, the source line, the carets, the message); otherwise the
    // message and, when there is a key path, "in `a.b`". Every line ends with '\n'.
    std::string display() const;
};

inline void format_arg(std::string& out, const Error& e, const FormatSpec& spec) {
    detail::pad(out, e.display(), spec);
}

}  // namespace zembrio::toml
