// Putting a finished file in place of another: the one step of the stores' atomic writes
// that the standard library cannot give with the system's own error text. Built on both
// sides.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zembrio::platform {

// Renames `from` over `to`, replacing a file that is there (on Windows a move with
// replace-existing semantics); gives the system's text of the failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

}  // namespace zembrio::platform
