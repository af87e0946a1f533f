// Balloon sources: the files of the balloons folder that become balloons (pictures and
// hand-made text art), the folder walk that finds them, and their sprite caches. Shared by
// the balloon loader, the balloons-folder watcher and the add verbs; any thread may call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/grid.hpp"
#include "core/image_ascii.hpp"

namespace zembrio::balloon_sources {

namespace fs = std::filesystem;

// Folder levels below the root that the walk still enters.
inline constexpr std::size_t WALK_DEPTH = 7;

// Not a directory, a file name that is text, does not start with '.' or end with '~',
// and an extension png, jpg, jpeg, gif, bmp or ans in any ASCII case.
bool is_source(const fs::path& path);

// png 0, jpg 1, jpeg 2, gif 3, bmp 4, ans 5, anything else the largest value.
std::uint64_t extension_rank(const fs::path& path);

// "<stem>.sprite.json" beside the picture; none when the stem is not text.
std::optional<fs::path> cache_path(const fs::path& picture);

struct FolderScan {
    std::vector<fs::path> sources;
    std::vector<fs::path> subfolders;
};
// One level: the folder's sources and the subfolders to descend into (not hidden ones),
// links skipped; an unreadable folder gives nothing.
FolderScan scan_dir(const fs::path& folder);

// Whether a folder entry is a link (a symbolic link or a junction), which the walk never
// follows. The standard library cannot tell on Windows, so the platform installs its own
// test at process start; until then std::filesystem's answer is used.
using LinkTest = bool (*)(const fs::path& path);
void install_link_test(LinkTest test);
bool is_link(const fs::path& path);

// Every source down to WALK_DEPTH levels below the root, in no particular order.
std::vector<fs::path> walk(const fs::path& root);

// The cached sprite when the cache is a regular file stamped with exactly these radii.
std::optional<Sprite> load_cache(const fs::path& picture, std::uint64_t rx, std::uint64_t ry);

// Text art (extension "ans" in any case) with the text-art ink, any other path as a
// picture; no cache is written.
std::expected<Sprite, ImageAsciiError> convert(const fs::path& picture, std::uint64_t rx, std::uint64_t ry);

// Whether the path is an existing regular file that may be read: never a device,
// whether by a device-namespace prefix or a reserved name in some folder.
bool is_readable_file(const fs::path& path);

}  // namespace zembrio::balloon_sources
