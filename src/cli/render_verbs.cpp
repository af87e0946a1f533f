#include "src/cli/render_verbs.hpp"

#include <array>
#include <utility>

#include "core/blit.hpp"
#include "core/config_repair.hpp"
#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/png.hpp"
#include "core/scene.hpp"
#include "core/selftest.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "src/cli/repairs.hpp"
#include "src/config/config_files.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/store/files.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;

// The fixed display both verbs render for: 1920 × 1080 gives cells of 2 × 3 pixels, 360 rows
// and at most 960 columns.
constexpr std::uint32_t TARGET_WIDTH = 1920;
constexpr std::uint32_t TARGET_HEIGHT = 1080;

// The picture in the format its extension names, through a temporary file beside it and a
// rename, so a failed write leaves an earlier picture of that name whole.
std::expected<void, PngWriteError> write_picture(const std::filesystem::path& file, const Pixmap& pixmap) {
    auto bytes = png::encode_for_path(file, pixmap.data, pixmap.width, pixmap.height);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = store::write_atomic_in_place(file, text, "shot.png"); !written)
        return std::unexpected(PngWriteError{PngWriteError::Io{path_text(file), written.error().error}});
    return {};
}

void resolve_backdrops(Config& config) {
    const auto folder = host::backdrops_dir();
    for (auto& entry : config.backdrop) host::resolve_backdrop_image(entry, folder);
}

// The library's folders named, not created: selftest leaves the profile as it found it, and
// art a given file assigns is read where the library has it (a folder that is not there
// holds nothing, as an empty one would).
LibraryDirs named_library_dirs() {
    return {
        .kind = [](AssetKind kind) -> std::expected<fs::path, std::string> {
            const auto config = host::project_config_dir();
            if (!config) return std::unexpected(config.error().text());
            const auto drawn = host::AppFolders::of(host::AppFolders::of(*config).drawn);
            // Indexed by the kind's number: sprite, balloon, grass, decoration.
            const std::array<fs::path, 4> kinds{drawn.sprites, drawn.drawn_balloons, drawn.grass,
                                                drawn.decorations};
            return kinds[static_cast<std::size_t>(kind)];
        },
        .tracks = []() -> std::expected<fs::path, std::string> {
            const auto config = host::project_config_dir();
            if (!config) return std::unexpected(config.error().text());
            return host::AppFolders::of(*config).tracks;
        },
    };
}

}  // namespace

int cmd_selftest(std::uint32_t frames, const std::filesystem::path& out,
                 const std::optional<std::filesystem::path>& config_path, Console& console) {
    if (frames > SELFTEST_FRAME_LIMIT) {
        console.err_line(
            format("zembrio: {} frames is over the {} frame limit", frames, SELFTEST_FRAME_LIMIT));
        return 2;
    }
    // The defaults pass the repair pass unchanged, so they need none.
    Config config = Config::defaults();
    if (config_path) {
        auto loaded = config_edit::load_file(*config_path);
        if (!loaded) {
            console.err_line(format("zembrio: config error: {}", loaded.error().text()));
            return 1;
        }
        // Art names are only trimmed: a name missing from the library stays, and the scene
        // skips it as it would a deleted asset.
        RepairLog log;
        config = Config::repair_unchecked(std::move(*loaded), log);
        print_repairs(log, console);
    }
    resolve_backdrops(config);
    const AssetFolders folders = host::asset_folders(config, named_library_dirs());

    auto written =
        selftest::run(config, frames, out, TARGET_WIDTH, TARGET_HEIGHT, folders, host::scene_art_source());
    if (!written) {
        console.err_line(format("zembrio: selftest failed: {}", written.error().to_string()));
        return 1;
    }
    console.out_line(format("zembrio: selftest rendered {} frames to {}", *written, path_text(out)));
    return 0;
}

int cmd_shot(const std::filesystem::path& file, Console& console) {
    auto loaded = host::load_config([&console](std::string_view line) { console.err_line(line); });
    if (!loaded) return 1;
    Config config = std::move(*loaded);
    resolve_backdrops(config);

    const selftest::Geometry g = selftest::geometry_for(config, TARGET_WIDTH, TARGET_HEIGHT);
    auto font = Font::create(g.cell_w, g.cell_h);
    if (!font) {
        console.err_line(format("zembrio: cannot build the font: {}", font.error().to_string()));
        return 1;
    }
    const AssetFolders folders = host::asset_folders(config);
    Scene scene(config, g.cols, g.rows, g.cell_w, g.cell_h, folders, host::scene_art_source());
    Config backdrops = config;
    resolve_backdrops(backdrops);
    scene.set_backdrops(load_backdrop_tiles(backdrops.backdrop));

    scene.tick(selftest::FRAME_SECONDS);
    Pixmap pixmap(static_cast<std::uint32_t>(g.cols * g.cell_w),
                  static_cast<std::uint32_t>(g.rows * g.cell_h));
    scene.render_to_pixmap(*font, pixmap);
    if (auto written = write_picture(file, pixmap); !written) {
        console.err_line(format("zembrio: could not write the shot: {}", written.error().to_string()));
        return 1;
    }
    console.out_line(format("zembrio: shot written to {}", path_text(file)));
    return 0;
}

void install_render_handlers(Handlers& handlers, PathFromOs to_path) {
    handlers.selftest = [to_path](const CliCommand::Selftest& r, Console& console) {
        std::optional<std::filesystem::path> config;
        if (r.config) config = to_path(*r.config);
        return cmd_selftest(r.frames, to_path(r.out), config, console);
    };
    handlers.shot = [to_path](const CliCommand::Shot& r, Console& console) {
        return cmd_shot(to_path(r.file), console);
    };
}

}  // namespace zembrio::cli
