// Paths shown in messages: the path as UTF-8 text, whatever the platform's native form.
#pragma once

#include <filesystem>
#include <string>

namespace zembrio {

// The path as the platform displays it, in UTF-8. On Windows the UTF-16 form is converted
// and an unpaired surrogate becomes U+FFFD; elsewhere the bytes are kept as they are.
std::string path_text(const std::filesystem::path& path);

}  // namespace zembrio
