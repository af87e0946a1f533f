// The editor state's hooks over the real library and config.toml: the store hooks on
// the kind folders the accessors resolve, host::read_config, host::apply_assign_edit,
// host::set_config_key and host::personality_action.
#pragma once

#include "core/editor/state.hpp"
#include "src/assets/asset_folders.hpp"

namespace zembrio::host {

editor::EditorHooks editor_hooks(const LibraryDirs& dirs);

}  // namespace zembrio::host
