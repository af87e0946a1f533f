// Links on Windows: a reparse point whose tag is a name surrogate (a symbolic link, a
// junction, a Linux link under wine). The standard library's answer misses them here.
#pragma once

#include <filesystem>

namespace zembrio::platform {

bool is_name_surrogate(const std::filesystem::path& path);

// Makes the balloon folder walks use it; call once at process start.
void install_link_test();

}  // namespace zembrio::platform
