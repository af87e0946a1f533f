// Replacing the [[personality]] run of config.toml: a preset apply and the editor's
// personality write on a file and a look of N personalities each. Every placed literal
// is checked against the reader, so the floor is one Config read of the result: the
// replacement should stay a small multiple of it as N grows, not a multiple of N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/config_edit.hpp"
#include "core/config_schema.hpp"
#include "core/preset.hpp"

namespace {

using namespace zembrio;

Config with_personalities(std::size_t n, float bob) {
    Config c = Config::defaults();
    for (std::size_t i = 0; i < n; ++i) {
        PersonalityConfig p;
        p.slot = i % 2 ? "big_1" : "small_3";
        p.bob = bob + static_cast<float>(i % 7) * 0.125f;
        p.gait_speed = 1.25f;
        p.phase_offset = static_cast<std::int32_t>(i);
        p.hop = 0.35f;
        if (i % 3 == 0) p.color = Rgb{10, 20, static_cast<std::uint8_t>(i % 256)};
        c.personality.push_back(std::move(p));
    }
    return c;
}

std::string file_of(std::size_t n) {
    return "# my parade\n" + config_to_toml(with_personalities(n, 0.5f)).value();
}

void BM_ConfigReadFloor(benchmark::State& state) {
    const std::string text = file_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Config::from_toml_text(text));
}
BENCHMARK(BM_ConfigReadFloor)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PresetApplyPersonalities(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = file_of(n);
    const Config look = with_personalities(n, 0.75f);
    for (auto _ : state) {
        auto applied = preset::apply_text(text, look);
        if (!applied) state.SkipWithError("the preset did not apply");
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(BM_PresetApplyPersonalities)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReplacePersonalityTables(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = file_of(n);
    std::vector<KeyValues> entries;
    for (const PersonalityConfig& p : with_personalities(n, 0.75f).personality)
        entries.push_back(config_edit::personality_entries(p));
    for (auto _ : state) {
        auto replaced = config_edit::checked_replace_array_tables(text, "personality", entries);
        if (!replaced) state.SkipWithError("the tables were not replaced");
        benchmark::DoNotOptimize(replaced);
    }
}
BENCHMARK(BM_ReplacePersonalityTables)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
