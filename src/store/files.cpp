#include "src/store/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/process_id.hpp"
#include "core/util/text.hpp"
#include "src/platform/file_replace.hpp"
#include "src/platform/process_alive.hpp"
#include "src/store/deferred_sweep.hpp"

namespace zembrio::store {

namespace {

std::string errno_message(int err, const char* fallback) {
    return err != 0 ? std::generic_category().message(err) : std::string(fallback);
}

int close_descriptor(int fd) {
#ifdef _WIN32
    return _close(fd);
#else
    return ::close(fd);
#endif
}

}  // namespace

std::string path_text(const fs::path& p) {
    // Outside Windows a path's bytes need not be UTF-8; messages always get valid text.
    std::string s = zembrio::path_text(p);
    return text::is_valid_utf8(s) ? s : text::encode_utf8(text::decode_utf8_lossy(s));
}

std::optional<std::string> utf8_text(const fs::path& p) { return zembrio::path_text_strict(p); }

fs::path utf8_path(std::string_view s) { return zembrio::path_from_utf8(s); }

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::uint32_t process_id() { return zembrio::process_id(); }

fs::path temporary_path(const fs::path& target, std::string_view fallback) {
    const fs::path name = target.filename();
    const std::string base = name.empty() ? std::string(fallback) : path_text(name);
    const fs::path tmp = utf8_path(format("{}.{}.tmp", base, process_id()));
    return target.has_parent_path() ? target.parent_path() / tmp : tmp;
}

bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

std::expected<std::string, ReadFailure> read_file(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        if (is_not_found(ec)) return std::unexpected(ReadFailure{ReadFailure::Kind::NotFound, 0, {}});
        return std::unexpected(ReadFailure{ReadFailure::Kind::Other, 0, error_text(ec)});
    }
    if (size > limit) return std::unexpected(ReadFailure{ReadFailure::Kind::TooLarge, size, {}});
    // Opened so that another process may replace the file meanwhile: a reader never makes
    // a writer's rename fail.
    auto opened = platform::open_for_reading(path);
    if (!opened) {
        if (opened.error().not_found) return std::unexpected(ReadFailure{ReadFailure::Kind::NotFound, 0, {}});
        return std::unexpected(ReadFailure{ReadFailure::Kind::Other, 0, std::move(opened.error().error)});
    }
    const int fd = *opened;
    // The file may have grown since its size was read: never take more than the limit.
    std::string data;
    data.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    for (;;) {
        errno = 0;
#ifdef _WIN32
        const long n = _read(fd, chunk, sizeof chunk);
#else
        const long n = static_cast<long>(::read(fd, chunk, sizeof chunk));
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n < 0) {
            const int err = errno;
            close_descriptor(fd);
            return std::unexpected(
                ReadFailure{ReadFailure::Kind::Other, 0, errno_message(err, "the file could not be read")});
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            close_descriptor(fd);
            return std::unexpected(
                ReadFailure{ReadFailure::Kind::TooLarge, data.size() + static_cast<std::uint64_t>(n), {}});
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    close_descriptor(fd);
    return data;
}

namespace {

// Calls `take` with the stem and the extension of every entry named "<stem>.<extension>".
template <class Take>
void each_stem(const fs::path& folder, Entries entries, Take&& take) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (entries == Entries::RegularFiles) {
            std::error_code status_ec;
            if (!fs::is_regular_file(fs::status(it->path(), status_ec)) || status_ec) continue;
        }
        const auto file = utf8_text(it->path().filename());
        if (!file) continue;
        const auto dot = file->rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        take(std::string_view(*file).substr(0, dot), std::string_view(*file).substr(dot + 1));
    }
}

}  // namespace

