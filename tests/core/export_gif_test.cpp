#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/export/gif.hpp"
#include "tests/core/export_fixtures.hpp"
#include "tests/core/gif_reader.hpp"
#include "tests/support/pillow.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

using testing::read_gif;

Pixmap solid(std::uint32_t w, std::uint32_t h, Rgb c, std::uint8_t a = 255) {
    Pixmap p(w, h);
    for (std::size_t k = 0; k < p.data.size(); k += 4) {
        p.data[k] = c.r;
        p.data[k + 1] = c.g;
        p.data[k + 2] = c.b;
        p.data[k + 3] = a;
    }
    return p;
}

void set_px(Pixmap& p, std::uint32_t x, std::uint32_t y, Rgb c) {
    std::uint8_t* q = p.data.data() + (std::size_t{y} * p.width + x) * 4;
    q[0] = c.r;
    q[1] = c.g;
    q[2] = c.b;
    q[3] = 255;
}

Rgb table_entry(const testing::GifFile& gif, std::size_t i) {
    return Rgb{gif.table[3 * i], gif.table[3 * i + 1], gif.table[3 * i + 2]};
}

// Every opaque pixel of the frames equals the table colour of its decoded index.
void expect_pixels_exact(const testing::GifFile& gif, const std::vector<Pixmap>& frames) {
    ASSERT_EQ(gif.images.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& idx = gif.images[f].indices;
        ASSERT_EQ(idx.size(), std::size_t{frames[f].width} * frames[f].height);
        for (std::size_t k = 0; k < idx.size(); ++k) {
            const std::uint8_t* p = frames[f].data.data() + k * 4;
            ASSERT_EQ(table_entry(gif, idx[k]), (Rgb{p[0], p[1], p[2]})) << "frame " << f << " pixel " << k;
        }
    }
}

std::vector<std::uint8_t> encode_ok(const std::vector<Pixmap>& frames, std::uint32_t fps = 12) {
    auto bytes = gif::encode(frames, fps);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().to_string());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(GifEncode, ValidationTexts) {
    auto text = [](const std::vector<Pixmap>& frames) {
        auto r = gif::encode(frames, 12);
        return r ? std::string("ok") : r.error().to_string();
    };
    EXPECT_EQ(text({}), "there are no frames to encode");
    Pixmap bad = solid(4, 4, Rgb{});
    bad.data.resize(60);
    EXPECT_EQ(text({solid(4, 4, Rgb{}), bad}), "the frame 1 is 4x4 but carries 60 bytes");
    EXPECT_EQ(text({Pixmap(0, 5)}), "the frame 0 has no pixels: 0x5");
    EXPECT_EQ(text({Pixmap(65536, 1)}), "the picture is too large for a GIF: 65536x1");
    EXPECT_EQ(text({Pixmap(8, 8), Pixmap(8, 9)}),
              "the frames differ in size: frame 1 is 8x9, the first is 8x8");
}

TEST(GifEncode, FrameDelay) {
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> cases = {
        {0, 100}, {1, 100}, {12, 8}, {30, 3}, {60, 1}, {100, 1}, {101, 1}, {150, 1}};
    for (const auto& [fps, delay] : cases) EXPECT_EQ(gif::frame_delay(fps), delay) << fps;
}

