#include "src/host/folders.hpp"

#include <mutex>

#include "core/util/path_rules.hpp"
#include "core/util/text.hpp"
#include "src/store/files.hpp"

#ifdef _WIN32
#include "src/platform/known_folders.hpp"
#endif

namespace zembrio::host {
namespace {

FolderLookup platform_lookup() {
#ifdef _WIN32
    return []() -> std::optional<UserFolders> {
        auto known = platform::known_user_folders();
        if (!known) return std::nullopt;
        return UserFolders{std::move(known->roaming), std::move(known->local)};
    };
#else
    return {};
#endif
}

std::mutex& lookup_mutex() {
    static std::mutex m;
    return m;
}

FolderLookup& current_lookup() {
    static FolderLookup lookup = platform_lookup();
    return lookup;
}

std::expected<fs::path, PathsError> created(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(PathsError::io(store::path_text(folder), store::error_text(ec)));
    return folder;
}

template <class Pick>
std::expected<fs::path, PathsError> below(std::expected<fs::path, PathsError> (*base)(), Pick pick) {
    auto folder = base();
    if (!folder) return folder;
    return created(pick(AppFolders::of(*folder)));
}

}  // namespace

FolderLookup set_folder_lookup(FolderLookup lookup) {
    std::lock_guard lock(lookup_mutex());
    std::swap(current_lookup(), lookup);
    return lookup;
}

AppFolders AppFolders::of(const fs::path& base) {
    return {base / "balloons",           base / "drawn",           base / "drawn" / "sprites",
            base / "drawn" / "balloons", base / "drawn" / "grass", base / "drawn" / "decorations",
            base / "drawn" / "drafts",   base / "presets",         base / "tracks",
            base / "backdrops"};
}

std::expected<fs::path, PathsError> project_config_dir() {
    FolderLookup lookup;
    {
        std::lock_guard lock(lookup_mutex());
        lookup = current_lookup();
    }
    const auto folders = lookup ? lookup() : std::nullopt;
    if (!folders || folders->roaming.empty() || folders->local.empty())
        return std::unexpected(PathsError::no_config_dir());
    return folders->roaming / "ZEmbrio" / "ZEmbrio" / "config";
}

std::expected<fs::path, PathsError> config_dir() {
    auto folder = project_config_dir();
    if (!folder) return folder;
    return created(*folder);
}

std::expected<fs::path, std::string> config_path() {
    auto folder = config_dir();
    if (!folder) return std::unexpected(folder.error().text());
    return *folder / "config.toml";
}

std::expected<fs::path, PathsError> balloons_dir() {
    return below(config_dir, [](const AppFolders& f) { return f.balloons; });
}
std::expected<fs::path, PathsError> tracks_dir() {
    return below(config_dir, [](const AppFolders& f) { return f.tracks; });
}
std::expected<fs::path, PathsError> drawn_dir() {
    return below(config_dir, [](const AppFolders& f) { return f.drawn; });
}
std::expected<fs::path, PathsError> sprites_dir() {
    return below(drawn_dir, [](const AppFolders& f) { return f.sprites; });
}
std::expected<fs::path, PathsError> drawn_balloons_dir() {
    return below(drawn_dir, [](const AppFolders& f) { return f.drawn_balloons; });
}
std::expected<fs::path, PathsError> grass_dir() {
    return below(drawn_dir, [](const AppFolders& f) { return f.grass; });
}
std::expected<fs::path, PathsError> decorations_dir() {
    return below(drawn_dir, [](const AppFolders& f) { return f.decorations; });
}

std::optional<fs::path> backdrops_dir() {
    const auto folder = project_config_dir();
    if (!folder) return std::nullopt;
    return AppFolders::of(*folder).backdrops;
}

void resolve_backdrop_image(BackdropConfig& entry, const std::optional<fs::path>& backdrops_dir) {
    const std::string_view image = text::trim(entry.image);
    if (image.empty() || path_rules::is_absolute(image) || !backdrops_dir) return;
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    // A root- or drive-relative text would replace the folder when joined, not stay in it.
    if (is_sep(image.front()) || (image.size() >= 2 && image[1] == ':')) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= image.size(); ++i) {
        if (i == image.size() || is_sep(image[i])) {
            if (image.substr(start, i - start) == "..") return;
            start = i + 1;
        }
    }
    const fs::path joined = *backdrops_dir / store::utf8_path(image);
    const std::string text = store::path_text(joined);
    if (path_rules::is_absolute(text)) entry.image = text;
}

}  // namespace zembrio::host
