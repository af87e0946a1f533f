// The folder watcher of Windows: ReadDirectoryChangesW on the folder, waited on by a
// thread of its own that sends each batch of changed paths.
#pragma once

#include <memory>

#include "src/watch/tree_watcher.hpp"

namespace zembrio::platform {

std::unique_ptr<FolderWatcher> make_folder_watcher(Sender<FolderEvent> events);

}  // namespace zembrio::platform
