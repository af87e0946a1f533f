#include "core/selftest.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/blit.hpp"
#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/png.hpp"
#include "core/popup/grid_size.hpp"
#include "core/scene.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/path_text.hpp"
#include "core/util/work_pool.hpp"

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
                                              SceneArtSource source, unsigned encoders) {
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
    // Each frame in flight holds its own pixmap, recycled once its file is written. The
    // workers write the files themselves, each in its frame's turn, so this thread only ticks
    // and composes; after a failed write no later frame is written.
    struct WriteTurn {
        std::mutex mutex;
        std::condition_variable next_changed;
        std::uint32_t next = 0;
        bool failed = false;
    } turn;
    struct Encoded {
        Pixmap pixels;
        std::uint32_t index = 0;
        std::optional<RenderError> error;
    };
    auto encode_and_write = [&out_dir, &turn](Pixmap& pixels, std::uint32_t i) -> std::optional<RenderError> {
        const std::filesystem::path path = out_dir / format("frame_{:04}.png", i);
        // Every frame must take its turn, or the later ones would wait for ever.
        std::expected<std::vector<std::uint8_t>, std::string> png = std::unexpected(std::string("out of memory"));
        try {
            png = png::encode_rgba(pixels.data, pixels.width, pixels.height);
        } catch (const std::bad_alloc&) {
        }
        std::unique_lock lock(turn.mutex);
        turn.next_changed.wait(lock, [&] { return turn.next == i; });
        std::optional<RenderError> error;
        if (!turn.failed) {
            lock.unlock();
            if (!png) {
                error = RenderError{
                    RenderError::Image{PngWriteError{PngWriteError::Encode{path_text(path), png.error()}}.to_string()}};
            } else if (auto saved = png::write_encoded(path, *png); !saved) {
                error = RenderError{RenderError::Image{saved.error().to_string()}};
            }
            lock.lock();
            turn.failed = error.has_value();
        }
        ++turn.next;
        lock.unlock();
        turn.next_changed.notify_all();
        return error;
    };
    WorkPool pool(encoders);
    std::vector<Encoded> spare;
    auto written = run_in_order(
        pool, frames, spare,
        [&](Encoded& frame, std::uint32_t i) {
            if (frame.pixels.width != w || frame.pixels.height != h)
                frame.pixels = Pixmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
            frame.index = i;
            scene.tick(FRAME_SECONDS);
            scene.render_to_pixmap(*font, frame.pixels);
        },
        [&encode_and_write](Encoded& frame) { frame.error = encode_and_write(frame.pixels, frame.index); },
        [](Encoded& frame) -> std::expected<void, RenderError> {
            if (frame.error) return std::unexpected(std::move(*frame.error));
            return {};
        });
    if (!written) return std::unexpected(written.error());
    return frames;
}

}  // namespace selftest
}  // namespace zembrio
