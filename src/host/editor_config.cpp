#include "src/host/editor_config.hpp"

#include <vector>

#include "core/config_edit.hpp"
#include "core/personality.hpp"
#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::host {
namespace {

std::optional<std::string> error_text(const std::expected<void, ConfigError>& result) {
    if (result) return std::nullopt;
    return result.error().text();
}

// Runs `write` (path) → result under the file's lock, taken within window_lock_wait: the
// writer inside takes the held lock again at once.
template <class Write>
std::optional<std::string> write_locked(Write&& write) {
    auto folder = config_dir();
    if (!folder) return folder.error().text();
    const auto path = *folder / "config.toml";
    auto lock = config_edit::lock_file(path, window_lock_wait, store::LockBound::EveryHolder);
    if (!lock) return lock.error().text();
    return error_text(write(path));
}

}  // namespace

std::optional<std::string> set_config_key(std::string_view table, std::string_view key,
                                          std::string_view literal) {
    return write_locked([&](const std::filesystem::path& path) {
        return config_edit::set_key_in_file(path, table, key, literal);
    });
}

std::optional<std::string> apply_assign_edit(AssignEdit edit) {
    if (const auto* key = std::get_if<AssignKeyEdit>(&edit))
        return set_config_key(key->table, key->key, key->literal);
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

std::optional<std::string> personality_action(std::string_view action, const WallClock& clock) {
    if (action == "reset") {
        return write_locked([](const std::filesystem::path& path) {
            return config_edit::write_array_tables(path, "personality", {});
        });
    }
    if (action == "randomise") {
        const auto now = clock ? clock() : std::chrono::system_clock::now();
        std::vector<KeyValues> entries;
        for (const auto& p : randomise_personalities(randomise_seed(now, store::process_id())))
            entries.push_back(config_edit::personality_entries(p));
        return write_locked([&](const std::filesystem::path& path) {
            return config_edit::write_array_tables(path, "personality", entries);
        });
    }
    return format("unknown action {}", action);
}

}  // namespace zembrio::host
