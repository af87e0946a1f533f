// import_lock_bench_win32 EXE N [RUNS]: how long `EXE import` of a package of N grass documents
// holds config.toml's lock. Every run imports into a profile of its own (%APPDATA% names a fresh
// folder) while this program tries the lock about every millisecond (taken and let go at once),
// and prints the import's time, the longest unbroken hold and the sum of all holds, in ms:
//   bare       no assignments and an empty look (config.toml needs no edit)
//   assigning  two slots and a look (both config.toml edits)
// Lines: "<package> import_ms=A longest_hold_ms=B total_hold_ms=C".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/package.hpp"
#include "src/platform/file_lock.hpp"
#include "src/platform/win32.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace {

using namespace zembrio;
using namespace std::chrono;
namespace fs = std::filesystem;

std::string package_bytes(std::size_t n, bool assigning) {
    Manifest m;
    if (assigning) {
        Config look = Config::defaults();
        look.assignments.small_9 = "doc-1";
        look.assignments.balloon_5 = "doc-2";
        look.sky.time_of_day = 0.75f;
        m = package::shared_manifest(package::look_config(look), "bench");
    } else {
        m.name = "bench";
    }
    const std::string tile =
        DrawnDoc::from_asset(DrawnAsset{{Sprite::blank(3, 2)}, std::nullopt, std::nullopt, AssetKind::Grass})
            .to_json();
    std::vector<PackageDocument> docs;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "doc-" + std::to_string(i);
        m.add_asset(AssetKind::Grass, name);
        docs.push_back({name, tile, AssetKind::Grass});
    }
    return package::build(m, docs).value();
}

struct Figures {
    double import_ms = 0;
    double longest_ms = 0;
    double total_ms = 0;
    int exit_code = -1;
};

Figures measure(const fs::path& exe, const fs::path& package) {
    const testing::TempDir appdata;
    const fs::path config = appdata / "ZEmbrio" / "ZEmbrio" / "config";
    fs::create_directories(config);
    const fs::path file = config / "config.toml";
    std::ofstream(file, std::ios::binary) << "# mine\nfps_cap = 30\n";
    Figures f;
    std::atomic<bool> done = false;
    const auto start = steady_clock::now();
    std::thread import([&] {
        f.exit_code = testing::run_child(exe, {"import", testing::arg(package)},
                                         {{"APPDATA", testing::arg(appdata.path())},
                                          {"ZEMBRIO_TRACE", std::nullopt},
                                          {"ZEMBRIO_TRACE_FILE", std::nullopt}})
                          .exit_code;
        f.import_ms = duration<double, std::milli>(steady_clock::now() - start).count();
        done = true;
    });
    std::optional<steady_clock::time_point> held_since;
    while (!done) {
        const auto now = steady_clock::now();
        const bool held = !platform::FileLock::acquire(file, 0ms).has_value();
        if (held && !held_since) held_since = now;
        if (!held && held_since) {
            const double ms = duration<double, std::milli>(now - *held_since).count();
            f.total_ms += ms;
            f.longest_ms = std::max(f.longest_ms, ms);
            held_since.reset();
        }
        Sleep(1);
    }
    import.join();
    if (held_since) {
        const double ms = duration<double, std::milli>(steady_clock::now() - *held_since).count();
        f.total_ms += ms;
        f.longest_ms = std::max(f.longest_ms, ms);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: import_lock_bench_win32 EXE N [RUNS]\n");
        return 2;
    }
    const fs::path exe = argv[1];
    const std::size_t n = static_cast<std::size_t>(std::atoll(argv[2]));
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    const testing::TempDir work;
    for (const bool assigning : {false, true}) {
        const fs::path package = work / (assigning ? "assigning.zembrio" : "bare.zembrio");
        std::ofstream(package, std::ios::binary) << package_bytes(n, assigning);
        for (int r = 0; r < runs; ++r) {
            const Figures f = measure(exe, package);
            if (f.exit_code != 0) {
                std::printf("%s: the import exited with %d\n", assigning ? "assigning" : "bare", f.exit_code);
                return 1;
            }
            std::printf("%s import_ms=%.0f longest_hold_ms=%.0f total_hold_ms=%.0f\n",
                        assigning ? "assigning" : "bare", f.import_ms, f.longest_ms, f.total_ms);
            std::fflush(stdout);
        }
    }
    return 0;
}
