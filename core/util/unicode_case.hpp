// Unicode case mapping for text the user types and the help window shows.
#pragma once

#include <string>
#include <string_view>

namespace zembrio::text {

// Lower-cases the letters of the Latin, Greek, Cyrillic and Armenian alphabets and the
// full-width Latin forms (İ gives "i" and a combining dot); other characters are kept, and
// text that is not valid UTF-8 keeps its bytes.
std::string unicode_lower(std::string_view s);

// The upper-case form of `c` into `out` (full Unicode, with the mappings that expand one
// character into several: "ß" gives "SS"); a character without one is appended unchanged.
void append_upper(std::u32string& out, char32_t c);

// The upper-case form of UTF-8 text; each invalid sequence becomes U+FFFD first.
std::string to_upper(std::string_view s);

}  // namespace zembrio::text
