// The `config` verb group: show, validate, reset and backup of config.toml, and reading the
// file as written, without repair, for the verbs that edit one table of it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/config.hpp"
#include "src/cli/dispatch.hpp"
#include "src/cli/render_verbs.hpp"

namespace zembrio::cli {

// show, validate, reset, backup and export (the manifest, written by the sharing verbs).
int cmd_config(const ConfigAction& action, const PathFromOs& to_path, Console& console);

// The configuration exactly as written: the defaults when the file's metadata cannot be read
// (it is missing), else the file read and parsed, without repair; the ConfigError text on
// failure. Writes nothing.
std::expected<Config, std::string> open_config_document(const std::filesystem::path& path);

// The backup's file name for a clock reading in seconds since 1970-01-01 00:00:00 UTC (an
// earlier reading counts as 0): "config-YYYYMMDD-HHMM.toml" for the first of a minute, with
// "-{n}" before ".toml" for the n-th (n from 2).
std::string backup_name(std::int64_t unix_seconds, std::uint32_t n = 1);

// The last n a backup name takes before the verb gives up.
inline constexpr std::uint32_t BACKUP_NAME_LIMIT = 999;

// Installs the group's entry, every sub-verb.
void install_config_handlers(Handlers& handlers, PathFromOs to_path);

}  // namespace zembrio::cli
