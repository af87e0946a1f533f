#include "src/balloons/balloon_sources.hpp"

#include <atomic>
#include <string>
#include <system_error>
#include <utility>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/path_rules.hpp"
#include "core/util/text.hpp"
#include "src/store/files.hpp"

namespace zembrio::balloon_sources {

namespace {

// The extension as the rules see it: after the last '.' of the file name, where a name
// whose only '.' leads (".png") and ".." have none. Empty for none or when not text.
std::string extension_text(const fs::path& path) {
    const auto name = store::utf8_text(path.filename());
    if (!name || *name == "..") return {};
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return text::ascii_lower(name->substr(dot + 1));
}

constexpr std::string_view RANKED[] = {"png", "jpg", "jpeg", "gif", "bmp", "ans"};

bool standard_link_test(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::atomic<LinkTest> g_link_test{&standard_link_test};

}  // namespace

void install_link_test(LinkTest test) { g_link_test.store(test ? test : &standard_link_test); }

bool is_link(const fs::path& path) { return g_link_test.load()(path); }

bool is_source(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) return false;
    const auto name = store::utf8_text(path.filename());
    if (!name || name->empty() || name->front() == '.' || name->back() == '~') return false;
    return extension_rank(path) != UINT64_MAX;
}

std::uint64_t extension_rank(const fs::path& path) {
    const std::string ext = extension_text(path);
    for (std::size_t i = 0; i < std::size(RANKED); ++i) {
        if (ext == RANKED[i]) return i;
    }
    return UINT64_MAX;
}

std::optional<fs::path> cache_path(const fs::path& picture) {
    const auto stem = store::utf8_text(picture.stem());
    if (!stem) return std::nullopt;
    return picture.parent_path() / store::utf8_path(*stem + ".sprite.json");
}

FolderScan scan_dir(const fs::path& folder) {
    FolderScan out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        // Links and junctions are never followed into, whatever they point to.
        if (is_link(path)) continue;
        std::error_code status_ec;
        const auto status = fs::status(path, status_ec);
        if (!status_ec && fs::is_directory(status)) {
            const auto name = store::utf8_text(path.filename());
            if (!name || !name->starts_with('.')) out.subfolders.push_back(path);
            continue;
        }
        if (is_source(path)) out.sources.push_back(path);
    }
    return out;
}

std::vector<fs::path> walk(const fs::path& root) {
    std::vector<fs::path> found;
    std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > WALK_DEPTH) continue;
        FolderScan scan = scan_dir(folder);
        for (auto& file : scan.sources) found.push_back(std::move(file));
        for (auto& sub : scan.subfolders) stack.emplace_back(std::move(sub), depth + 1);
    }
    return found;
}

std::optional<Sprite> load_cache(const fs::path& picture, std::uint64_t rx, std::uint64_t ry) {
    const auto cache = cache_path(picture);
    if (!cache) return std::nullopt;
    if (is_link(*cache) || !is_readable_file(*cache)) return std::nullopt;
    const auto stamp = image_ascii::read_sprite_radii(*cache);
    if (!stamp || *stamp != std::pair{rx, ry}) return std::nullopt;
    auto sprite = image_ascii::read_sprite_cache(*cache);
    if (!sprite) {
        trace::info(format("balloon cache {} ignored: {}", store::path_text(*cache), sprite.error().to_string()));
        return std::nullopt;
    }
    return std::move(*sprite);
}

std::expected<Sprite, ImageAsciiError> convert(const fs::path& picture, std::uint64_t rx, std::uint64_t ry) {
    const auto name = store::utf8_text(picture.filename());
    const auto dot = name ? name->rfind('.') : std::string::npos;
    if (name && dot != std::string::npos && dot != 0 && name->size() - dot - 1 == 3 &&
        text::equals_ignore_ascii_case(name->substr(dot + 1), "ans")) {
        return image_ascii::sprite_from_text_file(picture, rx, ry, image_ascii::TEXT_ART_INK);
    }
    return image_ascii::sprite_from_image_file(picture, rx, ry);
}

bool is_readable_file(const fs::path& path) {
    const std::string shown = store::path_text(path);
    if (path_rules::is_device(shown) || path_rules::has_reserved_component(shown)) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec)) && !ec;
}

}  // namespace zembrio::balloon_sources
