// The folder-watcher seam: a platform facility that, once asked to watch a folder, sends
// the paths of the files created, changed or removed below it over a channel, from a
// thread of its own, until it is stopped. Callers use only the paths, never the kind of
// change, and rescan on their own for what a watcher may miss.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/channel.hpp"

namespace zembrio {

// One batch of changes: the full paths concerned (a renamed file gives both names).
struct FolderChange {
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
    // the watcher's own text. Events go to the channel the watcher was made with.
    virtual std::expected<void, std::string> watch(const std::filesystem::path& folder, bool recursive) = 0;
    // Ends watching and drops the event sender; safe to call twice, and done by the
    // destructor too.
    virtual void stop() = 0;
};

// Makes a watcher that sends to the given channel (the platform's, or a test's fake).
using FolderWatcherFactory = std::function<std::unique_ptr<FolderWatcher>(Sender<FolderEvent> events)>;

}  // namespace zembrio
