// The folder watcher of Windows: ReadDirectoryChangesW on the folder (recursive or not),
// waited on by a thread of its own that sends each batch of changes.
#pragma once

#include <memory>

#include "src/watch/folder_watcher.hpp"

namespace zembrio::platform {

std::unique_ptr<FolderWatcher> make_folder_watcher(Sender<FolderEvent> events);

}  // namespace zembrio::platform
