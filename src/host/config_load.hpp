// Loading config.toml for every process that runs with the user's settings: a missing
// file is written from the defaults; a present one is read, repaired, and the repaired
// plain values are spliced back into it in place. Warnings go to the trace log.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/config.hpp"
#include "core/config_error.hpp"
#include "core/config_repair.hpp"

namespace zembrio::host {

// The loader's steps for the config.toml of a given folder; `assets` answers the art
// name checks of the repair pass. Only a file that is not there counts as missing: one
// that cannot be looked at or read is an Io error and nothing is written over it. The
// file's lock is held from the read to the write of the repairs; when another process
// keeps it past the writers' wait, the repairs apply in memory only.
std::expected<Config, ConfigError> load_config_from(const std::filesystem::path& folder,
                                                    const AssetLookup& assets);

// The start-up loader: resolves (and creates) the configuration folder, loads with the
// drawn-asset store's lookup. On failure writes "zembrio: config error: {}" through
// `err_line` (standard error when empty) and gives none: the caller exits with status 1.
std::optional<Config> load_config(const std::function<void(std::string_view)>& err_line = {});

// The same without printing, for callers that report the error themselves.
std::expected<Config, ConfigError> try_load_config();

// Splices the recorded repairs, worked out from the file's text `judged`, into the file;
// a failure only warns ("config: could not write the repairs back: {}").
void write_back_repairs(const std::filesystem::path& path, const RepairLog& log, std::string_view judged);

// The configuration as written in the file, for the editor: the defaults when the file
// is missing (nothing created), no repair pass.
std::expected<Config, ConfigError> read_config();

}  // namespace zembrio::host
