// Test helper: another program that keeps a file open without delete sharing, as a viewer
// or a scanner may, so that nothing can replace it meanwhile. `file_hold_win32 SECONDS PATH`
// opens PATH for reading (sharing reading and writing only), prints "held", keeps it open
// for SECONDS, closes it and prints "released". Exit code 1 when the file cannot be opened,
// 2 for an unusable command line.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "src/platform/handle.hpp"
#include "src/platform/wide.hpp"

int main(int argc, char** argv) {
    using namespace zembrio;
    if (argc != 3) return 2;
    char* end = nullptr;
    const double seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(seconds >= 0)) return 2;
    {
        const platform::UniqueHandle file(CreateFileW(platform::utf8_to_wide(argv[2]).c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            std::fprintf(stderr, "file_hold_win32: could not open the file (error %lu)\n", GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
