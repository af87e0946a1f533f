#include "src/host/editor_config.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "core/config_edit.hpp"
#include "core/personality.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::host {
namespace {

namespace fs = std::filesystem;

// The failure as the status line shows it, whose width cuts a long text: the file's name
// and the cause first, the path last. `held` is the file whose rename another program's
// handle refused for the whole wait, if any.
std::string status_text(const ConfigError& error, const std::optional<fs::path>& held) {
    const std::string file = store::path_text(store::utf8_path(error.path).filename());
    if (held) return format("{} held by an app: {}", store::path_text(held->filename()), error.text());
    switch (error.kind) {
        case ConfigError::Kind::Io:
            return format("{}: {} ({})", file, error.detail, error.path);
        case ConfigError::Kind::Parse:
            return format("{} does not read: {}", file, error.detail);
        case ConfigError::Kind::Unparsable:
            return format("{}: the [{}] edit would not parse", file, error.detail);
        case ConfigError::Kind::Uneditable:
            return format("{}: {}", file, error.form);  // the form names its table
        case ConfigError::Kind::Serialize:
        case ConfigError::Kind::Paths:
            break;
    }
    return error.text();
}

// A lock that could not be had within the wait, by what held it.
std::string lock_status_text(const fs::path& path, const platform::FileLockFailure& failure) {
    const ConfigError error = config_edit::lock_failure(path, window_lock_wait, failure);
    if (!failure.timed_out) return status_text(error, std::nullopt);
    return format("{} {}: {}", store::path_text(path.filename()),
                  failure.in_this_process ? "busy here" : "locked (zembrio)", error.text());
}

// Runs `write` (path) → result under the file's lock: the wait for the lock and the
// renames' retries together end within window_lock_wait. The writer inside takes the held
// lock again at once.
template <class Write>
editor::ConfigWrite write_reported(Write&& write) {
    auto folder = config_dir();
    if (!folder) return folder.error().text();
    const auto path = *folder / "config.toml";
    const store::WaitDeadline deadline(std::chrono::steady_clock::now() + window_lock_wait);
    const config_edit::MissedBackups missed;
    auto lock = store::lock_target_shared(path, window_lock_wait, store::LockBound::EveryHolder);
    if (!lock) {
        std::string text = lock_status_text(path, lock.error());
        trace::warn(format("editor: could not write the file: {}", text));
        return text;
    }
    const std::expected<void, ConfigError> written = write(path);
    if (!written) {
        std::string text = status_text(written.error(), deadline.held());
        trace::warn(format("editor: could not write the file: {}", text));
        return text;
    }
    return {std::nullopt, missed.any()};
}

template <class Write>
std::optional<std::string> write_locked(Write&& write) {
    return write_reported(std::forward<Write>(write)).error;
}

}  // namespace

editor::ConfigWrite set_config_key(std::string_view table, std::string_view key, std::string_view literal) {
    return write_reported([&](const std::filesystem::path& path) {
        return config_edit::set_key_in_file(path, table, key, literal);
    });
}

std::optional<std::string> apply_assign_edit(AssignEdit edit) {
    if (const auto* key = std::get_if<AssignKeyEdit>(&edit))
        return set_config_key(key->table, key->key, key->literal).error;
    const auto& slot = std::get<AssignSlotEdit>(edit);
    return write_locked([&](const std::filesystem::path& path) {
        return config_edit::write_slot_edits(path, {config_edit::slot_edit(slot.slot, slot.name)});
    });
}

std::uint64_t randomise_seed(std::chrono::system_clock::time_point now, std::uint32_t process_id) {
    const auto since = now.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return process_id;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

editor::ConfigWrite personality_action(std::string_view action, const WallClock& clock) {
    if (action == "reset") {
        return write_reported([](const std::filesystem::path& path) {
            return config_edit::write_array_tables(path, "personality", {});
        });
    }
    if (action == "randomise") {
        const auto now = clock ? clock() : std::chrono::system_clock::now();
        std::vector<KeyValues> entries;
        for (const auto& p : randomise_personalities(randomise_seed(now, store::process_id())))
            entries.push_back(config_edit::personality_entries(p));
        return write_reported([&](const std::filesystem::path& path) {
            return config_edit::write_array_tables(path, "personality", entries);
        });
    }
    return format("unknown action {}", action);
}

}  // namespace zembrio::host
