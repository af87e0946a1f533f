#include "src/platform/folder_watch.hpp"

#include <array>
#include <system_error>
#include <thread>

#include "src/platform/handle.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/win32.hpp"

namespace zembrio::platform {
namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_CREATION;

watch::ChangeKind kind_of(DWORD action) {
    switch (action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
            return watch::ChangeKind::Create;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
            return watch::ChangeKind::Remove;
        case FILE_ACTION_MODIFIED:
            return watch::ChangeKind::Modify;
        default:
            return watch::ChangeKind::Other;
    }
}

class DirectoryWatcher final : public watch::FolderWatcher {
  public:
    DirectoryWatcher(std::filesystem::path folder, UniqueHandle dir, UniqueHandle done, UniqueHandle stop,
                     std::shared_ptr<watch::FolderChannel> events)
        : folder_(std::move(folder)),
          dir_(std::move(dir)),
          done_(std::move(done)),
          stop_(std::move(stop)),
          events_(std::move(events)) {}
    ~DirectoryWatcher() override {
        SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
        events_->close_sending();
    }

    // The first read is armed before the watcher is handed out, so no change made after
    // watch_folder returns can be missed; then the thread takes over.
    std::expected<void, std::string> start() {
        if (!arm(ov_)) return std::unexpected(last_error_text());
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            cancel();
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

  private:
    // The buffer must be DWORD-aligned for the notification records.
    alignas(DWORD) std::array<std::byte, 64 * 1024> buffer_{};

    bool arm(OVERLAPPED& ov) {
        ov = OVERLAPPED{};
        ov.hEvent = done_.get();
        return ReadDirectoryChangesW(dir_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), FALSE,
                                     kFilter, nullptr, &ov, nullptr) != 0;
    }

    void deliver(DWORD bytes) {
        if (bytes == 0) {
            events_->send(watch::WatcherFailure{"the change buffer overflowed; changes were lost"});
            return;
        }
        std::size_t offset = 0;
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_.data() + offset);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            events_->send(watch::FolderEvent{kind_of(info->Action), {folder_ / name}});
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }

    void run() {
        OVERLAPPED& ov = ov_;
        const HANDLE waits[2] = {done_.get(), stop_.get()};
        for (;;) {
            const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0) break;
            DWORD bytes = 0;
            if (!GetOverlappedResult(dir_.get(), &ov, &bytes, FALSE)) {
                events_->send(watch::WatcherFailure{last_error_text()});
                break;
            }
            deliver(bytes);
            if (!arm(ov)) {
                events_->send(watch::WatcherFailure{last_error_text()});
                return;
            }
        }
        cancel();
    }

    // Cancels the pending read and waits for it, so the buffer is no longer written.
    void cancel() {
        CancelIoEx(dir_.get(), &ov_);
        DWORD ignored = 0;
        GetOverlappedResult(dir_.get(), &ov_, &ignored, TRUE);
    }

    OVERLAPPED ov_{};
    std::filesystem::path folder_;
    UniqueHandle dir_;
    UniqueHandle done_;
    UniqueHandle stop_;
    std::shared_ptr<watch::FolderChannel> events_;
    std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<watch::FolderWatcher>, std::string> watch_folder(
    const std::filesystem::path& folder, std::shared_ptr<watch::FolderChannel> events) {
    UniqueHandle dir(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dir) return std::unexpected(last_error_text());
    UniqueHandle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done || !stop) return std::unexpected(last_error_text());
    auto watcher = std::make_unique<DirectoryWatcher>(folder, std::move(dir), std::move(done),
                                                      std::move(stop), std::move(events));
    if (auto started = watcher->start(); !started) return std::unexpected(started.error());
    return watcher;
}

}  // namespace zembrio::platform
