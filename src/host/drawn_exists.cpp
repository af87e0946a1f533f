#include "src/host/drawn_exists.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"

namespace zembrio::host {
namespace {

struct Listing {
    std::filesystem::file_time_type modified;
    std::vector<std::string> names;  // sorted
};

std::expected<std::filesystem::path, PathsError> kind_folder(AssetKind kind) {
    switch (kind) {
        case AssetKind::Sprite:
            return sprites_dir();
        case AssetKind::Balloon:
            return drawn_balloons_dir();
        case AssetKind::Grass:
            return grass_dir();
        case AssetKind::Decoration:
            return decorations_dir();
    }
    return std::unexpected(PathsError::no_config_dir());
}

}  // namespace

bool drawn_exists(AssetKind kind, std::string_view name) {
    thread_local std::map<std::filesystem::path, Listing> cache;
    const auto folder = kind_folder(kind);
    if (!folder) return false;
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(*folder, ec);
    auto it = cache.find(*folder);
    if (ec || it == cache.end() || it->second.modified != modified) {
        Listing fresh{modified, drawn::list_names(*folder)};
        std::sort(fresh.names.begin(), fresh.names.end());
        if (ec) return std::binary_search(fresh.names.begin(), fresh.names.end(), name);
        it = cache.insert_or_assign(*folder, std::move(fresh)).first;
    }
    return std::binary_search(it->second.names.begin(), it->second.names.end(), name);
}

AssetLookup drawn_asset_lookup() { return AssetLookup{&drawn_exists}; }

}  // namespace zembrio::host
