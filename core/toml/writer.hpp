// TOML text forms of values for the writers of config.toml.
#pragma once

#include <string>
#include <string_view>

namespace zembrio::toml {

// A string as TOML text, in the first form its content allows: a basic string, a
// literal string (backslashes kept as they are, so Windows paths stay readable), a
// multi-line basic string, a multi-line literal string, and otherwise an escaped basic
// (or, with line feeds, multi-line basic) string. Multi-line forms of a text holding a
// line feed start with one right after the opening quotes.
std::string string_literal(std::string_view text);

}  // namespace zembrio::toml
