// One parade frame of the default 960 × 360 scene: Scene::tick of 1/30 s (four fixed steps
// and the drawing of the grids). The weather variant adds rain particles and the band.
#include <benchmark/benchmark.h>

#include "core/scene.hpp"

namespace zembrio {
namespace {

void run_frames(benchmark::State& state, const Config& config) {
    Scene scene(config, 960, 360, 2, 3, {});
    for (int i = 0; i < 30; ++i) scene.tick(1.0f / 30.0f);  // past the start-up frames
    for (auto _ : state) {
        scene.tick(1.0f / 30.0f);
        scene.pending_audio.clear();
        benchmark::DoNotOptimize(scene.grid.chars.data());
        benchmark::ClobberMemory();
    }
}

void BM_SceneFrameDefault(benchmark::State& state) { run_frames(state, Config::defaults()); }
BENCHMARK(BM_SceneFrameDefault)->Unit(benchmark::kMicrosecond);

void BM_SceneFrameRain(benchmark::State& state) {
    Config config = Config::defaults();
    config.weather.mode = WeatherMode::Rain;
    config.weather.intensity = 2.0f;
    config.message.text = "HELLO PARADE";
    run_frames(state, config);
}
BENCHMARK(BM_SceneFrameRain)->Unit(benchmark::kMicrosecond);

// Only the drawing, without simulation.
void BM_SceneRenderGrids(benchmark::State& state) {
    Scene scene(Config::defaults(), 960, 360, 2, 3, {});
    scene.tick(1.0f);
    for (auto _ : state) {
        scene.render_grids();
        benchmark::DoNotOptimize(scene.grid.chars.data());
    }
}
BENCHMARK(BM_SceneRenderGrids)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zembrio
