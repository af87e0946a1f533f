// Reading config.toml: the 60-line default file and a generated 5,000-line document
// (every value kind, tables, dotted keys and arrays of tables), through the TOML reader
// alone and through the whole Config reader, and the refusal of a 50 MB value.
#include <benchmark/benchmark.h>

#include <string>

#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"

namespace {

const std::string& default_file() {
    static const std::string text = zembrio::config_to_toml(zembrio::Config::defaults()).value();
    return text;
}

// 5,000 lines in blocks of ten: a table header, eight keys of different kinds and an
// array-of-tables entry every other block.
const std::string& generated_file() {
    static const std::string text = [] {
        std::string out = default_file();
        int lines = 60;
        for (int i = 0; lines < 5000; ++i) {
            const std::string n = std::to_string(i);
            out += "\n[extra_" + n + "]\n";
            out += "name = \"section " + n + " with \\\"quotes\\\" and \\u00e9\"\n";
            out += "path = 'C:\\Users\\duck\\" + n + ".png'\n";
            out += "count = " + std::to_string(i * 7919) + "\n";
            out += "ratio = " + std::to_string(i) + ".125e-3\n";
            out += "enabled = " + std::string(i % 2 ? "true" : "false") + "\n";
            out += "when = 1979-05-27T07:32:00Z\n";
            out += "list = [1, 2, 3, \"four\", { five = 5 }]\n";
            out += "point.x = " + n + "\n";
            lines += 10;
        }
        return out;
    }();
    return text;
}

void BM_ParseDefaultFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zembrio::toml::parse(default_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * default_file().size()));
}
BENCHMARK(BM_ParseDefaultFile);

void BM_ConfigFromDefaultFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zembrio::Config::from_toml_text(default_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * default_file().size()));
}
BENCHMARK(BM_ConfigFromDefaultFile);

void BM_ParseGenerated5000Lines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zembrio::toml::parse(generated_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * generated_file().size()));
}
BENCHMARK(BM_ParseGenerated5000Lines);

void BM_ConfigFromGenerated5000Lines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zembrio::Config::from_toml_text(generated_file()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * generated_file().size()));
}
BENCHMARK(BM_ConfigFromGenerated5000Lines);

// The refusal of a value too long to quote whole, message text included: the work before a
// message must grow with the file's size alone (a 50 MB value once took minutes).
void BM_RefusalOfA50MbValue(benchmark::State& state) {
    static const std::string text = "fps_cap = \"" + std::string(std::size_t{50} << 20, 'a') + "\"\n";
    for (auto _ : state) {
        auto config = zembrio::Config::from_toml_text(text);
        benchmark::DoNotOptimize(config.error().display());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RefusalOfA50MbValue)->Unit(benchmark::kMillisecond);

void BM_ConfigToToml(benchmark::State& state) {
    const zembrio::Config config = zembrio::Config::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(zembrio::config_to_toml(config));
}
BENCHMARK(BM_ConfigToToml);

}  // namespace
