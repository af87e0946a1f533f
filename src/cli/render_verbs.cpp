#include "src/cli/render_verbs.hpp"

#include <limits>

#include "core/blit.hpp"
#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/scene.hpp"
#include "core/selftest.hpp"
#include "core/util/file_read.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"

namespace zembrio::cli {
namespace {

// The fixed display both verbs render for: 1920 × 1080 gives cells of 2 × 3 pixels, 360 rows
// and at most 960 columns.
constexpr std::uint32_t TARGET_WIDTH = 1920;
constexpr std::uint32_t TARGET_HEIGHT = 1080;

void resolve_backdrops(Config& config, const RenderServices& services) {
    for (auto& entry : config.backdrop) services.resolve_backdrop_image(entry);
}

AssetFolders folders_for(const Config& config, const RenderServices& services) {
    return services.asset_folders(config.audio.track.has_value());
}

// Config::load_file's reading, without the repair pass that is not there yet.
std::expected<Config, std::string> read_config_file(const std::filesystem::path& path) {
    const std::string shown = path_text(path);
    auto bytes = read_file_capped(path, std::numeric_limits<std::uint64_t>::max());
    if (!bytes) return std::unexpected(format("io error at {}: {}", shown, bytes.error().message));
    if (!text::is_valid_utf8(*bytes)) {
        return std::unexpected(format("io error at {}: {}", shown, "stream did not contain valid UTF-8"));
    }
    auto config = Config::from_toml_text(*bytes);
    if (!config) {
        // The reader's display ends every line; the verb's line adds its own ending.
        return std::unexpected(
            format("failed to parse {}: {}", shown, text::trim_end(config.error().display())));
    }
    return *config;
}

}  // namespace

RenderServices interim_render_services() {
    return {
        .load_config_file = [](const std::filesystem::path& path,
                               Console&) { return read_config_file(path); },
        .load_user_config = [](Console&) -> std::expected<Config, int> { return Config::defaults(); },
        .resolve_backdrop_image = [](BackdropConfig&) {},
        .asset_folders = [](bool) { return AssetFolders{}; },
    };
}

int cmd_selftest(std::uint32_t frames, const std::filesystem::path& out,
                 const std::optional<std::filesystem::path>& config_path, Console& console,
                 const RenderServices& services) {
    if (frames > SELFTEST_FRAME_LIMIT) {
        console.err_line(
            format("zembrio: {} frames is over the {} frame limit", frames, SELFTEST_FRAME_LIMIT));
        return 2;
    }
    // Without --config the built-in defaults: the user's own file is never read.
    Config config = Config::defaults();
    if (config_path) {
        auto loaded = services.load_config_file(*config_path, console);
        if (!loaded) {
            console.err_line(format("zembrio: config error: {}", loaded.error()));
            return 1;
        }
        config = std::move(*loaded);
    }
    resolve_backdrops(config, services);
    const AssetFolders folders = folders_for(config, services);

    auto written = selftest::run(config, frames, out, TARGET_WIDTH, TARGET_HEIGHT, folders);
    if (!written) {
        console.err_line(format("zembrio: selftest failed: {}", written.error().to_string()));
        return 1;
    }
    console.out_line(format("zembrio: selftest rendered {} frames to {}", *written, path_text(out)));
    return 0;
}

int cmd_shot(const std::filesystem::path& file, Console& console, const RenderServices& services) {
    auto loaded = services.load_user_config(console);
    if (!loaded) return loaded.error();
    Config config = std::move(*loaded);
    resolve_backdrops(config, services);

    const selftest::Geometry g = selftest::geometry_for(config, TARGET_WIDTH, TARGET_HEIGHT);
    auto font = Font::create(g.cell_w, g.cell_h);
    if (!font) {
        console.err_line(format("zembrio: cannot build the font: {}", font.error().to_string()));
        return 1;
    }
    const AssetFolders folders = folders_for(config, services);
    Scene scene(config, g.cols, g.rows, g.cell_w, g.cell_h, folders);
    Config backdrops = config;
    resolve_backdrops(backdrops, services);
    scene.set_backdrops(load_backdrop_tiles(backdrops.backdrop));

    scene.tick(selftest::FRAME_SECONDS);
    Pixmap pixmap(static_cast<std::uint32_t>(g.cols * g.cell_w),
                  static_cast<std::uint32_t>(g.rows * g.cell_h));
    scene.render_to_pixmap(*font, pixmap);
    if (auto written = pixmap.write_png(file); !written) {
        console.err_line(format("zembrio: could not write the shot: {}", written.error().to_string()));
        return 1;
    }
    console.out_line(format("zembrio: shot written to {}", path_text(file)));
    return 0;
}

void install_render_handlers(Handlers& handlers, RenderServices services, PathFromOs to_path) {
    handlers.selftest = [services, to_path](const CliCommand::Selftest& r, Console& console) {
        std::optional<std::filesystem::path> config;
        if (r.config) config = to_path(*r.config);
        return cmd_selftest(r.frames, to_path(r.out), config, console, services);
    };
    handlers.shot = [services, to_path](const CliCommand::Shot& r, Console& console) {
        return cmd_shot(to_path(r.file), console, services);
    };
}

}  // namespace zembrio::cli
