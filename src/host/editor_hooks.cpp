#include "src/host/editor_hooks.hpp"

#include "src/assets/drawn_hooks.hpp"
#include "src/host/config_load.hpp"
#include "src/host/editor_config.hpp"

namespace zembrio::host {

editor::EditorHooks editor_hooks(const LibraryDirs& dirs) {
    editor::EditorHooks hooks;
    hooks.default_name = [dirs](AssetKind kind) { return default_drawn_name(dirs, kind); };
    hooks.list = [dirs](AssetKind kind) { return list_drawn(dirs, kind); };
    hooks.save = [dirs](const DrawnAsset& asset, AssetKind kind, std::string_view name) {
        return save_drawn(dirs, asset, kind, name);
    };
    hooks.load = [dirs](AssetKind kind, std::string_view name) { return load_drawn(dirs, kind, name); };
    hooks.read_config = [] { return read_config(); };
    hooks.apply_edit = [](const editor::AssignEdit& edit) { return apply_assign_edit(edit); };
    hooks.set_key = [](std::string_view table, std::string_view key, std::string_view literal) {
        return set_config_key(table, key, literal);
    };
    hooks.personality = [](std::string_view action) { return personality_action(action); };
    return hooks;
}

}  // namespace zembrio::host
