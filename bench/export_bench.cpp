// The exports beside their peers, on the same 30 recorded frames of the default parade at
// 1920 x 1080: our GIF encoding against ImageMagick's convert of those frames (from PNG
// files) and gifsicle -O3 (assembling and optimising the frames as single-frame GIFs, made
// by convert beforehand); each reports the GIF's size. The page's blob is measured in bytes
// per recorded frame. The peers run as child processes, so their times include start-up;
// missing peers skip. The GIF export runs on one encoder thread and on the pool side by side,
// with its frames kept between the passes and recorded twice; the page's recording beside the
// share of it that could overlap its sequential encoder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/export/frames.hpp"
#include "core/export/gif.hpp"
#include "core/layer.hpp"
#include "core/scene.hpp"
#include "core/util/format.hpp"

namespace {

using namespace zembrio;
namespace fs = std::filesystem;

constexpr std::uint32_t FRAMES = 30;
constexpr std::uint32_t FPS = 12;

struct Recorded {
    std::vector<Pixmap> frames;
    fs::path dir;

    Recorded() {
        frames = std::move(*frames::record_rgba(Config::defaults(), FRAMES, FPS, 1, {}));
        dir =
            fs::temp_directory_path() / format("zembrio-export-bench-{}", static_cast<unsigned>(::getpid()));
        fs::create_directories(dir);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            (void)frames[i].write_png(dir / format("frame_{:04}.png", i));
        }
    }
    ~Recorded() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Recorded& recorded() {
    static Recorded r;
    return r;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void BM_GifEncodeOurs(benchmark::State& state) {
    const Recorded& r = recorded();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto gif = gif::encode(r.frames, FPS);
        bytes = gif->size();
        benchmark::DoNotOptimize(gif->data());
    }
    state.counters["gif_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GifEncodeOurs)->Unit(benchmark::kMillisecond);

void BM_GifEncodeImageMagick(benchmark::State& state) {
    const Recorded& r = recorded();
    if (!fs::exists("/usr/bin/convert")) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const fs::path out = r.dir / "magick.gif";
    const std::string command =
        format("/usr/bin/convert -delay 8 -loop 0 {}/frame_*.png {}", r.dir.string(), out.string());
    for (auto _ : state) {
        if (!run(command)) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    state.counters["gif_bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_GifEncodeImageMagick)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GifsicleO3(benchmark::State& state) {
    const Recorded& r = recorded();
    if (!fs::exists("/usr/bin/gifsicle") || !fs::exists("/usr/bin/convert")) {
        state.SkipWithError("gifsicle or convert is not installed");
        return;
    }
    const fs::path frames_dir = r.dir / "single";
    if (!fs::exists(frames_dir / "frame_0029.gif")) {
        fs::create_directories(frames_dir);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            run(format("/usr/bin/convert {}/frame_{:04}.png {}/frame_{:04}.gif", r.dir.string(), i,
                       frames_dir.string(), i));
        }
    }
    const fs::path out = r.dir / "gifsicle.gif";
    const std::string command =
        format("/usr/bin/gifsicle -O3 --delay 8 --loopcount=forever {}/frame_*.gif -o {}",
               frames_dir.string(), out.string());
    for (auto _ : state) {
        if (!run(command)) {
            state.SkipWithError("gifsicle failed");
            return;
        }
    }
    state.counters["gif_bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_GifsicleO3)->Unit(benchmark::kMillisecond)->Iterations(2);

// The whole GIF export as the verb runs it (half size), for the pipeline's cost: on one
// encoder thread (encoders 1) against the pool the verb uses (0: one per core, at most 8),
// with the palette pass's frames kept for the encode pass (kept 1, the verb's way) against a
// second recording (kept 0, the way past the memory budget), side by side.
void BM_GifExport(benchmark::State& state) {
    const auto encoders = static_cast<unsigned>(state.range(0));
    const std::size_t keep = state.range(1) != 0 ? gif::KEEP_BYTES : 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto written = gif::export_gif(
            [](std::span<const std::uint8_t>) -> std::expected<void, ExportError> { return {}; },
            Config::defaults(), FRAMES, FPS, 2, {}, {}, encoders, keep);
        bytes = *written;
    }
    state.counters["gif_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GifExport)
    ->ArgNames({"encoders", "kept"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The memory a frame the export keeps between its passes holds (packed, fitted), per frame,
// at the verb's default scale (2) and at full size.
void BM_GifPackedFrame(benchmark::State& state) {
    const auto scale = static_cast<std::uint32_t>(state.range(0));
    const auto recorded = *frames::record_rgba(Config::defaults(), FRAMES, FPS, scale, {});
    std::size_t bytes = 0;
    gif::PackedFrame packed;
    for (auto _ : state) {
        bytes = 0;
        for (const Pixmap& f : recorded) {
            packed.pack(f);
            bytes += packed.fitted().bytes();
        }
    }
    state.counters["packed_bytes_per_frame"] = static_cast<double>(bytes) / FRAMES;
    state.counters["raw_bytes_per_frame"] = static_cast<double>(recorded[0].data.size());
}
BENCHMARK(BM_GifPackedFrame)->ArgName("scale")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// The default page's recording: 240 frames, one loop at 12 fps, on one encoder thread (the
// recording thread searches every row itself; argument 1) against the pool counting each
// frame's row candidates (0: one thread per core, at most 8), side by side.
void BM_PageBlob(benchmark::State& state) {
    const auto encoders = static_cast<unsigned>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto rec = frames::record_blob(Config::defaults(), 240, FPS, {}, std::nullopt, {}, encoders);
        bytes = rec->blob.size();
        benchmark::DoNotOptimize(rec->blob.data());
    }
    state.counters["blob_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / 240.0;
}
BENCHMARK(BM_PageBlob)->ArgName("encoders")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene's share of the page's recording (the same 240 ticks, no encoding): the most that
// ticking the next frame while the encoder takes the last one could save.
void BM_PageSceneOnly(benchmark::State& state) {
    const Config config = frames::export_config(Config::defaults());
    for (auto _ : state) {
        Scene scene(config, frames::recording_cols(config), frames::ROWS, frames::CELL_W, frames::CELL_H, {});
        scene.set_backdrops(load_backdrop_tiles(config.backdrop));
        scene.render_grids();
        for (int i = 0; i < 240; ++i) scene.tick(frames::frame_time(FPS));
        benchmark::DoNotOptimize(scene.grid.chars.data());
    }
}
BENCHMARK(BM_PageSceneOnly)->Unit(benchmark::kMillisecond);

}  // namespace
