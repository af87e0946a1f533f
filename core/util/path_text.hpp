// Paths shown in messages: the path as UTF-8 text, whatever the platform's native form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// The path as the platform displays it, in UTF-8. On Windows the UTF-16 form is converted
// and an unpaired surrogate becomes U+FFFD; elsewhere the bytes are kept as they are.
std::string path_text(const std::filesystem::path& path);

// The path in UTF-8 when it is valid Unicode (no unpaired surrogate on Windows, valid
// UTF-8 elsewhere); none otherwise.
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

// A path from UTF-8 text (not the Windows code page): every path made from a user's text
// (a name typed on the command line, a path in the configuration) goes through here. On
// Windows what is not valid UTF-8 becomes U+FFFD; elsewhere the bytes are kept.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace zembrio
