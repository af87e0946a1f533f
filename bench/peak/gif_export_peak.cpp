// gif_export_peak FRAMES SCALE [snow] [KEEP_MIB]: one GIF export of the default parade (with
// snow falling when asked) as the verb runs it, the bytes counted and dropped, so that
// `/usr/bin/time -v` reads the export's peak resident memory. KEEP_MIB is what the export may
// hold of kept frames (default: the verb's budget; 0 records the parade twice). Built natively
// and for Windows (run under wine by bench/wine/run.sh gif-peak). Prints "gif bytes=N ms=T".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/export/gif.hpp"

int main(int argc, char** argv) {
    using namespace zembrio;
    if (argc < 3) return 2;
    const auto frames = static_cast<std::uint32_t>(std::atoi(argv[1]));
    const auto scale = static_cast<std::uint32_t>(std::atoi(argv[2]));
    Config config = Config::defaults();
    if (argc > 3 && std::strcmp(argv[3], "snow") == 0) config.weather.mode = WeatherMode::Snow;
    const std::size_t keep = argc > 4 ? static_cast<std::size_t>(std::atoll(argv[4])) << 20 : gif::KEEP_BYTES;
    const auto start = std::chrono::steady_clock::now();
    auto written =
        gif::export_gif([](std::span<const std::uint8_t>) -> std::expected<void, ExportError> { return {}; },
                        config, frames, 12, scale, {}, {}, 0, keep);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!written) {
        std::printf("gif failed: %s\n", written.error().to_string().c_str());
        return 1;
    }
    std::printf("gif bytes=%llu ms=%.0f\n", static_cast<unsigned long long>(*written), ms);
    return 0;
}
