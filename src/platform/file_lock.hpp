// A lock named after a file that every process of the user sees, for read-modify-write
// cycles that must not interleave between processes. It locks a name, not the file: the
// file itself may be replaced while the lock is held. Built on both sides: on Windows a
// named mutex, elsewhere flock() on a lock file in the temporary folder. Neither puts
// anything beside the file, and a holder that dies gives the lock up (elsewhere its lock
// file may then stay in the temporary folder, unlocked, until the next holder removes it).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace zembrio::platform {

struct FileLockFailure {
    bool timed_out = false;        // the wait ran out; otherwise a system call failed
    std::string error;             // that call's text
    bool in_this_process = false;  // timed out behind a thread of this process, not another process
};

class FileLock {
  public:
    // Waits up to `bound` for the lock of `target` (one lock per absolute path, letter case
    // ignored on Windows). The lock is not re-entrant, and on Windows it is released by the
    // thread that took it: the caller keeps it within one scope.
    static std::expected<FileLock, FileLockFailure> acquire(const std::filesystem::path& target,
                                                            std::chrono::milliseconds bound);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    FileLock() = default;
    void release();

#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
    std::filesystem::path file_;
#endif
};

}  // namespace zembrio::platform
