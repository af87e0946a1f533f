#include "core/selftest.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/blit.hpp"
#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/popup/grid_size.hpp"
#include "core/scene.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/path_text.hpp"

namespace zembrio {

std::string RenderError::to_string() const {
    struct Visitor {
        std::string operator()(const Config& e) const { return format("config error: {}", e.text); }
        std::string operator()(const Font& e) const { return format("font error: {}", e.text); }
        std::string operator()(const Image& e) const { return format("image error: {}", e.text); }
        std::string operator()(const Io& e) const { return format("io error: {}", e.text); }
    };
    return std::visit(Visitor{}, value);
}

namespace selftest {

Geometry geometry_for(const Config& config, std::uint32_t width, std::uint32_t height) {
    const GridSize g = grid_size_for(width, height, config.max_cols);
    return {g.cell_w, g.cell_h, g.cols, g.rows};
}

std::expected<std::uint32_t, RenderError> run(const Config& config, std::uint32_t frames,
                                              const std::filesystem::path& out_dir, std::uint32_t width,
                                              std::uint32_t height, const AssetFolders& folders,
                                              SceneArtSource source) {
    if (frames == 0) return 0u;
    if (width == 0 || height == 0) {
        return std::unexpected(RenderError{RenderError::Config{"degenerate selftest monitor"}});
    }
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    // The system's text alone ("Not a directory") would not say which path was refused.
    if (ec) return std::unexpected(RenderError{RenderError::Io{format("{}: {}", path_text(out_dir), ec.message())}});

    const Geometry g = geometry_for(config, width, height);
    auto font = Font::create(g.cell_w, g.cell_h);
    if (!font) return std::unexpected(RenderError{RenderError::Font{font.error().to_string()}});

    Scene scene(config, g.cols, g.rows, g.cell_w, g.cell_h, folders, std::move(source));
    scene.set_backdrops(load_backdrop_tiles(config.backdrop));

    const std::uint64_t w = std::uint64_t{g.cell_w} * g.cols;
    const std::uint64_t h = std::uint64_t{g.cell_h} * g.rows;
    if (w == 0 || h == 0 || w > UINT32_MAX || h > UINT32_MAX) {
        return std::unexpected(RenderError{RenderError::Config{"degenerate selftest pixels"}});
    }
    Pixmap pixmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    for (std::uint32_t i = 0; i < frames; ++i) {
        scene.tick(FRAME_SECONDS);
        scene.render_to_pixmap(*font, pixmap);
        if (auto written = pixmap.write_png(out_dir / format("frame_{:04}.png", i)); !written) {
            return std::unexpected(RenderError{RenderError::Image{written.error().to_string()}});
        }
    }
    return frames;
}

}  // namespace selftest
}  // namespace zembrio
