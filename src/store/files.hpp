// The file operations the stores share, on std::filesystem, std::fstream and the C
// runtime's file calls: reading a whole file under a size limit, the atomic replace of a
// target through a temporary file beside it, and paths as UTF-8 text. Nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "src/platform/file_lock.hpp"

namespace zembrio::store {

namespace fs = std::filesystem;

// The path as UTF-8 text for messages; what is not valid Unicode becomes U+FFFD.
std::string path_text(const fs::path& p);
// A file name as UTF-8 text; none when it is not valid Unicode.
std::optional<std::string> utf8_text(const fs::path& p);
// A path from UTF-8 text: `path_from_utf8`.
fs::path utf8_path(std::string_view text);
// The operating system's text for an error.
std::string error_text(const std::error_code& ec);
std::uint32_t process_id();

// "<target's file name>.<process id>.tmp" beside the target; `fallback` stands in for
// a target without a file name.
fs::path temporary_path(const fs::path& target, std::string_view fallback);

// Whether the error says that the file or a folder on its path does not exist.
bool is_not_found(const std::error_code& ec);

struct ReadFailure {
    enum class Kind { NotFound, TooLarge, Other };
    Kind kind = Kind::Other;
    std::uint64_t size = 0;  // TooLarge: the file's size
    std::string error;       // Other: the system's text
};

// The whole file, following links; the size is checked before anything is read, so a
// file above `limit` is never brought into memory.
std::expected<std::string, ReadFailure> read_file(const fs::path& path, std::uint64_t limit);

// A failed read of a named document as the store's error (drawn documents and tracks
// share the shape): NotFound by the name, TooLarge and Io by the path.
template <class Error>
Error read_error(const ReadFailure& failure, const fs::path& path, std::string_view name) {
    switch (failure.kind) {
        case ReadFailure::Kind::NotFound:
            return Error{typename Error::NotFound{std::string(name)}};
        case ReadFailure::Kind::TooLarge:
            return Error{typename Error::TooLarge{path_text(path), failure.size}};
        case ReadFailure::Kind::Other:
            break;
    }
    return Error{typename Error::Io{path_text(path), failure.error}};
}

enum class Entries { Any, RegularFiles };

// The stems of the folder's "<stem>.json" entries (a stem of at least one byte, a name
// that is valid Unicode), in byte order; nothing for a folder that cannot be read.
// RegularFiles follows links and keeps only regular files.
std::vector<std::string> json_stems(const fs::path& folder, Entries entries);
// The stems of every entry whose extension is "json" in any letter case, with their ASCII
// letters lower-cased: the names a file system that folds case takes for "<name>.json".
std::set<std::string, std::less<>> folded_json_stems(const fs::path& folder);

// Copies a file over another, replacing it, through a temporary file and a rename, so a
// copy that is there stays whole when this one fails; gives the system's text of the
// failing call.
std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to);

struct WriteFailure {
    fs::path path;  // the folder, the temporary file or the target, by the failing step
    std::string error;
};

// Removes the "<target's name>.<pid>.tmp" files beside the target whose process no
// longer runs (a writer killed between its write and its rename): only regular files
// whose name matches exactly, never this process's own. `running` tells whether a
// process id runs; the other form asks the system.
void remove_stale_temporaries(const fs::path& target, std::string_view fallback,
                              const std::function<bool(std::uint32_t)>& running);
void remove_stale_temporaries(const fs::path& target, std::string_view fallback);

// Holds every writer of one target in this process off the others until it is
// released: atomic writes never race inside the process, and a caller may keep the
// target's backup copy, or a whole read-modify-write, under the same lock. The lock
// may be taken again by the thread that holds it, so a writer can call another.
std::unique_lock<std::recursive_mutex> lock_target(const fs::path& target);

// What the bound of lock_target_shared covers: only the wait for other processes (a
// thread of this process that holds the target is waited for as long as it keeps it), or
// every holder, for a thread that must not stall behind its own process's workers either
// (a window's thread).
enum class LockBound { OtherProcesses, EveryHolder };

// lock_target's lock together with the target's lock that other processes see
// (platform::FileLock), for a file that several processes read, edit and replace, such as
// config.toml. Re-entrant like lock_target: a thread that holds it takes it again at once;
// only the outermost hold of this process waits for the other processes, up to `bound`.
// Kept within one scope of one thread.
class SharedTargetLock {
  public:
    SharedTargetLock(SharedTargetLock&& other) noexcept
        : here_(std::move(other.here_)), key_(std::exchange(other.key_, std::string())) {}
    SharedTargetLock& operator=(SharedTargetLock&&) = delete;
    ~SharedTargetLock();

  private:
    friend std::expected<SharedTargetLock, platform::FileLockFailure> lock_target_shared(
        const fs::path& target, std::chrono::milliseconds bound, LockBound covers);
    SharedTargetLock(std::unique_lock<std::recursive_mutex> here, std::string key)
        : here_(std::move(here)), key_(std::move(key)) {}

    std::unique_lock<std::recursive_mutex> here_;  // released after the other processes' lock
    std::string key_;                              // empty once moved from
};

