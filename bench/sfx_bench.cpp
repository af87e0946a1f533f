// The synthesizer renders each sound whole on the audio thread, ahead of playback: a sound must
// take a small fraction of its own length to render. The "realtime" counter is seconds of audio
// rendered per second of CPU time (at 48 kHz); it should stay well above 100.
#include <benchmark/benchmark.h>

#include "core/audio/sfx.hpp"

namespace zembrio {
namespace {

constexpr std::uint32_t kRate = 48000;

void report(benchmark::State& state, std::size_t samples) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * samples) / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_RenderEffect(benchmark::State& state) {
    const auto effect = static_cast<SoundEffect>(state.range(0));
    std::size_t samples = 0;
    for (auto _ : state) {
        auto s = sfx::render_effect(effect, kRate);
        samples = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetLabel(std::string(sfx::effect_name(effect)));
    report(state, samples);
}
BENCHMARK(BM_RenderEffect)->DenseRange(0, 4);

// One second of a note in each voice.
void BM_RenderNote(benchmark::State& state) {
    const auto voice = static_cast<Waveform>(state.range(0));
    std::size_t samples = 0;
    for (auto _ : state) {
        auto s = sfx::render_note(60, 100, 1.0f, voice, sfx::kNoteEnvelope, kRate);
        samples = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetLabel(std::string(sfx::waveform_name(voice)));
    report(state, samples);
}
BENCHMARK(BM_RenderNote)->DenseRange(0, 2);

}  // namespace
}  // namespace zembrio
