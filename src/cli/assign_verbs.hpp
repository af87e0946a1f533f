// The assignment verbs: `assign` puts a drawn asset's name into a parade slot (or clears it),
// `grass` shows, sets or clears the drawn grass tile, `list-drawn` prints the drawn art by
// kind. The writing verbs read config.toml as written, without repair, and rewrite only
// their own table through the surgical editor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

int cmd_assign(std::string_view slot, const std::optional<std::string>& name, bool clear, Console& console);
int cmd_list_drawn(Console& console);
int cmd_grass(const std::optional<std::string>& name, bool clear, Console& console);

// One section: "{heading}:" and a line of two spaces and each name, or "  (none)".
void print_name_list(std::string& buffer, std::string_view heading, const std::vector<std::string>& names);

// Sets `[grass] tile` to the TOML literal, or removes its line for none, and prints the
// outcome.
int set_grass_tile(const std::filesystem::path& config_file, const std::optional<std::string>& literal,
                   Console& console);

void install_assign_handlers(Handlers& handlers);

}  // namespace zembrio::cli
