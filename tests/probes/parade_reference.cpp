// Test helper: `parade_reference OUT_DIR WIDTH HEIGHT FRAMES [TEXT...]` writes the headless
// compositor's frames of the default configuration for a display of that size (the frames
// the parade window shows, without its input line), then for each TEXT one frame with that
// input-line text as input_N.png, and prints the grid as "grid COLS ROWS CELL_W CELL_H GRASS_ROW".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/blit.hpp"
#include "core/config.hpp"
#include "core/font.hpp"
#include "core/popup/grid_size.hpp"
#include "core/scene.hpp"
#include "core/selftest.hpp"

int main(int argc, char** argv) {
    using namespace zembrio;
    if (argc < 5) return 2;
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto frames = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const Config config = Config::defaults();
    const GridSize g = grid_size_for(width, height, config.max_cols);
    Scene scene(config, g.cols, g.rows, g.cell_w, g.cell_h, AssetFolders{});
    std::printf("grid %llu %llu %u %u %lld\n", static_cast<unsigned long long>(g.cols),
                static_cast<unsigned long long>(g.rows), g.cell_w, g.cell_h, static_cast<long long>(scene.grass_row));
    auto written = selftest::run(config, frames, argv[1], width, height, AssetFolders{});
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
        return 1;
    }
    auto font = Font::create(g.cell_w, g.cell_h);
    if (!font) return 1;
    for (int i = 5; i < argc; ++i) {
        scene.input_line = argv[i];
        scene.tick(selftest::FRAME_SECONDS);
        Pixmap frame(static_cast<std::uint32_t>(g.cols * g.cell_w), static_cast<std::uint32_t>(g.rows * g.cell_h));
        scene.render_to_pixmap(*font, frame);
        const std::string name = "input_" + std::to_string(i - 5) + ".png";
        if (!frame.write_png(std::filesystem::path(argv[1]) / name)) return 1;
    }
    return 0;
}
