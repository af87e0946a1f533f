#include "src/config/config_files.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "src/store/files.hpp"

namespace zembrio::config_edit {
namespace {

namespace fs = std::filesystem;

struct Read {
    bool missing = false;
    std::string text;
};

ConfigError parse_error(const fs::path& path, const toml::Error& error) {
    return ConfigError::parse(store::path_text(path), error.display());
}

// Only "not found" counts as missing: a file that is there but cannot be looked at is
// an input/output error, so nothing is ever written over it. Every reader of the file
// comes here, so text that is not UTF-8 is refused the same way everywhere: UTF-16 said
// as such, any other fault with the line and column of its first byte.
std::expected<Read, ConfigError> read_utf8(const fs::path& path) {
    auto data = store::read_file(path, std::numeric_limits<std::uint64_t>::max());
    if (!data) {
        if (data.error().kind == store::ReadFailure::Kind::NotFound) return Read{true, {}};
        return std::unexpected(ConfigError::io(store::path_text(path), data.error().error));
    }
    if (auto refused = toml::encoding_error(*data)) return std::unexpected(parse_error(path, *refused));
    return Read{false, std::move(*data)};
}

std::expected<std::string, ConfigError> default_text() {
    auto text = config_to_toml(Config::defaults());
    if (!text) return std::unexpected(ConfigError::serialize(text.error().message));
    return std::move(*text);
}

bool reads_as_config(std::string_view text) { return Config::from_toml_text(text).has_value(); }

template <class Edit>
std::optional<std::string> edit_after_mark(std::string_view text, Edit&& edit) {
    const std::string_view mark = mark_of(text);
    std::optional<std::string> edited = edit(text.substr(mark.size()));
    if (!edited) return std::nullopt;
    return std::string(mark) + *edited;
}

thread_local MissedBackups* missed_backups = nullptr;

}  // namespace

MissedBackups::MissedBackups() : outer_(std::exchange(missed_backups, this)) {}

MissedBackups::~MissedBackups() { missed_backups = outer_; }

void note_missed_backup() {
    if (missed_backups != nullptr) missed_backups->any_ = true;
}

std::string_view mark_of(std::string_view text) {
    return text.starts_with(toml::kByteOrderMark) ? toml::kByteOrderMark : std::string_view{};
}

ConfigError edit_refused(const fs::path& path, std::string_view table, std::string_view text,
                         const std::vector<std::string_view>& keys) {
    if (auto config = Config::from_toml_text(text); !config) return parse_error(path, config.error());
    if (auto form = table_uneditable_form(text.substr(mark_of(text).size()), table, keys))
        return ConfigError::uneditable(std::string(table), store::path_text(path), std::move(*form));
    return ConfigError::unparsable(std::string(table), store::path_text(path));
}

std::expected<std::string, ConfigError> read_text_or_default(const fs::path& path) {
    auto read = read_utf8(path);
    if (!read) return std::unexpected(read.error());
    if (read->missing) return default_text();
    return std::move(read->text);
}

std::expected<void, ConfigError> validate_and_write(const fs::path& path, std::string_view table,
                                                    std::string_view text) {
    if (!reads_as_config(text))
        return std::unexpected(ConfigError::unparsable(std::string(table), store::path_text(path)));
    return write_atomic(path, text);
}

ConfigError lock_failure(const fs::path& path, std::chrono::milliseconds bound,
                         const platform::FileLockFailure& failure) {
    return ConfigError::io(store::path_text(path), store::lock_failure_text(failure, bound));
}

std::expected<FileLock, ConfigError> lock_file(const fs::path& path, std::chrono::milliseconds bound,
                                               store::LockBound covers) {
    auto lock = store::lock_target_shared(path, bound, covers);
    if (lock) return std::move(*lock);
    return std::unexpected(lock_failure(path, bound, lock.error()));
}

namespace {

enum class Backup { MayFail, Required };

// The atomic write with its backup; gives whether the old file is now the backup.
std::expected<bool, ConfigError> write_with_backup(const fs::path& path, std::string_view bytes,
                                                   Backup backup) {
    auto lock = lock_file(path);
    if (!lock) return std::unexpected(std::move(lock.error()));
    const auto failed = [](const store::WriteFailure& failure) {
        return std::unexpected(ConfigError::io(store::path_text(failure.path), failure.error));
    };
    const fs::path name = path.filename().empty() ? fs::path("config.toml") : path.filename();
    const fs::path bak = path.parent_path() / store::utf8_path(store::path_text(name) + ".bak");
    auto written =
        store::write_atomic_with_backup(path, bytes, "config.toml", {bak, backup == Backup::Required});
    if (!written) return failed(written.error());
    if (written->failure) {
        trace::warn(format("config: could not write the backup {}: {}",
                           store::path_text(written->failure->path), written->failure->error));
        note_missed_backup();
    }
    return written->kept;
}

}  // namespace

std::expected<void, ConfigError> write_atomic(const fs::path& path, std::string_view bytes) {
    auto written = write_with_backup(path, bytes, Backup::MayFail);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

std::expected<bool, ConfigError> replace_whole(const fs::path& path, std::string_view bytes) {
    return write_with_backup(path, bytes, Backup::Required);
}

std::expected<void, ConfigError> splice_repairs(const fs::path& path, const RepairLog& log,
                                                std::string_view judged) {
    if (log.empty()) return {};
    // Read, edit and write under the one lock, so no other writer, in this process or
    // another, slips in between and has its change overwritten.
    auto lock = lock_file(path);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto read = read_utf8(path);
    if (!read) return std::unexpected(read.error());
    if (read->missing) return {};
    std::string text = std::move(read->text);
    // A writer that takes no lock (a text editor) may have changed a repaired key since the
    // read the repairs were worked out from: its value is newer than the repair and stays.
    const auto literal_in = [](std::string_view whole, const ConfigRepair& repair) {
        const std::string_view body = whole.substr(mark_of(whole).size());
        const auto span = find_value_span(body, repair.table, repair.key);
        return span ? std::optional(text::trim(body.substr(span->start, span->end - span->start)))
                    : std::nullopt;
    };
    for (const ConfigRepair& repair : log.entries) {
        if (literal_in(text, repair) == literal_in(judged, repair)) continue;
        trace::warn(format("config: {} changed since it was read — its {} repair(s) are not written",
                           store::path_text(path), log.size()));
        return {};
    }
    for (const ConfigRepair& repair : log.entries) {
        auto next = edit_after_mark(text, [&](std::string_view body) {
            return checked_splice_value(body, repair.table, repair.key, repair.value);
        });
        if (!next) {
            trace::warn(
                format("config: {} repair(s) could not be spliced into {} — the file keeps the old values",
                       log.size(), store::path_text(path)));
            return {};
        }
        text = std::move(*next);
    }
    if (!reads_as_config(text)) {
        trace::warn(format("config: the repaired {} would not parse — the file keeps the old values",
                           store::path_text(path)));
        return {};
    }
    return write_atomic(path, text);
}

std::expected<void, ConfigError> write_table_edits(const fs::path& path, std::string_view table,
                                                   const std::vector<KeyEdit>& edits) {
    auto lock = lock_file(path);  // across the read, as above
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto text = read_text_or_default(path);
    if (!text) return std::unexpected(text.error());
    auto edited = table_edits_written(path, table, *text, edits);
    if (!edited) return std::unexpected(std::move(edited.error()));
    return write_atomic(path, *edited);
}

std::expected<std::string, ConfigError> table_edits_written(const fs::path& path, std::string_view table,
                                                            std::string_view current,
                                                            const std::vector<KeyEdit>& edits) {
    auto edited = edit_after_mark(
        current, [&](std::string_view body) { return checked_table_edits(body, table, edits); });
    if (!edited || !reads_as_config(*edited)) {
        std::vector<std::string_view> keys;
        for (const KeyEdit& edit : edits) keys.push_back(edit.key);
        return std::unexpected(edit_refused(path, table, current, keys));
    }
    return std::move(*edited);
}

std::expected<void, ConfigError> write_slot_edits(const fs::path& path, const std::vector<KeyEdit>& edits) {
    return write_table_edits(path, "assignments", edits);
}

std::expected<void, ConfigError> set_key_in_file(const fs::path& path, std::string_view table,
                                                 std::string_view selector, std::string_view literal) {
    auto lock = lock_file(path);  // across the read, as above
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto text = read_text_or_default(path);
    if (!text) return std::unexpected(text.error());
    const auto refuse = [&] {
        return std::unexpected(edit_refused(path, table, *text, {selector.starts_with('#') ? "" : selector}));
    };
    // A plain key cannot be set in an array of tables; only an indexed selector reaches one.
    if ((selector.empty() || !selector.starts_with('#')) &&
        has_array_table(std::string_view(*text).substr(mark_of(*text).size()), table))
        return refuse();
    auto edited = edit_after_mark(*text, [&](std::string_view body) {
        return checked_table_edits(body, table, {KeyEdit{std::string(selector), std::string(literal)}});
    });
    if (!edited || !reads_as_config(*edited)) return refuse();
    return write_atomic(path, *edited);
}

std::expected<void, ConfigError> write_array_tables(const fs::path& path, std::string_view name,
                                                    const std::vector<KeyValues>& entries) {
    auto lock = lock_file(path);  // across the read, as above
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto text = read_text_or_default(path);
    if (!text) return std::unexpected(text.error());
    auto edited = edit_after_mark(
        *text, [&](std::string_view body) { return checked_replace_array_tables(body, name, entries); });
    if (!edited || !reads_as_config(*edited)) return std::unexpected(edit_refused(path, name, *text));
    return write_atomic(path, *edited);
}

std::expected<void, ConfigError> write_assignments(const fs::path& path,
                                                   const AssignmentsConfig& assignments) {
    auto lock = lock_file(path);  // across the read, as above
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto read = read_utf8(path);
    if (!read) return std::unexpected(read.error());
    auto text =
        assignments_written(path, read->missing ? std::nullopt : std::optional(read->text), assignments);
    if (!text) return std::unexpected(text.error());
    return write_atomic(path, *text);
}

std::expected<void, ConfigError> write_look(const fs::path& path, const Config& config) {
    auto lock = lock_file(path);  // across the read, as above
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto text = read_text_or_default(path);
    if (!text) return std::unexpected(text.error());
    auto edited = look_written(path, *text, config);
    if (!edited) return std::unexpected(edited.error());
    return write_atomic(path, *edited);
}

std::expected<LoadedFile, ConfigError> load_file_with_text(const fs::path& path) {
    auto read = read_utf8(path);
    if (!read) return std::unexpected(read.error());
    if (read->missing) {
        return std::unexpected(ConfigError::io(store::path_text(path), "No such file or directory"));
    }
    auto config = parse_text(path, read->text);
    if (!config) return std::unexpected(std::move(config.error()));
    return LoadedFile{std::move(*config), std::move(read->text)};
}

std::expected<Config, ConfigError> load_file(const fs::path& path) {
    auto loaded = load_file_with_text(path);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->config);
}

std::expected<Config, ConfigError> parse_text(const fs::path& path, std::string_view text) {
    auto config = Config::from_toml_text(text);
    if (!config) return std::unexpected(parse_error(path, config.error()));
    return std::move(*config);
}

// --- what the writers would write, without writing ----------------------------------

std::expected<std::string, ConfigError> assignments_written(const fs::path& path,
                                                            const std::optional<std::string>& current,
                                                            const AssignmentsConfig& assignments) {
    const auto whole = [&](Config config, std::string_view mark) -> std::expected<std::string, ConfigError> {
        config.assignments = assignments;
        auto text = config_to_toml(config);
        if (!text) return std::unexpected(ConfigError::serialize(text.error().message));
        return std::string(mark) + *text;
    };
    if (!current) return whole(Config::defaults(), {});
    if (auto edited = edit_after_mark(*current, [&](std::string_view body) -> std::optional<std::string> {
            auto out = rewrite_assignments_table(body, assignments);
            if (!out || !assignments_match(*out, assignments)) return std::nullopt;
            return out;
        }))
        return std::move(*edited);
    // The surgical text cannot be proven right: write the whole configuration anew.
    auto config = parse_text(path, *current);
    if (!config) return std::unexpected(std::move(config.error()));
    return whole(std::move(*config), mark_of(*current));
}

std::expected<std::string, ConfigError> assignments_added(const fs::path& path, std::string_view current,
                                                          const AssignmentsConfig& added) {
    auto edited =
        edit_after_mark(current, [&](std::string_view body) { return add_assignments(body, added); });
    if (edited && reads_as_config(*edited)) return std::move(*edited);
    std::vector<std::string_view> keys;
    for (const auto& entry : added.entries())
        if (entry.name) keys.push_back(entry.key);
    return std::unexpected(edit_refused(path, "assignments", current, keys));
}

ConfigError look_refused(const fs::path& path, std::string_view text, const Config& config) {
    if (auto read = Config::from_toml_text(text); !read) return parse_error(path, read.error());
    if (auto form = look_uneditable_form(text, config))
        return ConfigError::uneditable("look", store::path_text(path), std::move(*form));
    return ConfigError::unparsable("look", store::path_text(path));
}

std::expected<std::string, ConfigError> look_written(const fs::path& path, std::string_view current,
                                                     const Config& config) {
    auto edited =
        edit_after_mark(current, [&](std::string_view body) { return checked_apply_look(body, config); });
    if (!edited || !reads_as_config(*edited)) return std::unexpected(look_refused(path, current, config));
    return std::move(*edited);
}

}  // namespace zembrio::config_edit
