// Shared set-ups of the export tests.
#pragma once

#include <filesystem>

#include "core/blit.hpp"
#include "core/config.hpp"

namespace zembrio::testing {

// The default configuration with one backdrop: a striped picture written into `dir`.
inline Config config_with_backdrop(const std::filesystem::path& dir) {
    Pixmap picture(64, 16);
    for (std::size_t k = 0; k < picture.data.size(); k += 4) {
        picture.data[k] = static_cast<std::uint8_t>(k % 200 + 40);
        picture.data[k + 1] = 200;
        picture.data[k + 2] = 120;
        picture.data[k + 3] = 255;
    }
    const auto path = dir / "hills.png";
    if (!picture.write_png(path)) return Config::defaults();
    Config config = Config::defaults();
    config.backdrop.push_back(BackdropConfig{path.string(), 40, 8});
    return config;
}

}  // namespace zembrio::testing