std::vector<std::string> json_stems(const fs::path& folder, Entries entries) {
    std::vector<std::string> names;
    each_stem(folder, entries, [&](std::string_view stem, std::string_view extension) {
        if (extension == "json") names.emplace_back(stem);
    });
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string, std::less<>> folded_json_stems(const fs::path& folder) {
    std::set<std::string, std::less<>> names;
    each_stem(folder, Entries::Any, [&](std::string_view stem, std::string_view extension) {
        if (text::ascii_lower(extension) == "json") names.insert(text::ascii_lower(stem));
    });
    return names;
}

std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to) {
    // Through a temporary file and a rename, like the documents themselves: a copy that
    // fails or is killed half-way leaves the previous copy whole.
    auto data = read_file(from, std::numeric_limits<std::uint64_t>::max());
    if (!data) {
        if (data.error().kind == ReadFailure::Kind::NotFound)
            return std::unexpected(error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
        return std::unexpected(data.error().error);
    }
    auto written = write_atomic_locked(to, *data, "backup");
    if (!written) return std::unexpected(std::move(written.error().error));
    return {};
}

namespace {

// One text per target: its absolute path, letter case ignored on Windows.
std::string lock_key(const fs::path& target) {
    std::error_code ec;
    fs::path key = fs::absolute(target, ec);
    if (ec) key = target;
    std::string text = path_text(key.lexically_normal());
#ifdef _WIN32
    text = text::ascii_lower(text);
#endif
    return text;
}

std::recursive_mutex& mutex_of(const std::string& key) {
    // One mutex per target, so that a writer never waits behind a writer of another file
    // (a window's bounded wait would time out on it). Kept for the process's life: a
    // process writes a bounded set of files, and a mutex's address must not change.
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::recursive_mutex>, std::less<>> mutexes;
    const std::lock_guard lock(guard);
    auto& held = mutexes[key];
    if (!held) held = std::make_unique<std::recursive_mutex>();
    return *held;
}

std::unique_lock<std::recursive_mutex> lock_key_here(const std::string& key) {
    return std::unique_lock<std::recursive_mutex>(mutex_of(key));
}

// The same, given up at `deadline`: polled, a little slower the longer it takes, as the
// plain mutex cannot wait with a bound.
std::optional<std::unique_lock<std::recursive_mutex>> lock_key_here_until(
    const std::string& key, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::recursive_mutex> lock(mutex_of(key), std::try_to_lock);
    auto pause = std::chrono::milliseconds(1);
    while (!lock.owns_lock()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(8));
        lock.try_lock();
    }
    return lock;
}

// The other processes' locks this process holds, with the number of nested holds. Only
// the thread holding a target's lock_target touches its entry.
struct HeldAcross {
    std::string key;
    std::size_t holds = 0;
    platform::FileLock lock;
};

std::mutex& across_mutex() {
    static std::mutex m;
    return m;
}

std::vector<HeldAcross>& held_across() {
    static std::vector<HeldAcross> held;
    return held;
}

std::vector<HeldAcross>::iterator find_across(const std::string& key) {
    auto& held = held_across();
    return std::find_if(held.begin(), held.end(), [&](const HeldAcross& h) { return h.key == key; });
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_target(const fs::path& target) {
    return lock_key_here(lock_key(target));
}

std::expected<SharedTargetLock, platform::FileLockFailure> lock_target_shared(const fs::path& target,
                                                                              std::chrono::milliseconds bound,
                                                                              LockBound covers) {
    std::string key = lock_key(target);
    std::unique_lock<std::recursive_mutex> here;
    if (covers == LockBound::EveryHolder) {
        // One bound for both waits: what the wait here took is taken off the other.
        const auto start = std::chrono::steady_clock::now();
        auto taken = lock_key_here_until(key, start + bound);
        if (!taken)
            return std::unexpected(
                platform::FileLockFailure{.timed_out = true, .error = {}, .in_this_process = true});
        here = std::move(*taken);
        bound -=
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        bound = std::max(bound, std::chrono::milliseconds(0));
    } else {
        here = lock_key_here(key);
    }
    {
        const std::lock_guard guard(across_mutex());
        if (const auto held = find_across(key); held != held_across().end()) {
            ++held->holds;
            return SharedTargetLock(std::move(here), std::move(key));
        }
    }
    auto across = platform::FileLock::acquire(target, bound);
    if (!across) return std::unexpected(std::move(across.error()));
    {
        const std::lock_guard guard(across_mutex());
        held_across().push_back(HeldAcross{key, 1, std::move(*across)});
    }
    return SharedTargetLock(std::move(here), std::move(key));
}

std::string lock_failure_text(const platform::FileLockFailure& failure, std::chrono::milliseconds bound) {
    if (!failure.timed_out) return format("could not lock the file: {}", failure.error);
    const std::string_view holder =
        failure.in_this_process ? "another edit in this zembrio process" : "another zembrio process";
    return format("{} kept the file locked for more than {} s", holder, bound.count() / 1000.0);
}

SharedTargetLock::~SharedTargetLock() {
    if (key_.empty()) return;
    const std::lock_guard guard(across_mutex());
    if (const auto held = find_across(key_); held != held_across().end() && --held->holds == 0)
        held_across().erase(held);
}

namespace {

// Removes dead writers' temporaries of the target now, or notes the target for the open
// DeferredSweep of this thread.
void sweep_after_write(const fs::path& target, std::string_view fallback);

}  // namespace

// Written with the C runtime's own calls, not a stream, so that a failure carries the error
// of the call that failed: a full disk reads "No space left on device", not whatever an
// earlier call left in errno.
std::expected<AtomicFile, WriteFailure> AtomicFile::create(const fs::path& target,
                                                           std::string_view fallback_name) {
    fs::path tmp = temporary_path(target, fallback_name);
    errno = 0;
#ifdef _WIN32
    const int fd =
        _wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (fd < 0) return std::unexpected(WriteFailure{tmp, errno_message(errno, "could not create the file")});
    return AtomicFile(target, std::move(tmp), std::string(fallback_name), fd);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      tmp_(std::move(other.tmp_)),
      fallback_(std::move(other.fallback_)),
      fd_(std::exchange(other.fd_, -1)) {
    other.tmp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        tmp_ = std::exchange(other.tmp_, fs::path());
        fallback_ = std::move(other.fallback_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) close_descriptor(std::exchange(fd_, -1));
    if (tmp_.empty()) return;
    // Only ever a file of ours: a folder that happens to carry the name stays.
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(tmp_, ignored))) fs::remove(tmp_, ignored);
    tmp_.clear();
}

std::expected<void, WriteFailure> AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(WriteFailure{tmp_, "the file is closed"});
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t part = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
        errno = 0;
#ifdef _WIN32
        const long n = _write(fd_, bytes.data() + done, static_cast<unsigned>(part));
#else
        const long n = static_cast<long>(::write(fd_, bytes.data() + done, part));
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) {
            // A write that takes nothing without an error is a full disk.
            WriteFailure failure{tmp_, errno_message(n == 0 ? ENOSPC : errno, "could not write the file")};
            discard();
            return std::unexpected(std::move(failure));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, WriteFailure> AtomicFile::close() {
    if (fd_ < 0) return std::unexpected(WriteFailure{tmp_, "the file is closed"});
    errno = 0;
    if (close_descriptor(std::exchange(fd_, -1)) != 0) {
        WriteFailure failure{tmp_, errno_message(errno, "could not write the file")};
        discard();
        return std::unexpected(std::move(failure));
    }
    return {};
}

namespace {

thread_local WaitDeadline* wait_deadline = nullptr;

}  // namespace

WaitDeadline::WaitDeadline(std::chrono::steady_clock::time_point deadline)
    : outer_(std::exchange(wait_deadline, this)),
      deadline_(outer_ != nullptr ? std::min(outer_->deadline_, deadline) : deadline) {}

WaitDeadline::~WaitDeadline() { wait_deadline = outer_; }

std::expected<void, WriteFailure> AtomicFile::commit() {
    if (auto closed = close(); !closed) return closed;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (wait_deadline != nullptr) give_up = std::min(give_up, wait_deadline->deadline_);
    if (auto replaced = platform::replace_file(tmp_, target_, give_up); !replaced) {
        discard();
        if (replaced.error().held && wait_deadline != nullptr && !wait_deadline->held_)
            wait_deadline->held_ = target_;
        return std::unexpected(WriteFailure{target_, std::move(replaced.error().error)});
    }
    tmp_.clear();
    sweep_after_write(target_, fallback_);
    return {};
}

std::expected<bool, WriteFailure> AtomicFile::commit_new() {
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    if (auto moved = platform::move_to_new_name(tmp_, target_); !moved) {
        discard();
        if (moved.error().taken) return false;
        return std::unexpected(WriteFailure{target_, std::move(moved.error().error)});
    }
    tmp_.clear();
    sweep_after_write(target_, fallback_);
    return true;
}

namespace {

// The process id of "<base>.<pid>.tmp", digits only and without leading zeros; none for
// any other name.
std::optional<std::uint32_t> temporary_owner(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + 5 || !name.starts_with(base) || name[base.size()] != '.' ||
        !name.ends_with(".tmp")) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(base.size() + 1, name.size() - base.size() - 5);
    if (digits.empty() || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

using Bases = std::set<std::string, std::less<>>;

// The targets noted by the open DeferredSweep of this thread, by folder; null when none is open.
thread_local std::map<fs::path, Bases>* deferred_targets = nullptr;

std::string temporary_base(const fs::path& target, std::string_view fallback) {
    const fs::path name = target.filename();
    return name.empty() ? std::string(fallback) : path_text(name);
}

fs::path temporary_folder(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// The owner of an entry that is the temporary of one of the bases, by the rule of
// temporary_owner.
std::optional<std::uint32_t> owner_among(std::string_view entry, const Bases& bases) {
    if (!entry.ends_with(".tmp")) return std::nullopt;
    const std::size_t dot = entry.substr(0, entry.size() - 4).rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto base = bases.find(entry.substr(0, dot));
    if (base == bases.end()) return std::nullopt;
    return temporary_owner(entry, *base);
}

// One listing of the folder; removes the regular files whose owner `owner_of` gives,
// is not this process and does not run.
template <class OwnerOf>
void sweep_folder(const fs::path& folder, const std::function<bool(std::uint32_t)>& running,
                  OwnerOf owner_of) {
    const std::uint32_t self = process_id();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto entry = utf8_text(it->path().filename());
        if (!entry) continue;
        const auto owner = owner_of(*entry);
        if (!owner || *owner == self) continue;
        std::error_code status_ec;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), status_ec)) || status_ec) continue;
        if (running(*owner)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace

void remove_stale_temporaries(const fs::path& target, std::string_view fallback,
                              const std::function<bool(std::uint32_t)>& running) {
    const std::string base = temporary_base(target, fallback);
    sweep_folder(temporary_folder(target), running,
                 [&](std::string_view entry) { return temporary_owner(entry, base); });
}

void remove_stale_temporaries(const fs::path& target, std::string_view fallback) {
    remove_stale_temporaries(target, fallback, platform::process_running);
}

DeferredSweep::DeferredSweep() {
    if (deferred_targets != nullptr) return;
    deferred_targets = new std::map<fs::path, Bases>();
    outer_ = true;
}

DeferredSweep::~DeferredSweep() {
    if (!outer_) return;
    const std::unique_ptr<std::map<fs::path, Bases>> noted(std::exchange(deferred_targets, nullptr));
    for (const auto& [folder, bases] : *noted) {
        sweep_folder(folder, platform::process_running,
                     [&](std::string_view entry) { return owner_among(entry, bases); });
    }
}

namespace {

void sweep_after_write(const fs::path& target, std::string_view fallback) {
    if (deferred_targets != nullptr) {
        (*deferred_targets)[temporary_folder(target)].insert(temporary_base(target, fallback));
    } else {
        remove_stale_temporaries(target, fallback);
    }
}

// The temporary file beside the target with the bytes in it, not yet in the target's place.
std::expected<AtomicFile, WriteFailure> written_temporary(const fs::path& target, std::string_view bytes,
                                                          std::string_view fallback_name) {
    auto file = AtomicFile::create(target, fallback_name);
    if (!file) return file;
    if (auto written = file->write(bytes); !written) return std::unexpected(std::move(written.error()));
    return file;
}

std::expected<void, WriteFailure> write_through_temporary(const fs::path& target, std::string_view bytes,
                                                          std::string_view fallback_name) {
    auto file = written_temporary(target, bytes, fallback_name);
    if (!file) return std::unexpected(std::move(file.error()));
    return file->commit();
}

std::expected<void, WriteFailure> create_parent(const fs::path& target) {
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(WriteFailure{target.parent_path(), error_text(ec)});
    }
    return {};
}

}  // namespace

std::expected<void, WriteFailure> write_atomic_locked(const fs::path& target, std::string_view bytes,
                                                      std::string_view fallback_name) {
    if (auto parent = create_parent(target); !parent) return parent;
    return write_through_temporary(target, bytes, fallback_name);
}

std::expected<void, WriteFailure> write_atomic(const fs::path& target, std::string_view bytes,
                                               std::string_view fallback_name) {
    auto lock = lock_target(target);
    return write_atomic_locked(target, bytes, fallback_name);
}

std::expected<bool, WriteFailure> write_atomic_new(const fs::path& target, std::string_view bytes,
                                                   std::string_view fallback_name) {
    if (auto parent = create_parent(target); !parent) return std::unexpected(std::move(parent.error()));
    auto file = written_temporary(target, bytes, fallback_name);
    if (!file) return std::unexpected(std::move(file.error()));
    return file->commit_new();
}

namespace {

// A test stops the process dead at a named step, as a crash or a kill there would.
void exit_at(std::string_view step) {
    const char* named = std::getenv(test_exit_variable);
    if (named != nullptr && step == named) std::_Exit(test_exit_code);
}

// The target's content with its copy in the backup's temporary file, waiting to take the
// backup's place, and the backup it will replace (none when there is none).
struct StagedBackup {
    AtomicFile copy;
    std::optional<std::string> previous;
};

// None when there is no target to keep. A failure names the target when the target itself
// could not be looked at or read, else the backup or its temporary file.
std::expected<std::optional<StagedBackup>, WriteFailure> stage_backup(const fs::path& target,
                                                                      const fs::path& backup) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (status.type() == fs::file_type::not_found || (ec && is_not_found(ec))) return std::nullopt;
    if (ec) return std::unexpected(WriteFailure{target, error_text(ec)});
    if (!fs::is_regular_file(status)) return std::nullopt;  // a folder: the rename refuses it
    auto replaced = read_file(target, std::numeric_limits<std::uint64_t>::max());
    if (!replaced) {
        if (replaced.error().kind == ReadFailure::Kind::NotFound) return std::nullopt;
        return std::unexpected(WriteFailure{target, std::move(replaced.error().error)});
    }
    // Read so that a write that fails can put it back: the staged copy takes its place first.
    std::optional<std::string> previous;
    if (auto read = read_file(backup, std::numeric_limits<std::uint64_t>::max())) {
        previous = std::move(*read);
    } else if (read.error().kind != ReadFailure::Kind::NotFound) {
        return std::unexpected(WriteFailure{backup, format("could not read it: {}", read.error().error)});
    }
    auto copy = written_temporary(backup, *replaced, "backup");
    if (!copy) return std::unexpected(std::move(copy.error()));
    return StagedBackup{std::move(*copy), std::move(previous)};
}

// The backup as it was before the staged copy took its place.
std::expected<void, WriteFailure> restore_backup(const fs::path& backup,
                                                 const std::optional<std::string>& previous) {
    if (previous) return write_through_temporary(backup, *previous, "backup");
    std::error_code ec;
    fs::remove(backup, ec);
    if (ec) return std::unexpected(WriteFailure{backup, error_text(ec)});
    return {};
}

}  // namespace

