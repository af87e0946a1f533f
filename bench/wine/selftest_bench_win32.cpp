// selftest_bench_win32 ENCODERS OUT_DIR [FRAMES]: the headless self-test of the `selftest` verb
// (the default configuration, 1920 x 1080, FRAMES frames, default 30) on ENCODERS encoder
// threads (0: the verb's own choice), timed inside the process. Prints "selftest ms=N".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/selftest.hpp"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const unsigned encoders = static_cast<unsigned>(std::atoi(argv[1]));
    const std::uint32_t frames = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 30;
    const auto start = std::chrono::steady_clock::now();
    auto written = zembrio::selftest::run(zembrio::Config::defaults(), frames, argv[2], 1920, 1080, {}, {}, encoders);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!written) {
        std::printf("selftest failed: %s\n", written.error().to_string().c_str());
        return 1;
    }
    std::printf("selftest ms=%.1f\n", ms);
    return 0;
}
