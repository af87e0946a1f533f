// The README the help window shows: where it is looked for beside the program, which file
// counts, and the restore of a missing one from the built-in copy. Portable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::help {

// README.md beside the executable, then the one above a debug/release build folder (two
// levels up) or a deps/examples folder (three levels up).
std::vector<std::filesystem::path> readme_candidates(const std::filesystem::path& exe);

// The first candidate whose whole content is non-empty UTF-8.
std::optional<std::string> read_first_readme(const std::vector<std::filesystem::path>& candidates);

// Writes `text` over the first candidate through "README.zembrio-tmp" and one rename, only
// when that file is missing or empty: a README that exists but cannot be read, or is not
// UTF-8, is the user's and is left alone. Traces the outcome.
void restore_readme(const std::vector<std::filesystem::path>& candidates, std::string_view text);

// The text to show: the first usable candidate (after a restore where one was due), else
// the built-in copy.
std::string readme_text(const std::filesystem::path& exe, std::string_view builtin);

}  // namespace zembrio::help
