// The parade's stats step on a hostile achievements.toml: 95,570 definitions in just under
// 4 MiB, every one earned by the first parade. The reading is measured against the TOML
// reader alone on the same text; the recording on the first start (nothing earned yet,
// everything newly earned) and on a later one (everything earned already); the whole step
// as the parade window runs it, files included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/stats.hpp"
#include "core/toml/reader.hpp"
#include "src/store/stats_store.hpp"

namespace {

using namespace zembrio;

constexpr int kDefinitions = 95'570;

// "[[achievement]]", a five-digit name and parades = 1: 43 bytes a definition.
const std::string& achievements_file() {
    static const std::string text = [] {
        std::string out;
        char name[16];
        for (int i = 0; i < kDefinitions; ++i) {
            std::snprintf(name, sizeof name, "%05d", i);
            out += "[[achievement]]\nname = \"";
            out += name;
            out += "\"\nparades = 1\n";
        }
        return out;
    }();
    return text;
}

const std::vector<AchievementDef>& definitions() {
    static const std::vector<AchievementDef> defs = stats::parse_achievements(achievements_file()).value();
    return defs;
}

void BM_AchievementsTomlFloor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(toml::parse(achievements_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * achievements_file().size()));
}
BENCHMARK(BM_AchievementsTomlFloor)->Unit(benchmark::kMillisecond);

void BM_AchievementsParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stats::parse_achievements(achievements_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * achievements_file().size()));
}
BENCHMARK(BM_AchievementsParse)->Unit(benchmark::kMillisecond);

void BM_RecordParadeFirstStart(benchmark::State& state) {
    for (auto _ : state) {
        Stats s;
        benchmark::DoNotOptimize(s.record_parade("2026-03-09", definitions()));
    }
    state.SetItemsProcessed(state.iterations() * kDefinitions);
}
BENCHMARK(BM_RecordParadeFirstStart)->Unit(benchmark::kMillisecond);

void BM_RecordParadeLaterStart(benchmark::State& state) {
    Stats earned;
    (void)earned.record_parade("2026-03-08", definitions());
    for (auto _ : state) {
        Stats s = earned;
        benchmark::DoNotOptimize(s.record_parade("2026-03-09", definitions()));
    }
    state.SetItemsProcessed(state.iterations() * kDefinitions);
}
BENCHMARK(BM_RecordParadeLaterStart)->Unit(benchmark::kMillisecond);

// load_achievements, then count_parade (read, record, save under the lock) on files in a
// temporary folder; every start after the first finds all 95,570 names in stats.json already.
void BM_ParadeStatsStep(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() /
        ("zembrio-stats-bench-" + std::to_string(static_cast<unsigned long long>(
                                      std::chrono::steady_clock::now().time_since_epoch().count())));
    fs::create_directories(root);
    {
        std::ofstream out(root / "achievements.toml", std::ios::binary);
        out.write(achievements_file().data(), static_cast<std::streamsize>(achievements_file().size()));
    }
    for (auto _ : state) {
        const auto defs = stats::load_achievements(root / "achievements.toml");
        auto counted = stats::count_parade(root / "stats.json", "2026-03-09", defs);
        if (!counted || counted->unsaved) state.SkipWithError("the count failed");
        benchmark::DoNotOptimize(counted);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ParadeStatsStep)->Unit(benchmark::kMillisecond);

}  // namespace
