#include "src/host/config_load.hpp"

#include <cstdio>

#include "core/config_schema.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::host {
namespace {

namespace fs = std::filesystem;

// Missing only when the file is not found; any other metadata failure is an Io error.
std::expected<bool, ConfigError> is_missing(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found || (ec && store::is_not_found(ec))) return true;
    if (!ec) return false;
    return std::unexpected(ConfigError::io(store::path_text(path), store::error_text(ec)));
}

void write_defaults(const fs::path& path) {
    auto text = config_to_toml(Config::defaults());
    std::expected<void, ConfigError> written;
    if (!text) {
        written = std::unexpected(ConfigError::serialize(text.error().message));
    } else if (auto lock = config_edit::lock_file(path); !lock) {
        written = std::unexpected(std::move(lock.error()));
    } else if (auto missing = is_missing(path); missing && *missing) {
        // Another process may have written the file since it was found missing: its
        // edit is not replaced by the defaults.
        written = config_edit::write_atomic(path, *text);
    }
    if (!written) trace::warn(format("config.save error: {}", written.error().text()));
}

void warn_not_written(const ConfigError& error) {
    trace::warn(format("config: could not write the repairs back: {}", error.text()));
}

}  // namespace

void write_back_repairs(const fs::path& path, const RepairLog& log, std::string_view judged) {
    if (log.empty()) return;
    if (auto r = config_edit::splice_repairs(path, log, judged); !r) warn_not_written(r.error());
}

std::expected<Config, ConfigError> load_config_from(const fs::path& folder, const AssetLookup& assets) {
    const fs::path path = folder / "config.toml";
    auto missing = is_missing(path);
    if (!missing) return std::unexpected(missing.error());
    if (*missing) {
        write_defaults(path);
        return Config::defaults();
    }
    // Held from the read that decides the repairs to their write, so that no other zembrio
    // writer comes between. When it cannot be had the file is still read, and the repairs
    // apply in memory only.
    auto lock = config_edit::lock_file(path);
    auto file = config_edit::load_file_with_text(path);
    if (!file) return std::unexpected(std::move(file.error()));
    RepairLog log;
    Config repaired = Config::repair(std::move(file->config), log, assets);
    if (lock) {
        write_back_repairs(path, log, file->text);
    } else if (!log.empty()) {
        warn_not_written(lock.error());
    }
    return repaired;
}

std::expected<Config, ConfigError> try_load_config() {
    auto folder = config_dir();
    if (!folder) return std::unexpected(ConfigError::from_paths(folder.error()));
    return load_config_from(*folder, drawn_asset_lookup());
}

std::optional<Config> load_config(const std::function<void(std::string_view)>& err_line) {
    auto config = try_load_config();
    if (config) return std::move(*config);
    const std::string line = format("zembrio: config error: {}", config.error().text());
    if (err_line) {
        err_line(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return std::nullopt;
}

std::expected<Config, ConfigError> read_config() {
    auto folder = config_dir();
    if (!folder) return std::unexpected(ConfigError::from_paths(folder.error()));
    const fs::path path = *folder / "config.toml";
    auto missing = is_missing(path);
    if (!missing) return std::unexpected(missing.error());
    if (*missing) return Config::defaults();
    return config_edit::load_file(path);
}

}  // namespace zembrio::host
