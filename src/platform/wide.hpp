// Conversions between Windows UTF-16 and the UTF-8 the core speaks.
//
// WTF-8 keeps unpaired surrogates (encoded as three-byte sequences), so a path read from the
// system can be handed back to it unchanged even when it is not valid Unicode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembrio::platform {

std::string wide_to_wtf8(std::wstring_view w);
std::wstring wtf8_to_wide(std::string_view s);
// Strict: none when the text holds an unpaired surrogate.
std::optional<std::string> wide_to_utf8(std::wstring_view w);
// Each unpaired surrogate becomes U+FFFD: the form for messages and comparisons.
std::string wide_to_utf8_lossy(std::wstring_view w);
std::wstring utf8_to_wide(std::string_view s);

}  // namespace zembrio::platform
