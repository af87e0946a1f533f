#include "src/cli/config_verbs.hpp"

#include <chrono>
#include <system_error>

#include "core/config_repair.hpp"
#include "core/config_schema.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/path_text.hpp"
#include "src/cli/repairs.hpp"
#include "src/cli/share_verbs.hpp"
#include "src/cli/verb_files.hpp"
#include "src/config/config_files.hpp"
#include "src/daemon/bindings.hpp"
#include "src/host/asset_folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;

int show(const fs::path& path, Console& console) {
    auto config = open_config_document(path);
    if (!config) {
        console.err_line(format("zembrio: config error: {}", config.error()));
        return 1;
    }
    RepairLog log;
    const Config repaired = Config::repair(std::move(*config), log, host::drawn_asset_lookup());
    auto text = config_to_toml(repaired);
    if (!text) {
        console.err_line(format("zembrio: cannot render the config: {}", text.error().message));
        return 1;
    }
    console.out(*text);
    print_repairs(log, console);
    return 0;
}

int validate(const fs::path& path, Console& console) {
    if (!has_metadata(path)) {
        console.out_line("zembrio: no config file yet \u2014 the defaults are in use");
        return 0;
    }
    auto config = config_edit::load_file(path);
    if (!config) {
        console.err_line(format("zembrio: invalid: {}", config.error().text()));
        console.err_line("zembrio: the parade keeps the last good values");
        return 1;
    }
    RepairLog log;
    const Config repaired = Config::repair(std::move(*config), log, host::drawn_asset_lookup());
    print_repairs(log, console);
    // The chords as the daemon would take them at its start: a chord it ends on makes the
    // file invalid; an editor chord it merely drops (and runs on without) is told, no more.
    bool ends_daemon = false;
    for (const daemon::ChordFault& fault :
         daemon::chord_faults(repaired.hotkey.windows, repaired.hotkey.editor)) {
        if (fault.ends_daemon) {
            ends_daemon = true;
            console.err_line(format("zembrio: invalid: [hotkey] {}: {}", fault.key, fault.text));
        } else {
            console.err_line(format("zembrio: [hotkey] {}: {} \u2014 the daemon runs without this chord",
                                    fault.key, fault.text));
        }
    }
    if (ends_daemon) {
        console.err_line("zembrio: the daemon would not start with this file");
        return 1;
    }
    console.out_line(format("zembrio: config ok ({} repairs)", log.entries.size()));
    return 0;
}

int reset(const fs::path& path, bool yes, Console& console) {
    if (!yes) {
        console.err_line("zembrio: config reset would overwrite every value you changed");
        console.err_line("zembrio: (the colours, the hotkeys, the assignments, the personalities)");
        console.err_line("zembrio: the current file would be kept as config.toml.bak.");
        console.err_line("zembrio: run `zembrio config reset --yes` to go ahead.");
        return 2;
    }
    // The reset replaces every value: without the backup the old file would be lost, so
    // a backup that cannot be made refuses it, and only one that was made is announced.
    std::expected<bool, ConfigError> written;
    if (auto text = config_to_toml(Config::defaults()); !text) {
        written = std::unexpected(ConfigError::serialize(text.error().message));
    } else {
        written = config_edit::replace_whole(path, *text);
    }
    if (!written) {
        console.err_line(format("zembrio: could not write the config: {}", written.error().text()));
        return 1;
    }
    console.out_line(format("zembrio: config reset to the defaults ({})", path_text(path)));
    if (*written) console.out_line("zembrio: the previous file is kept as config.toml.bak");
    return 0;
}

std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Copies to the first free name of this minute: an earlier backup is never replaced. The
// copy itself refuses an existing target, so a backup made meanwhile is not overwritten
// either.
int backup(const fs::path& path, Console& console) {
    if (!has_metadata(path)) {
        console.err_line("zembrio: there is no config file to back up");
        return 1;
    }
    if (!path.has_parent_path()) {
        console.err_line(format("zembrio: cannot name the backup: {}", "the config file has no folder"));
        return 1;
    }
    const std::int64_t now = unix_now();
    const fs::path first = path.parent_path() / backup_name(now);
    for (std::uint32_t n = 1; n <= BACKUP_NAME_LIMIT; ++n) {
        const fs::path target = n == 1 ? first : path.parent_path() / backup_name(now, n);
        std::error_code ec;
        if (fs::copy_file(path, target, fs::copy_options::none, ec)) {
            if (n == 1) {
                console.out_line(format("zembrio: config backed up to {}", path_text(target)));
            } else {
                console.out_line(format("zembrio: config backed up to {} ({} is taken)", path_text(target),
                                        path_text(first.filename())));
            }
            return 0;
        }
        if (ec != std::errc::file_exists) {
            console.err_line(format("zembrio: could not write the backup: {}", store::error_text(ec)));
            return 1;
        }
    }
    console.err_line(format("zembrio: could not write the backup: {}",
                            format("every name up to {} is taken", backup_name(now, BACKUP_NAME_LIMIT))));
    return 1;
}

}  // namespace

std::string backup_name(std::int64_t unix_seconds, std::uint32_t n) {
    using namespace std::chrono;
    const std::int64_t secs = unix_seconds < 0 ? 0 : unix_seconds;
    const std::int64_t day_count = secs / 86400;
    const std::int64_t of_day = secs % 86400;
    const year_month_day date{sys_days{days{day_count}}};
    std::string digits = format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    std::erase(digits, '-');
    const std::string suffix = n <= 1 ? std::string() : format("-{}", n);
    return format("config-{}-{:02}{:02}{}.toml", digits, of_day / 3600, of_day % 3600 / 60, suffix);
}

std::expected<Config, std::string> open_config_document(const fs::path& path) {
    if (!has_metadata(path)) return Config::defaults();
    auto config = config_edit::load_file(path);
    if (!config) return std::unexpected(config.error().text());
    return std::move(*config);
}

int cmd_config(const ConfigAction& action, const PathFromOs& to_path, Console& console) {
    const auto path = locate_config_file(console);
    if (!path) return 1;
    return std::visit(Overloaded{
                          [&](const ConfigAction::Show&) { return show(*path, console); },
                          [&](const ConfigAction::Validate&) { return validate(*path, console); },
                          [&](const ConfigAction::Reset& r) { return reset(*path, r.yes, console); },
                          [&](const ConfigAction::Backup&) { return backup(*path, console); },
                          [&](const ConfigAction::Export& e) { return cmd_config_export(to_path(e.file), console); },
                      },
                      action.action);
}

void install_config_handlers(Handlers& handlers, PathFromOs to_path) {
    handlers.config = [to_path](const CliCommand::Config& r, Console& console) {
        return cmd_config(r.action, to_path, console);
    };
}

}  // namespace zembrio::cli
