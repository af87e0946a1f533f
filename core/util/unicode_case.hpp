// Full Unicode upper-casing (the default case conversion, with the mappings that expand one
// character into several: "ß" gives "SS").
#pragma once

#include <string>
#include <string_view>

namespace zembrio::text {

// The upper-case form of `c` into `out`; a character without one is appended unchanged.
void append_upper(std::u32string& out, char32_t c);

// The upper-case form of UTF-8 text; each invalid sequence becomes U+FFFD first.
std::string to_upper(std::string_view s);

}  // namespace zembrio::text
