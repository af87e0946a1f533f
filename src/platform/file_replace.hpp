// Putting a finished file in place of another, or under a name nothing has yet: the one
// step of the stores' atomic writes that the standard library cannot give with the
// system's own error text, and the opening of a file for reading that never stands in the
// way of that step. Built on both sides.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace zembrio::platform {

struct ReplaceFailure {
    bool held = false;  // refused until the end as another program's open handle refuses it
    std::string error;  // the system's text
};

// Renames `from` over `to`, replacing a file that is there (on Windows a move with
// replace-existing semantics); gives the system's text of the failure. On Windows a
// refusal that another process's open handle may cause (a sharing or access error on a
// target that is neither a folder nor read-only) is tried again until `give_up`.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 std::chrono::steady_clock::time_point give_up);

struct MoveFailure {
    bool taken = false;  // something already has the name
    std::string error;   // the system's text
};

// Renames `from` to `to` only while nothing has that name, in one step: a file that another
// process puts there first is never replaced, and the move fails with `taken`. On Windows
// the name is compared as the file system compares names (letter case ignored).
std::expected<void, MoveFailure> move_to_new_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

struct OpenFailure {
    bool not_found = false;  // the file or a folder on its path does not exist
    std::string error;       // the system's text
};

// Opens an existing file for reading as a C runtime descriptor (close it with the
// runtime's close). On Windows it shares reading, writing and deletion, so a replace_file
// of the same path by another process goes ahead while the file is open.
std::expected<int, OpenFailure> open_for_reading(const std::filesystem::path& path);

}  // namespace zembrio::platform
