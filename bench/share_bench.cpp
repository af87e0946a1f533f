// The ZIP layer and the manifest reader on a package-sized input. Reading a stored
// archive is a CRC pass over its entries and little else: BM_ZipParseAndReadAll is
// measured against BM_Crc32Floor, the CRC of the same bytes alone.
#include <benchmark/benchmark.h>

#include <string>

#include "core/manifest.hpp"
#include "core/zip.hpp"

namespace {

using namespace zembrio;

// 64 entries of 256 KiB each.
const std::string& archive() {
    static const std::string bytes = [] {
        ZipWriter w;
        for (int i = 0; i < 64; ++i) {
            std::string data(256 * 1024, static_cast<char>('a' + i % 26));
            (void)w.add("assets/sprite/doc-" + std::to_string(i) + ".json", data);
        }
        return std::move(w).finish().value_or("");
    }();
    return bytes;
}

void BM_Crc32Floor(benchmark::State& state) {
    const std::string& bytes = archive();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_of(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Crc32Floor);

void BM_ZipParseAndReadAll(benchmark::State& state) {
    const std::string& bytes = archive();
    for (auto _ : state) {
        auto parsed = ZipArchive::parse(bytes);
        for (const ZipEntry& e : parsed->entries()) benchmark::DoNotOptimize(parsed->read(e.name));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ZipParseAndReadAll);

void BM_ManifestRead(benchmark::State& state) {
    Config c = Config::defaults();
    c.assignments.big_1 = "hero";
    Manifest m = Manifest::capture(c, "bench");
    for (int i = 0; i < 200; ++i) m.add_asset(AssetKind::Sprite, "doc-" + std::to_string(i));
    const std::string json = m.to_json().value_or("");
    for (auto _ : state) benchmark::DoNotOptimize(Manifest::from_json(json));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ManifestRead);

}  // namespace
