// Test helper: another zembrio process in the middle of an edit of config.toml.
// `config_lock_probe SECONDS [PATH]` takes the file's lock as every writer takes it (PATH, or
// the user's config.toml as every zembrio process finds it), prints "locked", keeps the lock
// for SECONDS, gives it up and prints "released". Exit code 1 when the lock cannot be taken
// within 5 s, 2 for an unusable command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace zembrio;
    if (argc < 2 || argc > 3) return 2;
    char* end = nullptr;
    const double seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(seconds >= 0)) return 2;
    fs::path path;
    if (argc == 3) {
        path = argv[2];
    } else {
        auto folder = host::config_dir();
        if (!folder) {
            std::fprintf(stderr, "config_lock_probe: %s\n", folder.error().text().c_str());
            return 1;
        }
        path = *folder / "config.toml";
    }
    {
        auto lock = config_edit::lock_file(path);
        if (!lock) {
            std::fprintf(stderr, "config_lock_probe: %s\n", lock.error().text().c_str());
            return 1;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
