// The file operations of the config.toml editor and the file-level writers every
// program-made change goes through: read (or start from the default text), edit in
// memory, check that the result reads as a whole Config, then replace the file
// atomically with a ".bak" copy of the old one. A refused edit leaves the file untouched.
// A leading byte-order mark stays in front of the file through every write.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/config_edit.hpp"
#include "core/config_error.hpp"
#include "core/config_repair.hpp"
#include "src/store/files.hpp"

namespace zembrio::config_edit {

// The file's text; the default file text when it does not exist. A file that is there but
// cannot be looked at or read is Io; text that is not UTF-8 or holds NUL bytes is Parse,
// positioned at its first such byte, or saying that the file is UTF-16.
std::expected<std::string, ConfigError> read_text_or_default(const std::filesystem::path& path);
// Unparsable (naming `table`) when the text does not read as a Config.
std::expected<void, ConfigError> validate_and_write(const std::filesystem::path& path, std::string_view table,
                                                    std::string_view text);
// How long a writer waits for another process's edit of the same file.
inline constexpr std::chrono::milliseconds lock_wait{5000};

// The file's lock, which other processes see too. Every writer here holds it from its
// read to its rename, and so does a caller whose own earlier read decides what it writes
// (the preset and the package import), so no other edit comes between.
// A thread that holds it may take it again (every writer does). Waiting for another
// process ends after `bound` with Io naming the file; with LockBound::EveryHolder the
// bound covers a wait for another thread of this process too.
using FileLock = store::SharedTargetLock;
std::expected<FileLock, ConfigError> lock_file(const std::filesystem::path& path,
                                               std::chrono::milliseconds bound = lock_wait,
                                               store::LockBound covers = store::LockBound::OtherProcesses);
// lock_file's error for a wait of `bound` that failed: a time-out names what held the lock
// (another zembrio process, or another edit in this one).
ConfigError lock_failure(const std::filesystem::path& path, std::chrono::milliseconds bound,
                         const platform::FileLockFailure& failure);

// Temporary file "<name>.<pid>.tmp" beside the target, then a rename over it, under the
// file's lock; an existing target becomes "<name>.bak" just before, so a crash at any
// instant leaves the replaced file in one of the two, and a write that fails puts the
// previous backup back (a backup that cannot be made only warns, and is noted for a
// MissedBackups of the thread). A failed write or rename removes the temporaries.
std::expected<void, ConfigError> write_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same for a text that replaces the whole file (the reset): the old file must be kept,
// so when the file cannot be looked at or read nothing is written (Io naming the file), and
// when its ".bak" copy cannot be made the file stays as it was (Io naming the backup).
// Gives whether the old file is now the backup (false when there was none).
std::expected<bool, ConfigError> replace_whole(const std::filesystem::path& path, std::string_view bytes);
// While one lives, notes whether a write of this thread went ahead without the backup of
// the file it replaced (the editor's status line says so). Scopes nest; the innermost notes.
class MissedBackups {
  public:
    MissedBackups();
    ~MissedBackups();
    MissedBackups(const MissedBackups&) = delete;
    MissedBackups& operator=(const MissedBackups&) = delete;
    bool any() const { return any_; }

  private:
    friend void note_missed_backup();
    MissedBackups* outer_ = nullptr;
    bool any_ = false;
};

// Why an edit of `text`, the file's content, was refused: the reader's Parse error when
// the file itself does not read, Uneditable when the table or one of the `keys` it sets is
// written in a form the editor does not follow, else Unparsable naming the table.
ConfigError edit_refused(const std::filesystem::path& path, std::string_view table, std::string_view text,
                         const std::vector<std::string_view>& keys = {});

// Splices every repair into the file, all or none. `judged` is the text the repairs were
// worked out from: when a repaired key no longer holds the literal it held there, the
// file was changed since and nothing is written. A changed key, a repair that cannot be
// placed or a result that would not read only warns. Errors are the read and write failures.
std::expected<void, ConfigError> splice_repairs(const std::filesystem::path& path, const RepairLog& log,
                                                std::string_view judged);

std::expected<void, ConfigError> write_table_edits(const std::filesystem::path& path, std::string_view table,
                                                   const std::vector<KeyEdit>& edits);
// What write_table_edits would write into `current`, the file's text (the default text
// when the file is missing), worked out without touching the file; refused as it refuses.
std::expected<std::string, ConfigError> table_edits_written(const std::filesystem::path& path,
                                                            std::string_view table, std::string_view current,
                                                            const std::vector<KeyEdit>& edits);
// Sets or removes just these slots' keys of [assignments] (each made with slot_edit) in the
// file as it is under its lock; every other byte stays, comments and unknown keys in the
// table included. A table or key written in a form the editor cannot edit (a header written
// ['assignments'], an inline table, dotted keys) is refused, Uneditable with its reason: the
// file is never written anew. The assign verb and the editor's slot edits come here.
std::expected<void, ConfigError> write_slot_edits(const std::filesystem::path& path,
                                                  const std::vector<KeyEdit>& edits);
std::expected<void, ConfigError> set_key_in_file(const std::filesystem::path& path, std::string_view table,
                                                 std::string_view selector, std::string_view literal);
std::expected<void, ConfigError> write_array_tables(const std::filesystem::path& path, std::string_view name,
                                                    const std::vector<KeyValues>& entries);
// The whole [assignments] table made the given one (its comments and unknown keys go, and
// a form the scanner cannot prove right has the whole file written anew); one slot's
// change goes through write_slot_edits, which keeps them.
std::expected<void, ConfigError> write_assignments(const std::filesystem::path& path,
                                                   const AssignmentsConfig& assignments);
std::expected<void, ConfigError> write_look(const std::filesystem::path& path, const Config& config);

// What write_assignments and write_look would write, worked out without touching the
// file: a verb that writes art and config.toml checks with them, before its first write,
// that every write it will make can be made. `current` is the file's text (none, or the
// default text for the look, when the file is missing).
std::expected<std::string, ConfigError> assignments_written(const std::filesystem::path& path,
                                                            const std::optional<std::string>& current,
                                                            const AssignmentsConfig& assignments);
std::expected<std::string, ConfigError> look_written(const std::filesystem::path& path,
                                                     std::string_view current, const Config& config);
// The slots `added` names written into `current` (the default text for a missing file) by
// add_assignments, every other byte kept; refused as edit_refused says why (Uneditable for
// a form the editor cannot add them in), never by rewriting the whole file.
std::expected<std::string, ConfigError> assignments_added(const std::filesystem::path& path,
                                                          std::string_view current,
                                                          const AssignmentsConfig& added);
// Why the look cannot be written into `text`: the reader's Parse error when it does not
// read, Uneditable naming the form the editor cannot edit, else Unparsable ("look").
ConfigError look_refused(const std::filesystem::path& path, std::string_view text, const Config& config);

// The file read and parsed as it stands: no default written, no repair (Io, Parse).
std::expected<Config, ConfigError> load_file(const std::filesystem::path& path);
// The same with the text it was parsed from, for a caller that works out from it what to
// write back.
struct LoadedFile {
    Config config;
    std::string text;
};
std::expected<LoadedFile, ConfigError> load_file_with_text(const std::filesystem::path& path);
// The file's text, already read, parsed as load_file parses it (Parse naming the path).
std::expected<Config, ConfigError> parse_text(const std::filesystem::path& path, std::string_view text);

// The byte-order mark of a file saved as "UTF-8 with BOM" (Notepad does), or nothing: the
// writers edit the text after it and put it back, so the file keeps all its other bytes.
std::string_view mark_of(std::string_view text);

}  // namespace zembrio::config_edit
