// The ZIP layer and the manifest reader on a package-sized input. Reading a stored
// archive is a CRC pass over its entries and little else: BM_ZipParseAndReadAll is
// measured against BM_Crc32Floor, the CRC of the same bytes alone. Validating a manifest
// and importing a package of many small documents grow with the count, measured against
// the per-asset checks and the store's own saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/drawn.hpp"
#include "core/manifest.hpp"
#include "core/package.hpp"
#include "core/zip.hpp"
#include "src/share/package_files.hpp"
#include "src/store/deferred_sweep.hpp"
#include "src/store/drawn_store.hpp"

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

// A package of n grass tiles, the manifest's assets in the order the export lists them.
Manifest tiles_manifest(std::int64_t n) {
    Manifest m = Manifest::capture(Config::defaults(), "bench");
    for (std::int64_t i = 0; i < n; ++i) m.add_asset(AssetKind::Grass, "doc-" + std::to_string(i));
    return m;
}

// Validation against the per-asset checks alone (name rule and archive path): what is left
// above the floor is the search for duplicates.
void BM_ManifestValidate(benchmark::State& state) {
    const Manifest m = tiles_manifest(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(m.validate());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ManifestValidate)->Arg(10'000)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

void BM_ManifestValidateFloor(benchmark::State& state) {
    const Manifest m = tiles_manifest(state.range(0));
    for (auto _ : state) {
        bool ok = true;
        for (const ManifestAsset& a : m.assets)
            ok = ok && drawn::is_legal_name(a.name) && package::is_safe_path(a.file);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ManifestValidateFloor)->Arg(10'000)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// Building the archive of n documents, against writing the same entries with the ZIP writer
// alone: what is left above the floor is matching documents to asset lines.
void BM_PackageBuild(benchmark::State& state) {
    const Manifest m = tiles_manifest(state.range(0));
    std::vector<PackageDocument> docs;
    for (const ManifestAsset& a : m.assets) docs.push_back({a.name, "{}", a.kind});
    for (auto _ : state) benchmark::DoNotOptimize(package::build(m, docs));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackageBuild)->Arg(4'000)->Arg(16'000)->Arg(65'534)->Unit(benchmark::kMillisecond);

void BM_PackageBuildFloor(benchmark::State& state) {
    const Manifest m = tiles_manifest(state.range(0));
    const std::string json = m.to_json().value_or("");
    for (auto _ : state) {
        ZipWriter w;
        (void)w.add("manifest.json", json);
        for (const ManifestAsset& a : m.assets) (void)w.add(a.file, "{}");
        benchmark::DoNotOptimize(std::move(w).finish());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackageBuildFloor)->Arg(4'000)->Arg(16'000)->Arg(65'534)->Unit(benchmark::kMillisecond);

// A fresh folder set under the system's temporary folder, removed again.
struct ImportFolders {
    std::filesystem::path root;
    ShareFolders folders;
    ImportFolders() {
        root = std::filesystem::temp_directory_path() /
               ("zembrio-share-bench-" + std::to_string(static_cast<unsigned long long>(
                                             std::chrono::steady_clock::now().time_since_epoch().count())));
        folders = {root / "config.toml",
                   {root / "sprites", root / "balloons", root / "grass", root / "decorations"}};
    }
    ~ImportFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

const std::string& tile_document() {
    static const std::string bytes =
        DrawnDoc::from_asset(DrawnAsset{{Sprite::blank(3, 2)}, std::nullopt, std::nullopt, AssetKind::Grass})
            .to_json();
    return bytes;
}

// Importing n documents into empty folders through the whole on-disk path, against the floor
// of saving the same n documents with the store alone (one sweep for dead writers'
// temporaries at the end, as the import does).
void BM_PackageImport(benchmark::State& state) {
    const Manifest m = tiles_manifest(state.range(0));
    std::vector<PackageDocument> docs;
    for (const ManifestAsset& a : m.assets) docs.push_back({a.name, tile_document(), a.kind});
    ImportFolders place;
    const std::filesystem::path pkg = place.root / "art.zembrio";
    std::filesystem::create_directories(place.root);
    {
        std::ofstream out(pkg, std::ios::binary);
        const std::string bytes = package::build(m, docs).value();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The previous folder set is removed, and the next one made, outside the timing.
    std::optional<ImportFolders> to;
    for (auto _ : state) {
        state.PauseTiming();
        to.reset();
        to.emplace();
        state.ResumeTiming();
        auto report = package::import_from(pkg, to->folders);
        if (!report || report->imported.size() != docs.size()) state.SkipWithError("the import failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackageImport)->Arg(1'000)->Arg(2'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackageImportFloor(benchmark::State& state) {
    auto tile = DrawnDoc::deserialize(tile_document())->validate().value();
    std::optional<ImportFolders> to;
    for (auto _ : state) {
        state.PauseTiming();
        to.reset();
        to.emplace();
        state.ResumeTiming();
        const store::DeferredSweep sweep;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(drawn::save(to->folders.folder(AssetKind::Grass), tile, AssetKind::Grass,
                                                 "doc-" + std::to_string(i)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackageImportFloor)
    ->Arg(1'000)
    ->Arg(2'000)
    ->Arg(4'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
