// The drawn-asset library behind the folder resolution: the editor's store hooks, the
// existence test of the configuration repair, and the per-thread listing caches that spare
// reading every document on each call. Every operation resolves its kind folder anew
// through the accessors handed in, which also re-creates a folder that was removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/assets/asset_folders.hpp"
#include "src/store/drawn_store.hpp"

namespace zembrio {

// One kind folder's listing as this thread last saw it.
struct DrawnListingCache {
    std::filesystem::path folder;                       // the folder listed
    std::optional<std::vector<drawn::DocEntry>> names;  // none before the first refresh
    std::optional<std::filesystem::file_time_type> stamp;  // the folder's last write then; none if unreadable

    // Lists the folder again unless its last-write time is the one noted. A folder written
    // within the last two seconds is always listed: the Windows runtime's file times are
    // whole seconds, so a change in the same second would leave the time as it was.
    void refresh(const std::filesystem::path& folder);
};

namespace host {

std::expected<DrawnAsset, DrawnError> load_drawn(const LibraryDirs& dirs, AssetKind kind, std::string_view name);
std::expected<void, DrawnError> save_drawn(const LibraryDirs& dirs, const DrawnAsset& asset, AssetKind kind,
                                           std::string_view name);
// Empty when the folder cannot be resolved.
std::vector<drawn::DocEntry> list_drawn(const LibraryDirs& dirs, AssetKind kind);
// "<kind>-1" when the folder cannot be resolved.
std::string default_drawn_name(const LibraryDirs& dirs, AssetKind kind);
// Whether a listed document carries exactly this name (case-sensitive, untrimmed).
bool drawn_exists(const LibraryDirs& dirs, AssetKind kind, std::string_view name);

}  // namespace host
}  // namespace zembrio