TEST(GifEncode, PaletteEdgeCases) {
    {
        // Every pixel transparent: (0,0,0) twice, a table of 2, all indices 0.
        const auto bytes = encode_ok({solid(3, 2, Rgb{9, 9, 9}, 0)});
        const auto gif = read_gif(bytes);
        EXPECT_EQ(gif.packed, 0xF0);
        EXPECT_EQ(gif.table, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(gif.images.at(0).indices, std::vector<std::uint8_t>(6, 0));
        EXPECT_EQ(gif.images[0].gce_packed, 0x05);
        EXPECT_EQ(gif.images[0].transparent, 0);
    }
    {
        // One opaque colour: reserved once from column 0 and once as the single box.
        const Rgb c{10, 200, 30};
        const auto gif = read_gif(encode_ok({solid(5, 4, c), solid(5, 4, c)}));
        EXPECT_EQ(gif.packed, 0xF1);
        EXPECT_EQ(gif.table, (std::vector<std::uint8_t>{0, 0, 0, 10, 200, 30, 10, 200, 30, 0, 0, 0}));
        for (const auto& image : gif.images) EXPECT_EQ(image.indices, std::vector<std::uint8_t>(20, 1));
        EXPECT_TRUE(gif.loops_forever);
    }
    {
        // A picture of 100 rows reserves column 0 at rows j × 100 / 48; one of 1 row samples row 0.
        Pixmap p = solid(2, 100, Rgb{0, 0, 1});
        for (std::uint32_t y = 0; y < 100; ++y) set_px(p, 0, y, Rgb{static_cast<std::uint8_t>(y), 50, 60});
        const auto gif = read_gif(encode_ok({p}));
        for (std::size_t j = 0; j < 48; ++j) {
            EXPECT_EQ(table_entry(gif, 1 + j), (Rgb{static_cast<std::uint8_t>(j * 100 / 48), 50, 60})) << j;
        }
        expect_pixels_exact(gif, {p});  // 101 colours: every box holds one
        Pixmap line = solid(4, 1, Rgb{7, 7, 7});
        set_px(line, 0, 0, Rgb{1, 2, 3});
        const auto one = read_gif(encode_ok({line}));
        EXPECT_EQ(table_entry(one, 1), (Rgb{1, 2, 3}));
        EXPECT_EQ(one.packed, 0xF1);  // black, the reserved colour, two boxes
    }
}

// A squared error of 36 stays where it is; 37 is spread (7/16 to the right).
TEST(GifEncode, DiffusionThreshold) {
    gif::Palette palette{{Rgb{0, 0, 0}, Rgb{100, 100, 100}, Rgb{106, 100, 100}}, 1, 2, 1};
    gif::FrameEncoder enc(palette, 12);
    Pixmap p(2, 1);
    set_px(p, 0, 0, Rgb{94, 100, 100});   // error (-6, 0, 0): 36
    set_px(p, 1, 0, Rgb{104, 100, 100});  // nearer 106 unless the error arrives
    EXPECT_EQ(enc.map_frame(p), (std::vector<std::uint8_t>{1, 2}));
    set_px(p, 0, 0, Rgb{94, 99, 100});  // error (-6, -1, 0): 37
    EXPECT_EQ(enc.map_frame(p), (std::vector<std::uint8_t>{1, 1}));
}

TEST(GifLzw, CodesAndTheirWidths) {
    // One pixel: clear, the index, end, all at 9 bits.
    const std::uint32_t bits = 256u | (5u << 9) | (257u << 18);
    EXPECT_EQ(gif::lzw_encode(std::vector<std::uint8_t>{5}),
              (std::vector<std::uint8_t>{
                  static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}));
    // Enough noise to fill the dictionary: a 12-bit clear, then 9-bit codes again.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(40000);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng() % 7);
    testing::GifImage image;
    EXPECT_EQ(testing::lzw_decode(gif::lzw_encode(noise), &image), noise);
    ASSERT_GE(image.clear_widths.size(), 2u);
    EXPECT_EQ(image.clear_widths[0], 9u);
    EXPECT_EQ(image.clear_widths[1], 12u);
    EXPECT_TRUE(image.end_code_seen);
}

// The LZW stream by the format's rules over a plain map: the reference for the encoder's
// hashing and run shortcuts, which must never change a code.
std::vector<std::uint8_t> reference_lzw(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    std::uint64_t acc = 0;
    unsigned pending = 0;
    auto put = [&](unsigned code, unsigned width) {
        acc |= std::uint64_t{code} << pending;
        for (pending += width; pending >= 8; pending -= 8, acc >>= 8)
            out.push_back(static_cast<std::uint8_t>(acc));
    };
    std::map<std::pair<unsigned, unsigned>, unsigned> dict;
    unsigned width = 9, next = 258, prefix = in[0];
    put(256, width);
    for (std::size_t i = 1; i < in.size(); ++i) {
        if (const auto it = dict.find({prefix, in[i]}); it != dict.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix, width);
        if (next < 4096) {
            if (width <= 11 && next >= (1u << width)) ++width;
            dict[{prefix, in[i]}] = next++;
        } else {
            put(256, width);
            dict.clear();
            next = 258;
            width = 9;
        }
        prefix = in[i];
    }
    put(prefix, width);
    put(257, width);
    if (pending > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

TEST(GifLzw, SameCodesAsThePlainDictionary) {
    std::mt19937 rng(5);
    for (int t = 0; t < 200; ++t) {
        // Runs of a few indices, short and long, over enough pixels to clear the table.
        const std::size_t n = 1 + rng() % (t % 10 == 0 ? 120000 : 4000);
        const unsigned kinds = 1 + rng() % 5;
        const unsigned longest = 1 + rng() % (t % 2 == 0 ? 3000 : 20);
        std::vector<std::uint8_t> in;
        while (in.size() < n) {
            const auto b = static_cast<std::uint8_t>(rng() % kinds * 51);
            for (unsigned r = 1 + rng() % longest; r > 0 && in.size() < n; --r) in.push_back(b);
        }
        ASSERT_EQ(gif::lzw_encode(in), reference_lzw(in)) << "case " << t << ", " << n << " indices";
    }
}

// The row whose end code keeps the narrow width, in three colours.
Pixmap width_edge_frame() {
    const std::vector<std::uint8_t> labels = testing::lzw_width_edge_labels();
    const Rgb colours[3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
    Pixmap p(static_cast<std::uint32_t>(labels.size()), 1);
    for (std::uint32_t x = 0; x < p.width; ++x) set_px(p, x, 0, colours[labels[x]]);
    return p;
}

TEST(GifLzw, EndCodeKeepsTheNarrowWidth) {
    const Pixmap p = width_edge_frame();
    const auto bytes = encode_ok({p});
    const auto gif = read_gif(bytes);
    // 1 clear + 254 misses + final prefix + end = 257 codes of 9 bits = 2313 bits.
    std::size_t data = 0;
    for (std::uint8_t n : gif.images.at(0).block_sizes) data += n;
    EXPECT_EQ(data, (257u * 9 + 7) / 8);
    expect_pixels_exact(gif, {p});
}

TEST(GifEncode, SubBlocksAndDeterminism) {
    std::mt19937 rng(3);
    std::vector<Pixmap> frames;
    for (int f = 0; f < 3; ++f) {
        Pixmap p(64, 48);
        for (std::size_t k = 0; k < p.data.size(); k += 4) {
            const std::uint8_t v = static_cast<std::uint8_t>(rng() % 4 * 60);
            p.data[k] = v;
            p.data[k + 1] = static_cast<std::uint8_t>(255 - v);
            p.data[k + 2] = static_cast<std::uint8_t>(f * 40);
            p.data[k + 3] = 255;
        }
        frames.push_back(p);
    }
    const auto bytes = encode_ok(frames, 30);
    EXPECT_EQ(bytes, encode_ok(frames, 30));
    const auto gif = read_gif(bytes);
    expect_pixels_exact(gif, frames);
    for (const auto& image : gif.images) {
        EXPECT_EQ(image.delay, 3);
        ASSERT_GE(image.block_sizes.size(), 2u);
        EXPECT_EQ(image.block_sizes.back(), 0);
        for (std::size_t i = 0; i + 2 < image.block_sizes.size(); ++i) EXPECT_EQ(image.block_sizes[i], 255);
        EXPECT_GT(image.block_sizes[image.block_sizes.size() - 2], 0);
    }
}

// The export records twice and writes as it goes: its bytes equal the one-pass encoding of
// the recorded frames, and a rerun gives them again.
TEST(GifExport, TwoPassesEqualOnePass) {
    const Config config = Config::defaults();
    std::vector<std::uint8_t> streamed;
    std::size_t pieces = 0;
    auto written = gif::export_gif(
        [&](std::span<const std::uint8_t> b) -> std::expected<void, ExportError> {
            streamed.insert(streamed.end(), b.begin(), b.end());
            ++pieces;
            return {};
        },
        config, 6, 12, 2, {});
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(*written, streamed.size());
    EXPECT_EQ(pieces, 6u + 2u);  // the head, each frame, the trailer

    auto recorded = frames::record_rgba(config, 6, 12, 2, {});
    ASSERT_TRUE(recorded);
    EXPECT_EQ(streamed, encode_ok(*recorded, 12));
}

// A refused recording hands the sink nothing, so no file is ever created for it.
TEST(GifExport, ARefusalHandsOnNothing) {
    std::size_t calls = 0;
    auto refused = gif::export_gif(
        [&](std::span<const std::uint8_t>) -> std::expected<void, ExportError> {
            ++calls;
            return {};
        },
        Config::defaults(), 0, 12, 2, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "config error: a recording needs at least one frame");
    EXPECT_EQ(calls, 0u);
}

std::vector<std::uint8_t> export_bytes(const Config& config, std::uint32_t frames, std::uint32_t scale,
                                       unsigned encoders, std::size_t keep_bytes = gif::KEEP_BYTES) {
    std::vector<std::uint8_t> out;
    auto written = gif::export_gif(
        [&](std::span<const std::uint8_t> b) -> std::expected<void, ExportError> {
            out.insert(out.end(), b.begin(), b.end());
            return {};
        },
        config, frames, 12, scale, {}, {}, encoders, keep_bytes);
    EXPECT_TRUE(written) << written.error().to_string();
    return out;
}

// The frames are reduced, counted and encoded on worker threads, from the palette pass's kept
// frames or from a second recording; the file is the same on one thread as on several,
// whatever the frame count against the frames in flight, and whether the frames were kept, not
// kept at all, or dropped when the budget ran out part-way.
TEST(GifExport, BytesDoNotDependOnTheEncoderCount) {
    testing::TempDir dir;
    const struct {
        Config config;
        std::uint32_t frames;
        std::uint32_t scale;
    } cases[] = {
        {Config::defaults(), 7, 2},
        {testing::config_with_backdrop(dir.path()), 4, 1},
        {testing::config_with_backdrop(dir.path()), 11, 3},
        {testing::config_with_backdrop(dir.path()), 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames at scale " << c.scale);
        const std::vector<std::uint8_t> one = export_bytes(c.config, c.frames, c.scale, 1);
        ASSERT_GT(one.size(), 800u);
        EXPECT_EQ(export_bytes(c.config, c.frames, c.scale, 3), one);
        EXPECT_EQ(export_bytes(c.config, c.frames, c.scale, 0), one);
        EXPECT_EQ(export_bytes(c.config, c.frames, c.scale, 3, 0), one);
        EXPECT_EQ(export_bytes(c.config, c.frames, c.scale, 0, 0), one);
        // Room for about two packed frames: the budget runs out in the middle of the pass.
        const std::size_t two_frames = [&] {
            auto first = frames::record_rgba(c.config, 1, 12, c.scale, {});
            gif::PackedFrame packed;
            packed.pack(first->front());
            return packed.fitted().bytes() * 2 + 1;
        }();
        EXPECT_EQ(export_bytes(c.config, c.frames, c.scale, 3, two_frames), one);
    }
}

// A packed frame unpacks to its pixels, alpha included, whatever its runs.
TEST(GifExport, PackedFramesUnpackExactly) {
    Pixmap striped = solid(7, 3, Rgb{10, 20, 30});
    set_px(striped, 0, 0, Rgb{1, 2, 3});
    set_px(striped, 6, 0, Rgb{1, 2, 3});  // a run across the row's end
    set_px(striped, 3, 2, Rgb{9, 9, 9});
    striped.data[4 * 8 + 3] = 0;  // one transparent pixel in a run of one colour
    const Pixmap cases[] = {solid(1, 1, Rgb{5, 6, 7}), solid(9, 4, Rgb{0, 0, 0}, 0), striped};
    for (const Pixmap& frame : cases) {
        gif::PackedFrame packed;
        packed.pack(frame);
        Pixmap out(2, 2);
        packed.unpack(out);
        EXPECT_EQ(out.width, frame.width);
        EXPECT_EQ(out.height, frame.height);
        EXPECT_EQ(out.data, frame.data);
    }
    gif::PackedFrame packed;
    packed.pack(striped);
    // Runs, across rows: (1,2,3), 5 of the colour, (1,2,3), 1 of the colour, the transparent
    // pixel, 8 of the colour, (9,9,9), 3 of the colour: eight runs of two words.
    EXPECT_EQ(packed.runs.size(), 16u);
}

// What a packed frame counts is the storage it holds: packing into a buffer that once held a
// longer frame keeps that buffer's size, and the fitted copy the export keeps holds its runs
// and no more, unpacking to the same pixels.
TEST(GifExport, PackedFramesCountTheStorageTheyHold) {
    Pixmap noisy(64, 4);
    for (std::size_t i = 0; i < noisy.data.size(); ++i)
        noisy.data[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const Pixmap plain = solid(64, 4, Rgb{10, 20, 30});
    gif::PackedFrame packed;
    packed.pack(noisy);
    const std::size_t noisy_bytes = packed.bytes();
    EXPECT_GE(noisy_bytes, 256u * 2 * sizeof(std::uint32_t));  // 256 runs of one pixel
    packed.pack(plain);
    ASSERT_EQ(packed.runs.size(), 2u);
    EXPECT_EQ(packed.bytes(), noisy_bytes);
    const gif::PackedFrame kept = packed.fitted();
    EXPECT_EQ(kept.bytes(), sizeof(gif::PackedFrame) + 2 * sizeof(std::uint32_t));
    Pixmap out;
    kept.unpack(out);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.data, plain.data);
}

// A sink that fails ends the export with its own error, with frames still in flight on the
// workers, and is handed nothing after; one that throws for want of memory ends it too.
TEST(GifExport, ASinkFailureStopsTheWrites) {
    constexpr std::uint32_t FRAMES = 9;
    for (const std::size_t fail_at : {std::size_t{1}, std::size_t{3}, std::size_t{FRAMES + 2}}) {
        SCOPED_TRACE(::testing::Message() << "failing write " << fail_at);
        std::size_t calls = 0;
        auto written = gif::export_gif(
            [&](std::span<const std::uint8_t>) -> std::expected<void, ExportError> {
                if (++calls == fail_at)
                    return std::unexpected(ExportError{ExportError::Io{"out.gif", "disk full"}});
                return {};
            },
            Config::defaults(), FRAMES, 12, 4, {}, {}, 3);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().to_string(), "io error at out.gif: disk full");
        EXPECT_EQ(calls, fail_at);
    }
    std::size_t calls = 0;
    auto starved = gif::export_gif(
        [&](std::span<const std::uint8_t>) -> std::expected<void, ExportError> {
            if (++calls == 2) throw std::bad_alloc();
            return {};
        },
        Config::defaults(), FRAMES, 12, 4, {}, {}, 3);
    ASSERT_FALSE(starved);
    EXPECT_EQ(starved.error().to_string(), "the gif encoder failed: out of memory");
    EXPECT_EQ(calls, 2u);
}

// Pillow and ImageMagick read the recorded GIF as its frames, delays and loop, with every pixel
// as recorded where the palette holds the recording's colours.
TEST(GifExport, IndependentDecodersAgree) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    const Config config = Config::defaults();
    const std::uint32_t count = 5;
    auto recorded = frames::record_rgba(config, count, 12, 1, {});
    ASSERT_TRUE(recorded);
    std::set<std::uint32_t> colours;
    for (const Pixmap& f : *recorded) {
        for (std::size_t k = 0; k < f.data.size(); k += 4) {
            colours.insert((std::uint32_t{f.data[k]} << 16) | (std::uint32_t{f.data[k + 1]} << 8) |
                           f.data[k + 2]);
        }
    }
    // At full size a parade frame holds few colours, so the palette takes them all.
    ASSERT_LE(colours.size(), 255u - 48u);

    testing::TempDir dir;
    const auto path = dir / "parade.gif";
    std::vector<std::uint8_t> bytes;
    auto written = gif::export_gif(
        [&](std::span<const std::uint8_t> b) -> std::expected<void, ExportError> {
            bytes.insert(bytes.end(), b.begin(), b.end());
            return {};
        },
        config, count, 12, 1, {});
    ASSERT_TRUE(written) << written.error().to_string();
    write_bytes(path, bytes);

    const char* script =
        "import sys, hashlib\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.n_frames, im.size[0], im.size[1], im.info.get('loop'))\n"
        "for i in range(im.n_frames):\n"
        "    im.seek(i)\n"
        "    print(im.info.get('duration'), hashlib.sha256(im.convert('RGB').tobytes()).hexdigest())\n";
    const auto pil = testing::run_child("/usr/bin/python3", {"-c", script, path.string()});
    ASSERT_EQ(pil.exit_code, 0) << pil.err;

    // The expected digests come from the recorded frames' RGB bytes, through python's hashlib.
    std::string expected_lines;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto raw = dir / ("f" + std::to_string(i) + ".rgb");
        std::vector<std::uint8_t> rgb;
        for (std::size_t k = 0; k < (*recorded)[i].data.size(); k += 4) {
            rgb.insert(rgb.end(), (*recorded)[i].data.begin() + static_cast<std::ptrdiff_t>(k),
                       (*recorded)[i].data.begin() + static_cast<std::ptrdiff_t>(k + 3));
        }
        write_bytes(raw, rgb);
        const auto h = testing::run_child(
            "/usr/bin/python3",
            {"-c", "import sys, hashlib; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())",
             raw.string()});
        expected_lines += "80 " + h.out;
    }
    EXPECT_EQ(pil.out, "5 1920 1080 0\n" + expected_lines);

    if (!std::filesystem::exists("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto ident = testing::run_child("/usr/bin/identify", {"-format", "%T %w %h|", path.string()});
    ASSERT_EQ(ident.exit_code, 0) << ident.err;
    EXPECT_EQ(ident.out, "8 1920 1080|8 1920 1080|8 1920 1080|8 1920 1080|8 1920 1080|");
    const auto verbose = testing::run_child("/usr/bin/identify", {"-verbose", (path.string() + "[0]")});
    EXPECT_NE(verbose.out.find("Iterations: 0"), std::string::npos);
    const auto im = testing::run_child("/usr/bin/convert",
                                       {path.string(), "-coalesce", "+adjoin", (dir / "im_%d.rgb").string()});
    ASSERT_EQ(im.exit_code, 0) << im.err;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto raw = dir / ("f" + std::to_string(i) + ".rgb");
        EXPECT_EQ(testing::read_file(dir / ("im_" + std::to_string(i) + ".rgb")), testing::read_file(raw))
            << i;
    }
}

// The frame whose end code keeps the narrow width decodes fully in Pillow and ImageMagick.
TEST(GifExport, WidthEdgeDecodesInPillowAndImageMagick) {
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available here";
    const Pixmap p = width_edge_frame();
    testing::TempDir dir;
    write_bytes(dir / "edge.gif", encode_ok({p}));
    std::vector<std::uint8_t> rgb;
    for (std::size_t k = 0; k < p.data.size(); k += 4)
        rgb.insert(rgb.end(), {p.data[k], p.data[k + 1], p.data[k + 2]});
    write_bytes(dir / "edge.rgb", rgb);
    const auto pil = testing::run_child(
        "/usr/bin/python3", {"-c",
                             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                             "print(im.convert('RGB').tobytes() == open(sys.argv[2], 'rb').read())\n",
                             (dir / "edge.gif").string(), (dir / "edge.rgb").string()});
    ASSERT_EQ(pil.exit_code, 0) << pil.err;
    EXPECT_EQ(pil.out, "True\n");
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto im =
        testing::run_child("/usr/bin/convert", {(dir / "edge.gif").string(), (dir / "im.rgb").string()});
    ASSERT_EQ(im.exit_code, 0) << im.err;
    EXPECT_EQ(im.err, "");
    EXPECT_EQ(testing::read_file(dir / "im.rgb"), testing::read_file(dir / "edge.rgb"));
}

}  // namespace
}  // namespace zembrio
