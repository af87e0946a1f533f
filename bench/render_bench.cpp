// Composition and PNG writing of one parade frame, each beside its floor or peer:
// Scene::render_to_pixmap (and its background fill alone) against a plain memset of the
// same buffer, and our PNG writer against libpng at its default settings on the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/blit.hpp"
#include "core/font.hpp"
#include "core/png.hpp"
#include "core/scene.hpp"

#ifdef ZEMBRIO_BENCH_LIBPNG
#include <png.h>
#endif

namespace {

using namespace zembrio;

// The default scene on the self-test's 1920 x 1080 display: 960 x 360 cells of 2 x 3 pixels.
struct Frame {
    Scene scene{Config::defaults(), 960, 360, 2, 3, {}};
    Font font = std::move(*Font::create(2, 3));
    Pixmap pixmap{1920, 1080};

    Frame() {
        for (int i = 0; i < 30; ++i) scene.tick(1.0f / 30.0f);  // one second in
        scene.render_to_pixmap(font, pixmap);                   // and the glyph caches warm
    }
};

Frame& frame() {
    static Frame f;
    return f;
}

void BM_MemsetFloor(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(std::size_t{1920} * 1080 * 4);
    for (auto _ : state) {
        std::memset(buffer.data(), static_cast<int>(state.iterations() & 0xFF), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_MemsetFloor);

void BM_RenderToPixmap(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        f.scene.render_to_pixmap(f.font, f.pixmap);
        benchmark::DoNotOptimize(f.pixmap.data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pixmap.data.size()));
}
BENCHMARK(BM_RenderToPixmap);

// The background alone: the same frame's sky bands and black below them, with no cell to
// draw over them (a grid of no rows), so its cost can be set beside the floor.
void BM_BackgroundFill(benchmark::State& state) {
    Frame& f = frame();
    const Grid empty(960, 0, 2, 3);
    std::optional<std::span<const Rgb>> sky;
    if (f.scene.sky_rows) sky = std::span<const Rgb>(*f.scene.sky_rows);
    for (auto _ : state) {
        blit::blit_frame(f.pixmap, f.font, empty, 0, 0, sky, {}, std::nullopt);
        benchmark::DoNotOptimize(f.pixmap.data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pixmap.data.size()));
}
BENCHMARK(BM_BackgroundFill);

void BM_PngEncode(benchmark::State& state) {
    Frame& f = frame();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = png::encode_rgba(f.pixmap.data, f.pixmap.width, f.pixmap.height);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes->data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);

void BM_PixmapWritePng(benchmark::State& state) {
    Frame& f = frame();
    const auto path = std::filesystem::temp_directory_path() / "zembrio-bench-frame.png";
    for (auto _ : state) {
        if (!f.pixmap.write_png(path)) state.SkipWithError("write_png failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PixmapWritePng)->Unit(benchmark::kMillisecond);

#ifdef ZEMBRIO_BENCH_LIBPNG
void append_to_vector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void BM_LibpngEncode(benchmark::State& state) {
    Frame& f = frame();
    std::vector<png_bytep> rows(f.pixmap.height);
    for (std::uint32_t y = 0; y < f.pixmap.height; ++y) {
        rows[y] = f.pixmap.data.data() + std::size_t{y} * f.pixmap.width * 4;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        out.reserve(1 << 20);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_write_fn(png, &out, append_to_vector, nullptr);
        png_set_IHDR(png, info, f.pixmap.width, f.pixmap.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
