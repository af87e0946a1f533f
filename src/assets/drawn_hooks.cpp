#include "src/assets/drawn_hooks.hpp"

#include <array>
#include <chrono>
#include <system_error>

#include "core/util/format.hpp"

namespace zembrio {

namespace fs = std::filesystem;

void DrawnListingCache::refresh(const fs::path& dir) {
    std::error_code ec;
    const auto time = fs::last_write_time(dir, ec);
    std::optional<fs::file_time_type> now_stamp;
    if (!ec) now_stamp = time;
    const bool same_folder = names && folder == dir;
    if (same_folder) {
        if (stamp && now_stamp && *now_stamp == *stamp &&
            fs::file_time_type::clock::now() - *now_stamp >= std::chrono::seconds(2))
            return;
        if (!stamp && !now_stamp) return;
    }
    folder = dir;
    names = drawn::list_docs(dir);
    stamp = now_stamp;
}

namespace host {

namespace {

// Four per thread, one per kind; an operation holds them for its whole duration.
std::array<DrawnListingCache, 4>& thread_caches() {
    thread_local std::array<DrawnListingCache, 4> caches;
    return caches;
}

const std::vector<drawn::DocEntry>* refreshed(const LibraryDirs& dirs, AssetKind kind) {
    auto folder = dirs.kind(kind);
    if (!folder) return nullptr;
    DrawnListingCache& cache = thread_caches()[static_cast<std::size_t>(kind)];
    cache.refresh(*folder);
    return &*cache.names;
}

}  // namespace

std::expected<DrawnAsset, DrawnError> load_drawn(const LibraryDirs& dirs, AssetKind kind, std::string_view name) {
    auto folder = dirs.kind(kind);
    if (!folder) return std::unexpected(DrawnError{DrawnError::Folder{folder.error()}});
    return drawn::load(*folder, kind, name);
}

std::expected<void, DrawnError> save_drawn(const LibraryDirs& dirs, const DrawnAsset& asset, AssetKind kind,
                                           std::string_view name) {
    auto folder = dirs.kind(kind);
    if (!folder) return std::unexpected(DrawnError{DrawnError::Folder{folder.error()}});
    auto saved = drawn::save(*folder, asset, kind, name);
    if (!saved) return std::unexpected(saved.error());
    return {};
}

std::vector<drawn::DocEntry> list_drawn(const LibraryDirs& dirs, AssetKind kind) {
    const auto* names = refreshed(dirs, kind);
    return names ? *names : std::vector<drawn::DocEntry>{};
}

std::string default_drawn_name(const LibraryDirs& dirs, AssetKind kind) {
    auto folder = dirs.kind(kind);
    if (!folder) return format("{}-1", kind);
    return drawn::next_default_name(*folder, kind);
}

bool drawn_exists(const LibraryDirs& dirs, AssetKind kind, std::string_view name) {
    const auto* names = refreshed(dirs, kind);
    if (names == nullptr) return false;
    for (const auto& entry : *names) {
        if (entry.name == name) return true;
    }
    return false;
}

}  // namespace host
}  // namespace zembrio
