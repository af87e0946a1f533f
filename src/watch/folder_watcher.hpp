// The folder-watcher seam: a platform facility that, once asked to watch a folder (and,
// when recursive, every folder below it), sends the changes there over a channel from a
// thread of its own until it is stopped. Callers rescan on their own for what a watcher
// may miss (a failure says when changes were lost).
// Windows: platform::make_folder_watcher (src/platform/folder_watcher_win32.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/channel.hpp"

namespace zembrio {

enum class ChangeKind : std::uint8_t { Create, Modify, Remove, Other };

// Changes of one kind: the full paths concerned (a rename removes the old name and
// creates the new one).
struct FolderChange {
    ChangeKind kind = ChangeKind::Other;
    std::vector<std::filesystem::path> paths;
};
// A failure while watching, as the watcher shows it.
struct FolderWatchError {
    std::string text;
};
using FolderEvent = std::variant<FolderChange, FolderWatchError>;

class FolderWatcher {
  public:
    virtual ~FolderWatcher() = default;
    // Starts watching the folder (and every folder below it when recursive); the error is
    // the watcher's own text. No change made after it returns is missed. Events go to the
    // channel the watcher was made with.
    virtual std::expected<void, std::string> watch(const std::filesystem::path& folder, bool recursive) = 0;
    // Ends watching and drops the event sender, so the receiver disconnects once it has
    // taken what is queued; safe to call twice, and done by the destructor too.
    virtual void stop() = 0;
};

// Makes a watcher that sends to the given channel (the platform's, or a test's fake);
// none when the system has no folder watcher.
using FolderWatcherFactory = std::function<std::unique_ptr<FolderWatcher>(Sender<FolderEvent> events)>;

}  // namespace zembrio
