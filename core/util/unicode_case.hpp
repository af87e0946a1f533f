// Unicode case mapping for names the user types: the letters of the Latin, Greek, Cyrillic
// and Armenian alphabets and the full-width Latin forms, with the one-to-many mappings of
// those blocks (ß upper-cases to "SS", İ lower-cases to "i" and a combining dot). Other
// characters are kept as they are; text that is not valid UTF-8 keeps its bytes.
#pragma once

#include <string>
#include <string_view>

namespace zembrio::text {

std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

}  // namespace zembrio::text