std::expected<SharedTargetLock, platform::FileLockFailure> lock_target_shared(
    const fs::path& target, std::chrono::milliseconds bound, LockBound covers = LockBound::OtherProcesses);
// Why lock_target_shared failed, for a message about the file: the wait that ran out
// after `bound`, or the system call that failed.
std::string lock_failure_text(const platform::FileLockFailure& failure, std::chrono::milliseconds bound);

// A new file that takes the target's place only when it is whole: the bytes go, piece by
// piece, to the temporary file beside the target; commit() closes it and renames it over
// the target (replacing it), then removes the target's stale temporaries. Until then the
// target is untouched: a failed write or rename, or a file dropped uncommitted, removes
// the temporary. Each failure carries the system's text of the call that failed (a full
// disk reads "No space left on device"). The folder is not created; the caller holds the
// target's lock while the file lives.
class AtomicFile {
  public:
    static std::expected<AtomicFile, WriteFailure> create(const fs::path& target,
                                                          std::string_view fallback_name = "file");
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();

    std::expected<void, WriteFailure> write(std::string_view bytes);
    std::expected<void, WriteFailure> commit();
    // The same for a target that must not exist yet: false (and the temporary gone) when a
    // file of its name is already there, also one that another process put there meanwhile.
    std::expected<bool, WriteFailure> commit_new();

  private:
    AtomicFile(fs::path target, fs::path tmp, std::string fallback, int fd)
        : target_(std::move(target)), tmp_(std::move(tmp)), fallback_(std::move(fallback)), fd_(fd) {}
    // Closes the file for its rename; a failure removes the temporary.
    std::expected<void, WriteFailure> close();
    // Closes the file (when open) and removes the temporary.
    void discard();

    fs::path target_;
    fs::path tmp_;
    std::string fallback_;
    int fd_ = -1;  // the C runtime's descriptor; -1 once closed
};

// Writes the bytes atomically through an AtomicFile, its parent folder created first.
// The caller holds the target's lock.
std::expected<void, WriteFailure> write_atomic_locked(const fs::path& target, std::string_view bytes,
                                                      std::string_view fallback_name = "file");

// The same, taking the target's lock itself.
std::expected<void, WriteFailure> write_atomic(const fs::path& target, std::string_view bytes,
                                               std::string_view fallback_name = "file");

// write_atomic_locked for a target that must not exist yet: gives false, and writes
// nothing, when a file of its name is already there or comes meanwhile.
std::expected<bool, WriteFailure> write_atomic_new(const fs::path& target, std::string_view bytes,
                                                   std::string_view fallback_name = "file");

// Where a write keeps the content it replaces (the ".bak" of config.toml, drawn documents and
// tracks), and whether it may go ahead without it.
struct Backup {
    fs::path path;
    bool required = false;
};

struct BackedUp {
    bool kept = false;                    // the replaced content is now the backup
    std::optional<WriteFailure> failure;  // why a backup that was not required was not made
};

// write_atomic_locked that keeps the target's current content as the backup. The copy is
// written to the backup's own temporary file and takes the backup's place before the new file
// takes the target's, so at every instant the target or the backup holds the replaced content
// (a crash between the two loses only the older backup). A write that fails puts the older
// backup back: it leaves both files as they were. A missing target has nothing to keep. When
// the target or the older backup cannot be read, or the copy cannot take its place, a
// required backup fails the write before anything is replaced, any other only fills in
// `failure` and the write goes on without it. The caller holds the target's lock.
//
// The steps, by the names that test_exit_variable takes: "temporary-written",
// "backup-staged", "backup-placed", "replaced".
std::expected<BackedUp, WriteFailure> write_atomic_with_backup(const fs::path& target, std::string_view bytes,
                                                               std::string_view fallback_name,
                                                               const Backup& backup);

// A test's seam: a process whose environment names a step of write_atomic_with_backup in this
// variable ends there at once with test_exit_code, as a crash or a kill at that step would.
inline constexpr const char* test_exit_variable = "ZEMBRIO_TEST_EXIT_AT";
inline constexpr int test_exit_code = 86;

// Bounds the retries of this thread's renames (another program's open handle on the target)
// by `deadline` while it lives, for a thread that must not stall, such as a window's, and
// notes the first target whose rename such a handle refused to the end. Nested bounds keep
// the earlier deadline; the innermost notes.
class WaitDeadline {
  public:
    explicit WaitDeadline(std::chrono::steady_clock::time_point deadline);
    ~WaitDeadline();
    WaitDeadline(const WaitDeadline&) = delete;
    WaitDeadline& operator=(const WaitDeadline&) = delete;
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    const std::optional<fs::path>& held() const { return held_; }

  private:
    friend class AtomicFile;
    WaitDeadline* outer_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<fs::path> held_;
};

// Writes the bytes atomically into the target's folder as it is (a missing folder fails),
// taking the target's lock itself: files the user names, such as exports and shots.
std::expected<void, WriteFailure> write_atomic_in_place(const fs::path& target, std::string_view bytes,
                                                        std::string_view fallback_name = "file");

}  // namespace zembrio::store
