// The watch thread only waits, reads the change records and sends; watch() and stop()
// run on the owner's thread.
#include "src/platform/folder_watcher_win32.hpp"

#include <array>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "core/util/format.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/wide.hpp"
#include "src/platform/win32.hpp"

namespace zembrio::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

ChangeKind kind_of(DWORD action) {
    switch (action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
            return ChangeKind::Create;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
            return ChangeKind::Remove;
        case FILE_ACTION_MODIFIED:
            return ChangeKind::Modify;
        default:
            return ChangeKind::Other;
    }
}

// Wine watches a folder that existed before the watch began only once it has been opened;
// opening each once right after the first request is harmless on Windows.
void open_every_subfolder(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec)) continue;
        UniqueHandle sub(CreateFileW(it->path().c_str(), FILE_LIST_DIRECTORY, SHARE_ALL, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
}

class DirectoryWatcher final : public FolderWatcher {
  public:
    explicit DirectoryWatcher(Sender<FolderEvent> events) : events_(std::move(events)) {}
    ~DirectoryWatcher() override { stop(); }

    std::expected<void, std::string> watch(const fs::path& folder, bool recursive) override {
        if (thread_.joinable()) return std::unexpected(std::string("already watching a folder"));
        folder_ = folder;
        recursive_ = recursive;
        dir_.reset(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!dir_) return std::unexpected(format("cannot open {}: {}", wide_to_utf8_lossy(folder.native()), last_error_text()));
        stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        done_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stop_event_ || !done_event_) return std::unexpected(format("CreateEventW failed: {}", last_error_text()));
        overlapped_ = {};
        overlapped_.hEvent = done_event_.get();
        if (!request()) return std::unexpected(format("ReadDirectoryChangesW failed: {}", last_error_text()));
        if (recursive) open_every_subfolder(folder);
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error& e) {
            cancel();
            return std::unexpected(format("the watch thread could not be started: {}", e.what()));
        }
        return {};
    }

    void stop() override {
        if (thread_.joinable()) {
            SetEvent(stop_event_.get());
            thread_.join();
        }
        events_.reset();
        dir_.reset();
    }

  private:
    bool request() {
        return ReadDirectoryChangesW(dir_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()),
                                     recursive_ ? TRUE : FALSE, CHANGES, nullptr, &overlapped_, nullptr) != 0;
    }

    // Ends the request in flight and waits for the system to let go of the buffer.
    void cancel() {
        DWORD bytes = 0;
        if (CancelIoEx(dir_.get(), &overlapped_) || GetLastError() != ERROR_NOT_FOUND)
            GetOverlappedResult(dir_.get(), &overlapped_, &bytes, TRUE);
    }

    // Consecutive records of one kind go out as one change, in the order they came.
    void send_changes(DWORD bytes) {
        FolderChange change;
        std::size_t offset = 0;
        while (offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_.data() + offset);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            const ChangeKind kind = kind_of(info->Action);
            if (!change.paths.empty() && change.kind != kind) events_.send(std::exchange(change, {}));
            change.kind = kind;
            change.paths.push_back(folder_ / name);
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
        if (!change.paths.empty()) events_.send(std::move(change));
    }

    void loop() {
        const HANDLE waits[2] = {stop_event_.get(), done_event_.get()};
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0 + 1) break;
            DWORD bytes = 0;
            if (!GetOverlappedResult(dir_.get(), &overlapped_, &bytes, FALSE)) {
                events_.send(FolderWatchError{format("reading changes failed: {}", last_error_text())});
            } else if (bytes == 0) {
                // The system's buffer overflowed: the changes are lost, the caller rescans.
                events_.send(FolderWatchError{"too many changes at once; some were missed"});
            } else {
                send_changes(bytes);
            }
            ResetEvent(done_event_.get());
            if (!request()) {
                events_.send(FolderWatchError{format("ReadDirectoryChangesW failed: {}", last_error_text())});
                return;
            }
        }
        cancel();
    }

    Sender<FolderEvent> events_;
    fs::path folder_;
    bool recursive_ = false;
    UniqueHandle dir_;
    UniqueHandle stop_event_;
    UniqueHandle done_event_;
    OVERLAPPED overlapped_{};
    alignas(DWORD) std::array<std::byte, 64 * 1024> buffer_{};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderWatcher> make_folder_watcher(Sender<FolderEvent> events) {
    return std::make_unique<DirectoryWatcher>(std::move(events));
}

}  // namespace zembrio::platform
