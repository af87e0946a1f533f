/*
 * Records a parade without a display: a scene is built from a configuration, advanced by a fixed
 * time step and captured after each tick. Pixel recordings go through a recorder that renders full
 * frames, which are then reduced and handed to a sink; the list form is that stream with a
 * collecting sink. Blob recordings feed the same kind of scene's character grids to an encoder,
 * which must be given its layers and message before the frames and be finished last. Failures
 * travel back as one error type, whose text is built here too.
 */
#include "core/export/frames.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/scene.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"
#include "core/util/work_pool.hpp"

namespace zembrio {

// The visitor needs a lambda for each alternative, so one added to the variant without a case here
// stops the build. A codec failure nests the encoder's own text after the prefix.
std::string ExportError::to_string() const {
    return std::visit(
        Overloaded{
            [](const Refusal& e) { return format("config error: {}", e.text); },
            [](const Font& e) { return format("font error: {}", e.text); },
            [](const FrameCodec& e) { return format("the frame codec failed: {}", e.error.to_string()); },
            [](const Io& e) { return format("io error at {}: {}", e.path, e.error); },
            [](const GifEncoder& e) { return format("the gif encoder failed: {}", e.text); },
        },
        value);
}

namespace exports {

// Looks at the last path component alone: "out/Parade.HTML" gives Page, while "clips.gif/readme"
// gives Package.
ExportFormat format_for_path(const std::filesystem::path& path) {
    const std::filesystem::path last = path.filename();
    // A path ending in a separator has an empty filename, so "clips.gif/" is a folder and not a
    // GIF.
    if (last.empty() || last == "." || last == "..") return ExportFormat::Package;
    const std::optional<std::string> name = path_text_strict(last);
    if (!name) return ExportFormat::Package;
    const std::size_t dot = name->rfind('.');
    // A leading dot starts a hidden name, not an extension: ".gif" gives Package. The last dot
    // decides, so "a.gif.bak" does too.
    if (dot == std::string::npos || dot == 0) return ExportFormat::Package;
    const std::string ext = text::ascii_lower(std::string_view(*name).substr(dot + 1));
    if (ext == "html" || ext == "htm") return ExportFormat::Page;
    if (ext == "gif") return ExportFormat::Gif;
    return ExportFormat::Package;
}

}  // namespace exports

namespace frames {

namespace {

constexpr std::string_view DEFAULT_HINT = "press ESC to exit";
constexpr std::string_view EXPORT_HINT = "MADE WITH ZEMBRIO";
// The page plays every fps the blob's 16-bit field holds.
constexpr std::uint32_t MAX_PAGE_FPS = 65535;

// The scene sits behind a pointer, so its address stays the same when a Recorder is moved.
struct Recorder {
    Font font;
    std::unique_ptr<Scene> scene;
};

// The set-up both recorders share: the count checks, the export copy, the font, the scene
// and its backdrops.
std::expected<Recorder, ExportError> set_up(const Config& config, std::uint32_t count,
                                            const AssetFolders& folders, SceneArtSource source) {
    // The count is checked before the font and the scene are built, so a refused recording costs
    // no set-up work.
    if (count == 0)
        return std::unexpected(ExportError{ExportError::Refusal{"a recording needs at least one frame"}});
    if (count > MAX_FRAMES) {
        return std::unexpected(ExportError{
            ExportError::Refusal{format("{} frames is over the {} frame limit", count, MAX_FRAMES)}});
    }
    // Everything below reads this copy, not `config`; mixing the two would let the scene miss the
    // replaced exit hint.
    const Config copy = export_config(config);
    auto font = Font::create(CELL_W, CELL_H);
    if (!font) return std::unexpected(ExportError{ExportError::Font{font.error().to_string()}});
    auto scene =
        std::make_unique<Scene>(copy, recording_cols(copy), ROWS, CELL_W, CELL_H, folders, std::move(source));
    scene->set_backdrops(load_backdrop_tiles(copy.backdrop));
    return Recorder{std::move(*font), std::move(scene)};
}

// The sub-cell part of the train's position in whole pixels, as the compositor shifts it.
std::int32_t parade_offset(const Scene& scene) {
    if (scene.grid.cell_w == 0) return 0;
    // Taking the floor, not truncating, keeps the fraction from going negative left of column 0:
    // with two-pixel cells, x = 12.5 and x = -0.5 both give an offset of 1.
    const float x = scene.parade.head_x + scene.parade.lags[0];
    return saturating_cast<std::int32_t>((x - std::floor(x)) * static_cast<float>(scene.grid.cell_w));
}

bool message_layer_on(const Scene& scene) {
    return scene.content_layers[static_cast<std::size_t>(ContentLayer::Message)].first;
}

}  // namespace

Config export_config(const Config& config) {
    Config copy = config;
    // Trimmed for the comparison alone; a custom hint keeps its surrounding spaces. `hint` views
    // the copy's string, so it must not be read after the assignment below.
    const std::string_view hint = text::trim(copy.exit_hint);
    if (hint.empty() || text::equals_ignore_ascii_case(hint, DEFAULT_HINT))
        copy.exit_hint = std::string(EXPORT_HINT);
    return copy;
}

// The bounds keep a frame between 16 and 1920 pixels wide at two pixels per cell: 5 columns become
// 8, and 2000 become 960.
std::uint64_t recording_cols(const Config& config) {
    return std::min(std::max<std::uint64_t>(config.max_cols, 8), MAX_COLS);
}

// Zero fps counts as 1, which avoids a division by zero: 0 gives 1.0 and 25 gives 0.04.
float frame_time(std::uint32_t fps) { return 1.0f / static_cast<float>(std::max<std::uint32_t>(fps, 1)); }

struct RgbaRecorder::State {
    Recorder rec;
    float dt = 0;
};

RgbaRecorder::RgbaRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, where State is complete, because the unique_ptr
// has to be able to delete it. A moved-from recorder has no state, so next() must not be called on
// it.
RgbaRecorder::RgbaRecorder(RgbaRecorder&&) noexcept = default;
RgbaRecorder& RgbaRecorder::operator=(RgbaRecorder&&) noexcept = default;
RgbaRecorder::~RgbaRecorder() = default;

// `count` is checked but not kept: next() doesn't stop by itself, so the caller has to count the
// frames.
std::expected<RgbaRecorder, ExportError> RgbaRecorder::open(const Config& config, std::uint32_t count,
                                                            std::uint32_t fps, const AssetFolders& folders,
                                                            SceneArtSource source) {
    auto rec = set_up(config, count, folders, std::move(source));
    if (!rec) return std::unexpected(rec.error());
    return RgbaRecorder(std::make_unique<State>(State{std::move(*rec), frame_time(fps)}));
}

void RgbaRecorder::next(Pixmap& full) {
    Scene& scene = *state_->rec.scene;
    const auto w = static_cast<std::uint32_t>(scene.grid.cols * CELL_W);
    const auto h = static_cast<std::uint32_t>(ROWS * CELL_H);
    // The buffer's length is compared as well as the two dimensions, since a caller's pixmap may
    // carry fields that don't match its data.
    if (full.width != w || full.height != h || full.data.size() != std::size_t{w} * h * 4)
        full = Pixmap(w, h);
    // Ticking comes before rendering, so the first frame shows the scene one step in, not its
    // starting state.
    scene.tick(state_->dt);
    scene.render_to_pixmap(state_->rec.font, full);
}

std::expected<void, ExportError> stream_rgba(const Config& config, std::uint32_t count, std::uint32_t fps,
                                             std::uint32_t scale, const AssetFolders& folders,
                                             const PixmapSink& sink, SceneArtSource source) {
    auto recorder = RgbaRecorder::open(config, count, fps, folders, std::move(source));
    if (!recorder) return std::unexpected(recorder.error());
    const std::uint32_t factor = std::max<std::uint32_t>(scale, 1);
    Pixmap full;
    // Kept apart from `full` so that both buffers hold their size from frame to frame; reducing in
    // place would make next() allocate again each time.
    Pixmap reduced;
    for (std::uint32_t i = 0; i < count; ++i) {
        recorder->next(full);
        if (factor == 1) {
            // The sink sees the recorder's own buffer, which the next turn overwrites, so a sink
            // that keeps a frame must copy it. Its error ends the loop before another frame is
            // rendered.
            if (auto taken = sink(full); !taken) return taken;
        } else {
            downscale_into(full, factor, reduced);
            if (auto taken = sink(reduced); !taken) return taken;
        }
    }
    return {};
}

// Memory grows with `count`: an unreduced frame at the full 960 columns takes 1920 × 1080 × 4 =
// 8,294,400 bytes. When recording fails, the frames collected so far are dropped.
std::expected<std::vector<Pixmap>, ExportError> record_rgba(const Config& config, std::uint32_t count,
                                                            std::uint32_t fps, std::uint32_t scale,
                                                            const AssetFolders& folders,
                                                            SceneArtSource source) {
    std::vector<Pixmap> out;
    auto done = stream_rgba(
        config, count, fps, scale, folders,
        [&](const Pixmap& frame) -> std::expected<void, ExportError> {
            out.push_back(frame);
            return {};
        },
        std::move(source));
    if (!done) return std::unexpected(done.error());
    return out;
}

std::expected<BlobRecording, ExportError> record_blob(const Config& config, std::uint32_t count,
                                                      std::uint32_t fps, const AssetFolders& folders,
                                                      std::optional<std::string> stats, SceneArtSource source,
                                                      unsigned encoders) {
    const std::uint32_t rate = std::max<std::uint32_t>(fps, 1);
    // A bad count skips this check so that set_up reports it first: 0 frames at 70000 fps is
    // refused for the count.
    if (count != 0 && count <= MAX_FRAMES && rate > MAX_PAGE_FPS) {
        // Refused before the work, rather than narrowed into the blob's field.
        return std::unexpected(ExportError{
            ExportError::Refusal{format("{} fps is over the page's {} fps limit", rate, MAX_PAGE_FPS)}});
    }
    auto rec = set_up(config, count, folders, std::move(source));
    if (!rec) return std::unexpected(rec.error());
    Scene& scene = *rec->scene;
    if (stats) scene.stats_text = std::move(stats);

    const std::uint64_t cols = scene.grid.cols;
    // Declared before the encoder and so destroyed after it, on early returns too; the encoder may
    // hold a pointer to the pool, which must outlive it.
    std::optional<WorkPool> pool;
    BlobEncoder encoder(cols, ROWS, CELL_W, CELL_H,
                        static_cast<std::uint64_t>(std::max<std::int64_t>(scene.grass_row, 0)), rate);
    encoder.set_layers(scene.backdrop_bands());
    if (encoders != 1) {
        // With one worker this thread would only wait for it: it counts the rows itself.
        if (WorkPool& workers = pool.emplace(encoders); workers.size() > 1) encoder.set_pool(&workers);
    }
    // Has to run before the message is captured, because set_message reads the ink in scene.hud.
    scene.render_grids();

    const std::string_view message = text::trim(scene.config.message.text);
    if (message_layer_on(scene) && !message.empty()) {
        const auto placement = scene.message_placement(message);
        // set_message takes no negative row, so a message placed above the grid is left out of the
        // blob.
        if (placement && placement->row >= 0) encoder.set_message(scene.hud, placement->row);
    }

    const float dt = frame_time(fps);
    // push_frame expects one offset per layer; the list is sized once and refilled each frame.
    std::vector<std::int32_t> offsets(scene.backdrops.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // The tick comes first so that the layer offsets, sky, grid and parade offset below all
        // describe the same moment.
        scene.tick(dt);
        for (std::size_t k = 0; k < scene.backdrops.size(); ++k) {
            const BackdropLayer& layer = scene.backdrops[k];
            offsets[k] =
                blit::backdrop_offset(layer.rate, scene.distance, layer.tile.cols, scene.grid.cell_w);
        }
        std::optional<std::span<const Rgb>> sky;
        if (scene.sky_rows) sky = std::span<const Rgb>(*scene.sky_rows);
        if (auto pushed = encoder.push_frame(scene.grid, sky, parade_offset(scene), offsets); !pushed) {
            return std::unexpected(ExportError{ExportError::FrameCodec{pushed.error()}});
        }
    }
    // finish consumes the encoder, so it must follow the last push_frame.
    auto blob = std::move(encoder).finish(rec->font);
    if (!blob) return std::unexpected(ExportError{ExportError::FrameCodec{blob.error()}});
    // Reports `rate`, not `fps`, so a request for 0 fps is recorded as 1, matching the encoder and
    // the time step.
    return BlobRecording{std::move(*blob), cols, ROWS, CELL_W, CELL_H, rate, count};
}

// `out` must be a different pixmap from `in` when the factor is above 1: its size is overwritten
// before the source pixels are read.
void downscale_into(const Pixmap& in, std::uint32_t factor, Pixmap& out) {
    if (factor <= 1) {
        out = in;
        return;
    }
    // Division drops a partial block at the right or bottom edge: width 5 by factor 2 gives 2, and
    // the fifth column is ignored. An image smaller than the factor still gives one pixel.
    const std::uint32_t ow = std::max<std::uint32_t>(1, in.width / factor);
    const std::uint32_t oh = std::max<std::uint32_t>(1, in.height / factor);
    out.width = ow;
    out.height = oh;
    out.data.resize(std::size_t{ow} * oh * 4);  // every byte is written below
    if (factor == 2 && in.width >= 2 && in.height >= 2) {
        // The export's default: every block is a whole 2 × 2 one, its mean a shift.
        const std::size_t stride = std::size_t{in.width} * 4;
        // The stride uses the full source width, so rows stay aligned even when an odd last column
        // is skipped.
        for (std::uint32_t i = 0; i < oh; ++i) {
            const std::uint8_t* a = in.data.data() + std::size_t{2 * i} * stride;
            const std::uint8_t* b = a + stride;
            std::uint8_t* q = out.data.data() + std::size_t{i} * ow * 4;
            for (std::uint32_t j = 0; j < ow; ++j, a += 8, b += 8, q += 4) {
                // Offset 4 is the same channel of the pixel to the right. The sum is taken as
                // unsigned, since four bytes reach 1020; 10 + 11 + 11 + 12 = 44 gives 11.
                q[0] = static_cast<std::uint8_t>((unsigned{a[0]} + a[4] + b[0] + b[4]) >> 2);
                q[1] = static_cast<std::uint8_t>((unsigned{a[1]} + a[5] + b[1] + b[5]) >> 2);
                q[2] = static_cast<std::uint8_t>((unsigned{a[2]} + a[6] + b[2] + b[6]) >> 2);
                q[3] = 255;
            }
        }
        return;
    }
    for (std::uint32_t i = 0; i < oh; ++i) {
        const std::uint32_t y0 = i * factor;
        // The clamp matters when the image is smaller than the factor: height 3 with factor 4
        // averages rows 0 to 2.
        const std::uint32_t y1 = std::min(y0 + factor, in.height);
        for (std::uint32_t j = 0; j < ow; ++j) {
            const std::uint32_t x0 = j * factor;
            const std::uint32_t x1 = std::min(x0 + factor, in.width);
            std::uint64_t r = 0, g = 0, b = 0;
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint8_t* p = in.data.data() + (std::size_t{y} * in.width + x0) * 4;
                for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            // Dividing by the pixels really summed keeps a clamped block from darkening. The
            // minimum of 1 covers an empty source, whose single output pixel comes out black.
            const std::uint64_t n = std::max<std::uint64_t>(std::uint64_t{y1 - y0} * (x1 - x0), 1);
            std::uint8_t* q = out.data.data() + (std::size_t{i} * ow + j) * 4;
            q[0] = static_cast<std::uint8_t>(r / n);
            q[1] = static_cast<std::uint8_t>(g / n);
            q[2] = static_cast<std::uint8_t>(b / n);
            q[3] = 255;
        }
    }
}

// Allocates a new pixmap on each call; a loop over frames does better with downscale_into and a
// kept buffer.
Pixmap downscale(const Pixmap& pixmap, std::uint32_t factor) {
    Pixmap out;
    downscale_into(pixmap, factor, out);
    return out;
}

}  // namespace frames
}  // namespace zembrio
