#include "src/cli/balloon_verbs.hpp"

#include <array>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/image_ascii.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "src/cli/verb_files.hpp"
#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;

// The display assumed when none can be probed.
constexpr std::uint32_t FALLBACK_WIDTH = 1920;
constexpr std::uint32_t FALLBACK_HEIGHT = 1080;

struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};

// Before and after the last dot; a name without one, or whose only dot leads, is all stem.
NameParts split_name(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
    std::string extension = name.substr(dot + 1);
    if (extension.empty()) return {name.substr(0, dot), std::nullopt};
    return {name.substr(0, dot), std::move(extension)};
}

// Equal sizes and equal bytes; any failure on the way counts as different.
bool same_art(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size_a = fs::file_size(a, ec);
    if (ec) return false;
    const auto size_b = fs::file_size(b, ec);
    if (ec || size_a != size_b) return false;
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::array<char, 65536> buf_a{};
    std::array<char, 65536> buf_b{};
    std::uint64_t left = size_a;
    while (left > 0) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buf_a.size()));
        if (!in_a.read(buf_a.data(), n) || !in_b.read(buf_b.data(), n)) return false;
        if (!std::equal(buf_a.begin(), buf_a.begin() + n, buf_b.begin())) return false;
        left -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// The folder's other balloon sources by stem, in ASCII lower case: a picture whose stem one
// of them carries would share its sprite cache ("<stem>.sprite.json"), which also holds for
// stems that differ only in case on a case-blind file system.
class TakenStems {
  public:
    explicit TakenStems(const fs::path& folder) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!balloon_sources::is_source(it->path())) continue;
            const auto name = store::utf8_text(it->path().filename());
            if (name) entries_.emplace_back(text::ascii_lower(*name), text::ascii_lower(split_name(*name).stem));
        }
    }
    // Whether a source other than `name` itself has this stem.
    bool taken(const std::string& name, const std::string& stem) const {
        const std::string lower_name = text::ascii_lower(name);
        const std::string lower_stem = text::ascii_lower(stem);
        for (const auto& [other, other_stem] : entries_) {
            if (other != lower_name && other_stem == lower_stem) return true;
        }
        return false;
    }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Whether the folder's path is a leading sequence of the source's, both made canonical; a
// path that cannot be made so counts as outside.
bool inside(const fs::path& source, const fs::path& folder) {
    std::error_code ec;
    const fs::path s = fs::canonical(source, ec);
    if (ec) return false;
    const fs::path f = fs::canonical(folder, ec);
    if (ec) return false;
    auto si = s.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++si) {
        if (fi->empty()) continue;  // a trailing separator's empty component
        if (si == s.end() || *si != *fi) return false;
    }
    return true;
}

// Where the source goes in the balloons folder, or the failure text.
std::expected<fs::path, std::string> choose_target(const fs::path& source, const fs::path& folder) {
    const fs::path file_name = source.filename();
    if (file_name.empty()) return std::unexpected(format("no file name in {}", path_text(source)));
    const fs::path target = folder / file_name;
    const auto name = store::utf8_text(file_name);
    if (!name) {
        if (!has_metadata(target) || same_art(source, target)) return target;
        return std::unexpected(format("no file stem in {}", path_text(file_name)));
    }
    const TakenStems stems(folder);
    const NameParts parts = split_name(*name);
    const bool exists = has_metadata(target);
    if (exists && same_art(source, target)) return target;
    if (!exists && !stems.taken(*name, parts.stem)) return target;
    for (std::uint32_t n = 2; n <= NUMBERED_NAME_LIMIT; ++n) {
        const std::string candidate = numbered_name(parts.stem, parts.extension, n);
        const fs::path path = folder / store::utf8_path(candidate);
        if (!has_metadata(path) && !stems.taken(candidate, split_name(candidate).stem)) return path;
    }
    return std::unexpected(format("no free name for {}", *name));
}

