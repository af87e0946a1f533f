// What the verbs that read or edit config.toml share: finding the file, and the metadata test
// by which a file counts as missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

// config.toml in the configuration folder (created when missing); none after the line
// "zembrio: cannot locate the config file: {}" on standard error.
std::optional<std::filesystem::path> locate_config_file(Console& console);

// A listing on standard output: each name indented by two spaces, one a line, or the line
// `none` when there are no names. Ends the verb with 0.
int print_names(const std::vector<std::string>& names, std::string_view none, Console& console);

// Whether the path's metadata can be read; a file whose metadata cannot be counts as missing.
bool has_metadata(const std::filesystem::path& path);

}  // namespace zembrio::cli