std::expected<BackedUp, WriteFailure> write_atomic_with_backup(const fs::path& target, std::string_view bytes,
                                                               std::string_view fallback_name,
                                                               const Backup& backup) {
    if (auto parent = create_parent(target); !parent) return std::unexpected(std::move(parent.error()));
    auto file = written_temporary(target, bytes, fallback_name);
    if (!file) return std::unexpected(std::move(file.error()));
    exit_at("temporary-written");

    BackedUp outcome;
    const auto could_not_back_up = [&](WriteFailure failure) -> std::expected<BackedUp, WriteFailure> {
        if (backup.required) {
            if (failure.path == target) return std::unexpected(std::move(failure));
            return std::unexpected(
                WriteFailure{backup.path, format("could not write the backup: {}", failure.error)});
        }
        // Written without its backup: the replaced content goes.
        outcome.failure = WriteFailure{backup.path, std::move(failure.error)};
        if (auto committed = file->commit(); !committed) return std::unexpected(std::move(committed.error()));
        return outcome;
    };
    auto staged = stage_backup(target, backup.path);
    if (!staged) return could_not_back_up(std::move(staged.error()));
    if (!*staged) {
        if (auto committed = file->commit(); !committed) return std::unexpected(std::move(committed.error()));
        return outcome;
    }
    exit_at("backup-staged");
    // The replaced content becomes the backup before the new file replaces it, so that one of
    // the two files holds it at every instant; a crash between the renames loses only the
    // older backup.
    if (auto placed = (*staged)->copy.commit(); !placed) return could_not_back_up(std::move(placed.error()));
    exit_at("backup-placed");
    if (auto committed = file->commit(); !committed) {
        // The target is as it was: so is the backup, for a write that fails to change neither.
        WriteFailure failure = std::move(committed.error());
        if (auto back = restore_backup(backup.path, (*staged)->previous); !back)
            failure.error +=
                format(", and the previous backup could not be put back: {}", back.error().error);
        return std::unexpected(std::move(failure));
    }
    exit_at("replaced");
    outcome.kept = true;
    return outcome;
}

std::expected<void, WriteFailure> write_atomic_in_place(const fs::path& target, std::string_view bytes,
                                                        std::string_view fallback_name) {
    auto lock = lock_target(target);
    return write_through_temporary(target, bytes, fallback_name);
}

}  // namespace zembrio::store
