#include "src/platform/file_lock.hpp"

#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "src/platform/system_error.hpp"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zembrio::platform {
namespace {

namespace fs = std::filesystem;

// The lock's name from the path's bytes: FNV-1a, 64 bits, as 16 hex digits. A name the
// system accepts whatever the path holds, and the same in every process.
std::string name_hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 15];
    return out;
}

fs::path absolute_normal(const fs::path& target) {
    std::error_code ec;
    fs::path p = fs::absolute(target, ec);
    if (ec) p = target;
    return p.lexically_normal();
}

}  // namespace

#ifdef _WIN32

std::expected<FileLock, FileLockFailure> FileLock::acquire(const fs::path& target,
                                                           std::chrono::milliseconds bound) {
    // The file system ignores letter case: fold it the way the system does, beyond ASCII.
    std::wstring path = absolute_normal(target).native();
    if (!path.empty()) {
        std::wstring upper(path.size(), L'\0');
        const int n =
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                          upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
        if (n == static_cast<int>(upper.size())) path = std::move(upper);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(wchar_t));
    const std::string hash = name_hash(bytes);
    const std::wstring name = L"Local\\ZEmbrioFileLock-" + std::wstring(hash.begin(), hash.end());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return std::unexpected(FileLockFailure{false, last_error_text()});
    const auto ms = bound.count() <= 0 ? 0 : bound.count() >= INFINITE ? INFINITE - 1 : bound.count();
    switch (WaitForSingleObject(mutex, static_cast<DWORD>(ms))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its holder ended without giving it up; what it guarded is whole
                              // (every write there is a rename)
            break;
        case WAIT_TIMEOUT:
            CloseHandle(mutex);
            return std::unexpected(FileLockFailure{true, {}});
        default: {
            FileLockFailure failure{false, last_error_text()};
            CloseHandle(mutex);
            return std::unexpected(std::move(failure));
        }
    }
    FileLock lock;
    lock.mutex_ = mutex;
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void FileLock::release() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
}

#else

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace

// The lock file is removed by its holder before it lets go, so none is left behind. A
// waiter that then wins the flock() on the removed file sees that the name no longer
// leads to it and tries again with a fresh one.
std::expected<FileLock, FileLockFailure> FileLock::acquire(const fs::path& target,
                                                           std::chrono::milliseconds bound) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    const fs::path file = folder / ("zembrio-" + std::to_string(getuid()) + "-" +
                                    name_hash(absolute_normal(target).native()) + ".lock");
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(FileLockFailure{false, errno_text(errno)});
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                FileLock lock;
                lock.fd_ = fd;
                lock.file_ = file;
                return lock;
            }
            ::close(fd);  // the file was removed by the holder before us: take the new one
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR)
            return std::unexpected(FileLockFailure{false, errno_text(err)});
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::unexpected(FileLockFailure{true, {}});
        // flock() cannot wait with a bound: poll, a little slower the longer it takes.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(8));
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::exchange(other.file_, fs::path())) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::exchange(other.file_, fs::path());
    }
    return *this;
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());
    ::close(std::exchange(fd_, -1));
    file_.clear();
}

#endif

FileLock::~FileLock() { release(); }

}  // namespace zembrio::platform
