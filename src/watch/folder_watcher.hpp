// The folder-watcher interface: a platform watcher reports changes in one folder (not
// recursively) as events on a channel, from its own thread, for as long as it lives.
// Windows: platform::watch_folder (src/platform/folder_watch.hpp, ReadDirectoryChangesW).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/watch/channel.hpp"

namespace zembrio::watch {

enum class ChangeKind : std::uint8_t { Create, Modify, Remove, Other };

struct FolderEvent {
    ChangeKind kind = ChangeKind::Other;
    std::vector<std::filesystem::path> paths;  // in the watched folder
};

// A failure the watcher met while running (events may have been lost).
struct WatcherFailure {
    std::string message;
};

using FolderMessage = std::variant<FolderEvent, WatcherFailure>;
using FolderChannel = Channel<FolderMessage>;

// Watching stops when the watcher is destroyed; the channel's sending side is closed then.
class FolderWatcher {
  public:
    virtual ~FolderWatcher() = default;
};

// Starts watching a folder into the channel, or gives the failure's text.
using WatcherFactory = std::function<std::expected<std::unique_ptr<FolderWatcher>, std::string>(
    const std::filesystem::path& folder, std::shared_ptr<FolderChannel> events)>;

}  // namespace zembrio::watch