std::expected<fs::path, std::string> install(const fs::path& source, const Sprite& sprite, BalloonRadii radii) {
    auto folder = host::balloons_dir();
    if (!folder) return std::unexpected(folder.error().text());
    fs::path target = source;
    if (!inside(source, *folder)) {
        auto chosen = choose_target(source, *folder);
        if (!chosen) return std::unexpected(chosen.error());
        target = std::move(*chosen);
        // The same file by another path (a link, another letter case) is never copied onto
        // itself: the copy would empty it before reading it.
        std::error_code ec;
        const bool same_file = fs::equivalent(source, target, ec) && !ec;
        if (auto copied = same_file ? std::expected<void, std::string>{} : store::copy_replacing(source, target);
            !copied)
            return std::unexpected(format("cannot copy {}: {}", path_text(source), copied.error()));
    }
    const auto cache = balloon_sources::cache_path(target);
    if (!cache) return std::unexpected(format("no file stem in {}", path_text(source)));
    auto written = image_ascii::write_sprite_cache(sprite, *cache, static_cast<std::uint64_t>(radii.rx),
                                                   static_cast<std::uint64_t>(radii.ry));
    if (!written) return std::unexpected(written.error().to_string());
    return target;
}

template <class Convert>
int add_with(const fs::path& source, const MonitorProbe& probe, Console& console, Convert convert) {
    const auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
    if (!config) return 1;
    const BalloonRadii radii = balloon_radii_for_target(*config, probe);
    auto sprite =
        convert(source, static_cast<std::uint64_t>(radii.rx), static_cast<std::uint64_t>(radii.ry));
    if (!sprite) {
        console.err_line(format("zembrio: cannot convert {}: {}", path_text(source), sprite.error().to_string()));
        return 1;
    }
    return install_balloon(source, *sprite, radii, console);
}

}  // namespace

std::string numbered_name(std::string_view stem, const std::optional<std::string>& extension, std::uint32_t n) {
    if (!extension) return format("{}-{}", stem, n);
    return format("{}-{}.{}", stem, n, *extension);
}

BalloonRadii balloon_radii_for_target(const Config& config, const MonitorProbe& probe) {
    std::uint32_t width = FALLBACK_WIDTH;
    std::uint32_t height = FALLBACK_HEIGHT;
    if (auto monitor = probe(config.monitor)) {
        width = monitor->w;
        height = monitor->h;
    } else {
        trace::warn(format("cli.add no monitor resolved ({}), assuming 1920x1080", monitor.error()));
    }
    return balloon_radii(grid_size_for(width, height, config.max_cols), config.balloons);
}

int install_balloon(const fs::path& source, const Sprite& sprite, BalloonRadii radii, Console& console) {
    auto target = install(source, sprite, radii);
    if (!target) {
        console.err_line(format("zembrio: cannot save sprite: {}", target.error()));
        return 1;
    }
    console.out_line(format("zembrio: added balloon {}", path_text(*target)));
    return 0;
}

int cmd_add(const fs::path& image, const MonitorProbe& probe, Console& console) {
    return add_with(image, probe, console, [](const fs::path& p, std::uint64_t rx, std::uint64_t ry) {
        return image_ascii::sprite_from_image_file(p, rx, ry);
    });
}

int cmd_add_from_text(const fs::path& file, const MonitorProbe& probe, Console& console) {
    return add_with(file, probe, console, [](const fs::path& p, std::uint64_t rx, std::uint64_t ry) {
        return image_ascii::sprite_from_text_file(p, rx, ry, image_ascii::TEXT_ART_INK);
    });
}

void install_balloon_handlers(Handlers& handlers, PathFromOs to_path, MonitorProbe probe) {
    handlers.add = [to_path, probe](const CliCommand::Add& r, Console& console) {
        return cmd_add(to_path(r.image), probe, console);
    };
    handlers.add_from_text = [to_path, probe](const CliCommand::AddFromText& r, Console& console) {
        return cmd_add_from_text(to_path(r.file), probe, console);
    };
}

}  // namespace zembrio::cli
