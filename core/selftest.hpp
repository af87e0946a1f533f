// The headless renderer: the parade without a window, each frame written as a numbered PNG.
//
// It builds the same scene, font and compositor as the parade window for the grid a display
// size gives and advances the scene 1/30 s per frame. The scene's randomness is seeded, so
// the same configuration and art give the same files. Returns when every file is written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "core/config.hpp"
#include "core/scene_art.hpp"

namespace zembrio {

struct RenderError {
    struct Config {
        std::string text;
    };
    struct Font {
        std::string text;  // the font error's message
    };
    struct Image {
        std::string text;  // the PNG write error's message
    };
    struct Io {
        std::string text;  // the path, then the system's message
    };
    std::variant<Config, Font, Image, Io> value;

    std::string to_string() const;
};

namespace selftest {

// The frame every run advances by: 1/30 s in single precision, four fixed steps.
inline constexpr float FRAME_SECONDS = 1.0f / 30.0f;

struct Geometry {
    std::uint32_t cell_w = 0;
    std::uint32_t cell_h = 0;
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
};

// The cell size and grid the parade window would use on a display of width × height pixels.
Geometry geometry_for(const Config& config, std::uint32_t width, std::uint32_t height);

// Renders `frames` frames into out_dir as frame_0000.png, frame_0001.png, ... (the folder is
// created; existing frames are replaced) and gives the number written. The scene reads the
// drawn art and the track of the folders through `source`. The scene ticks and composes on
// the calling thread; `encoders` worker threads (0: one per core, at most 8) deflate and
// write the frames, a few at a time, the files in frame order and the same bytes whatever the
// count.
std::expected<std::uint32_t, RenderError> run(const Config& config, std::uint32_t frames,
                                              const std::filesystem::path& out_dir, std::uint32_t width,
                                              std::uint32_t height, const AssetFolders& folders,
                                              SceneArtSource source = {}, unsigned encoders = 0);

}  // namespace selftest
}  // namespace zembrio
