// The Windows folder watcher: ReadDirectoryChangesW on one folder (not recursive), run
// on a thread of its own that puts events into the channel until the watcher is destroyed.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "src/watch/folder_watcher.hpp"

namespace zembrio::platform {

std::expected<std::unique_ptr<watch::FolderWatcher>, std::string> watch_folder(
    const std::filesystem::path& folder, std::shared_ptr<watch::FolderChannel> events);

}  // namespace zembrio::platform
