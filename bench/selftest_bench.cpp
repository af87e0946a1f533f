// The whole headless self-test as the `selftest` verb runs it with its defaults: the font, the
// scene and 30 frames of 1920 × 1080 composed and written as PNG files, on one encoder thread
// (the floor) and on the verb's pool (0: one per core, at most 8). Beside it, one frame
// composed without writing, to show how the time splits between drawing and encoding.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/blit.hpp"
#include "core/font.hpp"
#include "core/scene.hpp"
#include "core/selftest.hpp"
#include "core/util/process_id.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;

void BM_Selftest30Frames(benchmark::State& state) {
    const fs::path out =
        fs::temp_directory_path() / ("zembrio-bench-selftest-" + std::to_string(process_id()));
    const Config config = Config::defaults();
    for (auto _ : state) {
        auto written = selftest::run(config, 30, out, 1920, 1080, {}, {}, static_cast<unsigned>(state.range(0)));
        if (!written) {
            state.SkipWithError(written.error().to_string().c_str());
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(out, ec);
}
BENCHMARK(BM_Selftest30Frames)->ArgName("encoders")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_SelftestFrameComposeOnly(benchmark::State& state) {
    auto font = Font::create(2, 3);
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    Scene scene(Config::defaults(), 960, 360, 2, 3, {});
    Pixmap pixmap(1920, 1080);
    for (auto _ : state) {
        scene.tick(selftest::FRAME_SECONDS);
        scene.pending_audio.clear();
        scene.render_to_pixmap(*font, pixmap);
        benchmark::DoNotOptimize(pixmap.data.data());
    }
}
BENCHMARK(BM_SelftestFrameComposeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrio
