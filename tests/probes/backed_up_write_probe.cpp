// Test helper: one backed-up write of a store, in a process of its own, so that a test can
// end it at a step of the write (store::test_exit_variable). `backed_up_write_probe KIND
// FOLDER GENERATION` writes generation GENERATION (a small number) of KIND's file in FOLDER:
// config (FOLDER\config.toml), drawn (the grass tile "tile") or track (the track "tune").
// Exit code 0 once written, 1 when the write fails, 2 for an unusable command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/track_store.hpp"
#include "tests/support/drawn_samples.hpp"

int main(int argc, char** argv) {
    using namespace zembrio;
    if (argc != 4) return 2;
    const std::string kind = argv[1];
    const std::filesystem::path folder = argv[2];
    const int generation = std::atoi(argv[3]);
    if (generation < 0 || generation > 9) return 2;
    std::string failure;
    if (kind == "config") {
        auto written =
            config_edit::write_atomic(folder / "config.toml", format("fps_cap = {}\n", 30 + generation));
        if (!written) failure = written.error().text();
    } else if (kind == "drawn") {
        const DrawnAsset tile =
            testing::sample_asset(AssetKind::Grass, std::nullopt, static_cast<char32_t>('a' + generation));
        auto written = drawn::save(folder, tile, AssetKind::Grass, "tile");
        if (!written) failure = written.error().message();
    } else if (kind == "track") {
        const NoteMap notes{{static_cast<std::uint64_t>(generation), Note{60, 1, 100}}};
        auto written = track::save(folder, "tune", notes);
        if (!written) failure = written.error().message();
    } else {
        return 2;
    }
    if (failure.empty()) return 0;
    std::fprintf(stderr, "backed_up_write_probe: %s\n", failure.c_str());
    return 1;
}
