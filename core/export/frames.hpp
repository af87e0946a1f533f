// The export entry and the headless frame recorders.
//
// A scene built from an export-time copy of the configuration is advanced by a fixed frame
// time and captured once per frame: as character grids fed to the frame-blob encoder (the
// page) or as RGBA pixels (the GIF). Nothing touches the screen or the audio device and the
// recorders write nothing; the scene is seeded, so a configuration always records the same
// frames. Synchronous: the scene lives on the calling thread; worker threads a recording
// starts have ended when it returns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/blit.hpp"
#include "core/config.hpp"
#include "core/export/codec.hpp"
#include "core/scene_art.hpp"

namespace zembrio {

enum class ExportFormat { Page, Gif, Package };

// The failure of the page and GIF exports.
struct ExportError {
    struct Refusal {
        std::string text;
    };
    struct Font {
        std::string text;  // the font error's message
    };
    struct FrameCodec {
        BlobError error;
    };
    struct Io {
        std::string path;   // as the platform displays it
        std::string error;  // the system's message
    };
    struct GifEncoder {
        std::string text;  // the GIF writer's message
    };
    std::variant<Refusal, Font, FrameCodec, Io, GifEncoder> value;

    // "config error: {}", "font error: {}", "the frame codec failed: {}", "io error at {}: {}",
    // "the gif encoder failed: {}".
    std::string to_string() const;
};

// Where an export's bytes go, piece by piece; a file's sink (the shell's) reports its
// failure as the io variant with its path.
using ByteSink = std::function<std::expected<void, ExportError>(std::span<const std::uint8_t>)>;

namespace exports {

// Page for ".html"/".htm", Gif for ".gif" (ASCII case ignored), Package for anything else.
ExportFormat format_for_path(const std::filesystem::path& path);

}  // namespace exports

// The result of the blob recorder.
struct BlobRecording {
    std::vector<std::uint8_t> blob;
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::uint32_t cell_w = 0;
    std::uint32_t cell_h = 0;
    std::uint32_t fps = 0;
    std::uint32_t frames = 0;
};

namespace frames {

inline constexpr std::uint32_t MAX_FRAMES = 3600;
inline constexpr std::uint64_t MAX_COLS = 960;
inline constexpr std::uint64_t ROWS = 360;
inline constexpr std::uint32_t CELL_W = 2;
inline constexpr std::uint32_t CELL_H = 3;

// The copy every recording uses: the exit hint, when blank or the default one, becomes
// "MADE WITH ZEMBRIO".
Config export_config(const Config& config);
// min(max(max_cols, 8), 960).
std::uint64_t recording_cols(const Config& config);
// 1 / max(fps, 1) seconds in single precision.
float frame_time(std::uint32_t fps);

// The RGBA recorder's scene on the calling thread: each next() ticks it by the frame time and
// renders the full frame, (columns × 2) × 1080 pixels, unreduced; the caller reduces it.
class RgbaRecorder {
  public:
    // The recorders' common set-up: the count checks, the export copy, the font, the scene
    // and its backdrops.
    static std::expected<RgbaRecorder, ExportError> open(const Config& config, std::uint32_t count,
                                                         std::uint32_t fps, const AssetFolders& folders,
                                                         SceneArtSource source = {});
    RgbaRecorder(RgbaRecorder&&) noexcept;
    RgbaRecorder& operator=(RgbaRecorder&&) noexcept;
    ~RgbaRecorder();

    // The next frame into `full`, whose storage is reused when it has the frame's size (every
    // pixel is drawn again).
    void next(Pixmap& full);

  private:
    struct State;
    explicit RgbaRecorder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Receives each recorded frame in order; an error ends the recording with it.
using PixmapSink = std::function<std::expected<void, ExportError>(const Pixmap&)>;

// Records `count` frames as RGBA pixels, each reduced by max(scale, 1), handing them to the
// sink one at a time (only one frame is held).
std::expected<void, ExportError> stream_rgba(const Config& config, std::uint32_t count, std::uint32_t fps,
                                             std::uint32_t scale, const AssetFolders& folders,
                                             const PixmapSink& sink, SceneArtSource source = {});
// The same frames as a list, in recording order.
std::expected<std::vector<Pixmap>, ExportError> record_rgba(const Config& config, std::uint32_t count,
                                                            std::uint32_t fps, std::uint32_t scale,
                                                            const AssetFolders& folders,
                                                            SceneArtSource source = {});
// Records `count` frames into a frame blob; `stats` becomes the scene's stats line. The
// encoder is fed in order on this thread; with `encoders` other than 1 (0: one per core, at
// most 8) a pool of that many threads counts each frame's row candidates, with 1 (or a pool
// of one) this thread does. The blob does not depend on the number of threads.
std::expected<BlobRecording, ExportError> record_blob(const Config& config, std::uint32_t count,
                                                      std::uint32_t fps, const AssetFolders& folders,
                                                      std::optional<std::string> stats,
                                                      SceneArtSource source = {}, unsigned encoders = 0);

// The pixmap reduced by an integer factor: each output pixel the truncated mean of its
// f × f block, opaque. Factors 0 and 1 copy.
Pixmap downscale(const Pixmap& pixmap, std::uint32_t factor);
// The same into `out`, reusing its storage.
void downscale_into(const Pixmap& pixmap, std::uint32_t factor, Pixmap& out);

}  // namespace frames
}  // namespace zembrio
