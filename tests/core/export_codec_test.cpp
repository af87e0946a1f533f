/*
 * Pins the blob encoder down in two ways: byte by byte on tiny hand-made grids, and by round trip,
 * where pushed grids go through finish and the test reader and are compared cell by cell. A
 * recording is built in order: construct the encoder, hand it layers and a message if wanted, push
 * the frames as they play, then move the encoder into finish with a font. Order matters because a
 * row may be coded against the previous frame or the row above it, and palette indices follow
 * first use. A frame of the wrong shape is refused at push, while a value too large for its field
 * is refused at finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/export/codec.hpp"
#include "core/font.hpp"
#include "core/layer.hpp"
#include "core/util/work_pool.hpp"
#include "tests/core/blob_reader.hpp"

namespace zembrio {
namespace {

using testing::read_blob;
using testing::ReadBlob;

// The cell size matches the 2 × 3 given to the encoders, since finish takes the glyph masks for
// that cell from this font.
Font font_2x3() {
    auto font = Font::create(2, 3);
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

// Glyph and colour sit in parallel row-major arrays, so one index serves both: row 1, column 3 of
// an 8-column grid is 11. The column must stay below cols, or the write lands in the next row.
void put(Grid& g, std::uint64_t r, std::uint64_t c, char32_t ch, Rgb color) {
    g.chars[r * g.cols + c] = ch;
    g.colors[r * g.cols + c] = color;
}

// Every cell of the decoded frame names the pushed cell's (glyph, colour); spaces are 0.
void expect_frame_equals(const ReadBlob& blob, std::size_t f, const Grid& grid) {
    const auto& cells = blob.frames.at(f).cells;
    ASSERT_EQ(cells.size(), grid.chars.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // A space is checked by index alone: its colour in the grid is not kept by the blob, so
        // comparing it would fail on grids whose blanks carry a colour.
        if (grid.chars[k] == U' ') {
            ASSERT_EQ(cells[k], 0) << "frame " << f << " cell " << k;
            continue;
        }
        // This has to come before the lookup, because operator[] on the palette does no range
        // check of its own.
        ASSERT_LT(cells[k], blob.palette.size());
        const auto& e = blob.palette[cells[k]];
        ASSERT_EQ(e.glyph, grid.chars[k]) << "frame " << f << " cell " << k;
        ASSERT_EQ((Rgb{e.r, e.g, e.b}), grid.colors[k]) << "frame " << f << " cell " << k;
    }
}

// The reader finds where the first frame starts, and the rest of the blob up to its end is frame
// data. Tests can then spell out frame bytes without repeating the head, palette or glyph records.
std::vector<std::uint8_t> frame_bytes(const std::vector<std::uint8_t>& blob) {
    const ReadBlob read = read_blob(blob);
    return {blob.begin() + static_cast<std::ptrdiff_t>(read.frames_at), blob.end()};
}

TEST(BlobVarint, LebAndZigZag) {
    struct Case {
        std::int32_t v;
        std::vector<std::uint8_t> bytes;
    };
    // Zigzag turns v into 2v, or -2v - 1 when negative, so small shifts either way stay short. 150
    // becomes 300: the low seven bits are 44, plus the continuation bit 0xAC, then 2. The minimum
    // becomes 4294967295, which fills four groups of seven bits and leaves four bits, 0x0F.
    const std::vector<Case> cases = {
        {0, {0}},
        {-1, {1}},
        {1, {2}},
        {-2, {3}},
        {150, {0xAC, 0x02}},
        {std::numeric_limits<std::int32_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        codec::put_zvarint(out, c.v);
        EXPECT_EQ(out, c.bytes) << c.v;
    }
    std::vector<std::uint8_t> out;
    // The plain varint has no zigzag step, so 300 gives the bytes that 150 gave above.
    codec::put_varint(out, 300);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAC, 0x02}));
}

TEST(BlobRuns, RunsTakeFollowingCellsOfTheSameIndex) {
    const std::vector<std::uint16_t> row = {1, 1, 2, 0, 0, 0};
    const std::vector<std::uint16_t> blank(6, 0);
    // A Run is start column, length, index. The start is absolute here (the second run starts at
    // 2), whereas the frame bytes store the gap since the last run.
    EXPECT_EQ(codec::runs_against(row, blank), (std::vector<codec::Run>{{0, 2, 1}, {2, 1, 2}}));
    // A run goes on over cells that equal their base, as long as the index stays.
    const std::vector<std::uint16_t> base = {0, 1, 1, 1, 0, 0};
    // Only column 0 differs at first, but columns 1 to 3 hold the same index and join its run,
    // giving one run of four. Column 4 equals its base and carries another index, so it ends the
    // run.
    const std::vector<std::uint16_t> row2 = {1, 1, 1, 1, 0, 3};
    EXPECT_EQ(codec::runs_against(row2, base), (std::vector<codec::Run>{{0, 4, 1}, {5, 1, 3}}));
    // Shifted: cell c reads base c + s, and 0 beyond the row.
    const std::vector<std::uint16_t> moved = {0, 0, 5, 6, 7, 0};
    const std::vector<std::uint16_t> before = {5, 6, 7, 0, 0, 0};
    // With shift -2, cell 2 reads base cell 0 (5) and cell 4 reads base cell 2 (7). Cells 0 and 1
    // read before the row's start, which counts as 0, so nothing differs.
    EXPECT_TRUE(codec::runs_against_shifted(moved, before, -2).empty());
    // Blanking cells costs a run too: columns 0 and 1 turn from 5 and 6 into 0 and count as the
    // first of the four.
    EXPECT_EQ(codec::count_runs(moved, before, 0), 4u);  // 0 0 | 5 | 6 | 7
}

// The first frame of a blank 960 × 360 recording: offset, sky byte (and sky), layer offsets,
// then one mode-4 byte per row.
TEST(BlobEncoder, BlankFirstFrameIsOneModeFourPerRow) {
    Font font = font_2x3();
    const Grid blank(960, 360, 2, 3);
    {
        // The arguments are columns, rows, cell width, cell height, ground row and frame rate.
        BlobEncoder enc(960, 360, 2, 3, 300, 12);
        ASSERT_TRUE(enc.push_frame(blank, std::nullopt, 0, {}));
        // finish is called on an rvalue and ends the recording, so each block builds an encoder of
        // its own.
        auto blob = std::move(enc).finish(font);
        ASSERT_TRUE(blob) << blob.error().to_string();
        // Offset 0 is zigzag 0, and sky byte 1 says that no sky colours follow. The blank rows
        // equal the blank picture that precedes the first frame, so each costs one byte.
        std::vector<std::uint8_t> expected = {0, 1};
        expected.insert(expected.end(), 360, 4);
        EXPECT_EQ(frame_bytes(*blob), expected);
    }
    {
        BlobEncoder enc(960, 360, 2, 3, 300, 12);
        const std::vector<Rgb> sky(360, Rgb{1, 2, 3});
        ASSERT_TRUE(enc.push_frame(blank, std::span<const Rgb>(sky), -1, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_TRUE(blob);
        // Offset -1 is zigzag 1. Sky byte 0 announces colours, here 360 × 3 raw bytes, which stand
        // before the row data.
        std::vector<std::uint8_t> expected = {1, 0};
        for (int i = 0; i < 360; ++i) expected.insert(expected.end(), {1, 2, 3});
        expected.insert(expected.end(), 360, 4);
        EXPECT_EQ(frame_bytes(*blob), expected);
        EXPECT_TRUE(read_blob(*blob).has_sky);
    }
}

// Row choices: the row above, a shift of the previous row, and the tie-breaks.
TEST(BlobEncoder, RowModesFollowTheFewestRuns) {
    Font font = font_2x3();
    const Rgb w = Rgb::white();
    {
        // Row 1 equals row 0 but not the blank previous frame: mode 1, no runs.
        Grid g(8, 2, 2, 3);
        for (int c = 0; c < 4; ++c) {
            put(g, 0, c, 'A', w);
            put(g, 1, c, 'A', w);
        }
        BlobEncoder enc(8, 2, 2, 3, 2, 12);
        ASSERT_TRUE(enc.push_frame(g, std::nullopt, 0, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_TRUE(blob);
        // offset, sky, row 0: mode 0 with one run (gap 0, length 4, index 1), row 1: mode 1, 0 runs.
        EXPECT_EQ(frame_bytes(*blob), (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 4, 1, 1, 0}));
    }
    {
        // The previous row moved three cells right: mode 2, shift -3 (zvarint 5), no runs.
        Grid a(10, 1, 2, 3), b(10, 1, 2, 3);
        const std::u32string letters = U"ABCDE";
        for (int c = 0; c < 5; ++c) {
            put(a, 0, c, letters[c], w);
            // The shift tells where a cell reads from, not where it went: cell 3 of b reads cell 0
            // of a, so the shift is -3 and its zigzag value 2 × 3 - 1 = 5.
            put(b, 0, c + 3, letters[c], w);
        }
        BlobEncoder enc(10, 1, 2, 3, 1, 12);
        ASSERT_TRUE(enc.push_frame(a, std::nullopt, 0, {}));
        ASSERT_TRUE(enc.push_frame(b, std::nullopt, 0, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_TRUE(blob);
        const ReadBlob read = read_blob(*blob);
        const auto bytes = frame_bytes(*blob);
        // Five bytes are the whole second frame: offset, sky byte, mode, shift and a run count of
        // zero.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 5, bytes.end()),
                  (std::vector<std::uint8_t>{0, 1, 2, 5, 0}));
        expect_frame_equals(read, 1, b);
    }
    {
        // Mode 0 and mode 1 tie at one run each: mode 0 is written.
        Grid a(8, 2, 2, 3), b(8, 2, 2, 3);
        put(a, 0, 0, 'A', w);
        put(b, 0, 0, 'A', w);
        // Row 1 was blank in the previous frame and has an A above it in this one. B differs from
        // both in column 0 alone, so either prediction needs one run.
        put(b, 1, 0, 'B', w);
        BlobEncoder enc(8, 2, 2, 3, 2, 12);
        ASSERT_TRUE(enc.push_frame(a, std::nullopt, 0, {}));
        ASSERT_TRUE(enc.push_frame(b, std::nullopt, 0, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_TRUE(blob);
        const auto bytes = frame_bytes(*blob);
        // Frame 1: offset, sky, row 0 mode 4, row 1 mode 0 with one run of B (index 2).
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 8, bytes.end()),
                  (std::vector<std::uint8_t>{0, 1, 4, 0, 1, 0, 1, 2}));
    }
}

TEST(BlobEncoder, FullPaletteFallsBackToTheNearestEntry) {
    BlobEncoder enc(4, 1, 2, 3, 1, 12);
    for (int i = 0; i < 255; ++i) {
        // Index 0 is kept for blank cells, so the first new pair gets 1 and 255 pairs fill the 256
        // entries. From then on intern can only reuse entries.
        EXPECT_EQ(enc.intern('o', Rgb{static_cast<std::uint8_t>(i), 0, 0}), i + 1);
    }
    ASSERT_EQ(enc.palette().size(), 256u);
    // Another 'o' takes the nearest 'o'; on equal distance the earlier entry.
    EXPECT_EQ(enc.intern('o', Rgb{10, 0, 2}), 11);
    // 'o' in even reds, then 'p' in every red: a tie between two 'o' entries goes to the
    // earlier one, even where a 'p' matches exactly.
    enc = BlobEncoder(4, 1, 2, 3, 1, 12);
    // Even red 2i gets index i + 1, which is 1 to 128; the p entries then take 129 to 255 and fill
    // the palette.
    for (int i = 0; i < 128; ++i) enc.intern('o', Rgb{static_cast<std::uint8_t>(2 * i), 0, 0});
    for (int i = 0; i < 127; ++i) enc.intern('p', Rgb{static_cast<std::uint8_t>(i), 0, 0});
    ASSERT_EQ(enc.palette().size(), 256u);
    // Red 3 lies midway between red 2 (index 2) and red 4 (index 3). The p of red 3 at index 132
    // is passed over, because a right glyph counts before a right colour.
    EXPECT_EQ(enc.intern('o', Rgb{3, 0, 0}), 2);
    // A glyph without an entry takes the nearest entry of any glyph.
    EXPECT_EQ(enc.intern('z', Rgb{100, 0, 0}), 51);
    EXPECT_EQ(enc.palette().size(), 256u);
}

TEST(BlobEncoder, LayersBandAndRates) {
    Font font = font_2x3();
    std::vector<BackdropLayer> layers(6);
    // The record keeps rates in thousandths from 0 to 1000: 0.1 becomes 100, 2.0 is capped at
    // 1000, and both -1 and NaN become 0.
    const float rates[6] = {0.1f, 0.25f, 0.4f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0; i < 6; ++i) {
        layers[i].tile = Sprite::blank(3, 2);
        // In a tile three cells wide, cell 4 is the middle of the second row. The # takes palette
        // index 1, which gives the cell list 0 0 0 0 1 0.
        layers[i].tile.chars[4] = '#';
        layers[i].tile.colors[4] = Rgb{9, 8, 7};
        layers[i].rate = rates[i];
    }
    std::vector<BackdropBand> bands;
    // A band points at its layer, so the layers vector must neither be resized nor go away while
    // the bands are in use.
    for (std::size_t i = 0; i < 6; ++i) bands.push_back(BackdropBand{&layers[i], 10 + i, 2, rates[i]});

    Grid hud(16, 5, 2, 3);
    // The band is cut down to the box around the ink. Rows 1 to 3 and columns 3 to 5 make it 3 ×
    // 3, and the message's top row 4 moves its first row to 5. The X takes index 2 and sits in two
    // opposite corners, cells 0 and 8.
    put(hud, 1, 3, 'X', Rgb{200, 0, 0});
    put(hud, 3, 5, 'X', Rgb{200, 0, 0});

    BlobEncoder enc(16, 20, 2, 3, 18, 12);
    enc.set_layers(bands);
    enc.set_message(hud, 4);
    // One offset per layer, in the layers' order; negative ones must survive the round trip.
    const std::vector<std::int32_t> offsets = {-1, -2, -3, 0, 5, 7};
    ASSERT_TRUE(enc.push_frame(Grid(16, 20, 2, 3), std::nullopt, 1, offsets));
    auto blob = std::move(enc).finish(font);
    ASSERT_TRUE(blob) << blob.error().to_string();
    const ReadBlob read = read_blob(*blob);
    ASSERT_EQ(read.layers.size(), 6u);
    const std::uint16_t expected_rates[6] = {100, 250, 400, 1000, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(read.layers[i].rate, expected_rates[i]);
        EXPECT_EQ(read.layers[i].cols, 3);
        EXPECT_EQ(read.layers[i].rows, 2);
        EXPECT_EQ(read.layers[i].top, 10 + i);
        EXPECT_EQ(read.layers[i].drawn, 2);
        EXPECT_EQ(read.layers[i].cells, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0}));
    }
    EXPECT_EQ(read.frames[0].layer_offsets, offsets);
    EXPECT_EQ(read.frames[0].parade_offset, 1);
    ASSERT_TRUE(read.band);
    EXPECT_EQ(read.band->row, 5);
    EXPECT_EQ(read.band->col, 3);
    EXPECT_EQ(read.band->width, 3);
    EXPECT_EQ(read.band->height, 3);
    EXPECT_EQ(read.band->cells, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 2}));
    // One glyph record per non-blank entry, with the font's mask for a 2 × 3 cell.
    ASSERT_EQ(read.glyphs.size(), 2u);
    EXPECT_EQ(read.glyphs.at('#').width, 2);
    EXPECT_EQ(read.glyphs.at('#').height, 3);
    // One coverage value per pixel of the glyph, 2 × 3 = 6.
    EXPECT_EQ(read.glyphs.at('#').coverage.size(), 6u);

    // A message grid without ink leaves no band.
    BlobEncoder quiet(16, 20, 2, 3, 18, 12);
    quiet.set_message(Grid(16, 5, 2, 3), 4);
    ASSERT_TRUE(quiet.push_frame(Grid(16, 20, 2, 3), std::nullopt, 0, {}));
    auto plain = std::move(quiet).finish(font);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(read_blob(*plain).band);
    EXPECT_EQ((*plain)[26], 0);  // the message flag right after the thirteen head fields
}

// Counting rows ahead on a pool changes no byte: a pool taken on and dropped mid-recording,
// a refusal while frames are being counted, scrolling rows and a sky that changes.
TEST(BlobEncoder, PoolCountedRowsGiveTheSameBlob) {
    Font font = font_2x3();
    constexpr std::uint64_t COLS = 40;
    constexpr std::uint64_t ROWS = 12;
    // A fixed seed repeats the same grids on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::vector<Grid> grids;
    Grid g(COLS, ROWS, 2, 3);
    for (int f = 0; f < 10; ++f) {
        for (std::uint64_t r = 0; r < ROWS; ++r) {
            // Rows scroll by a varying shift, with a few new cells each frame.
            std::rotate(g.chars.begin() + r * COLS, g.chars.begin() + r * COLS + (r + f) % 5,
                        g.chars.begin() + (r + 1) * COLS);
            for (int k = 0; k < 3; ++k)
                put(
                    g, r, rng() % COLS, U"#@*" [rng() % 3], Rgb { std::uint8_t(rng() % 4 * 60), 90, 40 });
        }
        // Each grid is stored as a copy, so g goes on as the start of the next frame and the three
        // recordings below replay the same ten grids.
        grids.push_back(g);
    }
    // Integer division holds the sky for three frames: red is 0 for frames 0 to 2, then 20, 40,
    // and 60 for frame 9. Both kept and changed skies occur.
    auto sky_of = [](int f) { return std::vector<Rgb>(ROWS, Rgb{std::uint8_t(f / 3 * 20), 10, 200}); };
    // Records the ten grids with a fresh encoder, calling the hook before each push. The hook is
    // the one thing that differs between recordings, so a difference in bytes can only come from
    // what it does.
    auto record = [&](auto&& before_frame) {
        BlobEncoder enc(COLS, ROWS, 2, 3, ROWS - 1, 12);
        for (int f = 0; f < 10; ++f) {
            before_frame(enc, f);
            // The span passed to push_frame does not own its colours, so they need a named vector
            // that lives through the call.
            const std::vector<Rgb> sky = sky_of(f);
            EXPECT_TRUE(enc.push_frame(grids[f], std::span<const Rgb>(sky), f % 2, {}));
        }
        auto blob = std::move(enc).finish(font);
        EXPECT_TRUE(blob) << blob.error().to_string();
        return blob ? *blob : std::vector<std::uint8_t>{};
    };
    const std::vector<std::uint8_t> alone = record([](BlobEncoder&, int) {});
    // A failed recording comes back empty, and two empty results would compare equal below; this
    // rules that out.
    ASSERT_GT(alone.size(), 100u);
    std::set<std::uint8_t> modes;
    for (const auto& frame : read_blob(alone).frames) modes.insert(frame.modes.begin(), frame.modes.end());
    EXPECT_TRUE(modes.contains(2) || modes.contains(3));  // shifted rows were chosen

    // Declared outside record, so the pool outlives the encoders that borrow it.
    WorkPool pool(3);
    const std::vector<std::uint8_t> pooled = record([&](BlobEncoder& enc, int f) {
        if (f == 2) enc.set_pool(&pool);
        if (f == 4) {
            // The refused frame is one column too wide. It must leave the encoder's state as it
            // was, because the proper frame 4 is pushed right after it and later rows build on
            // that frame.
            EXPECT_FALSE(enc.push_frame(Grid(COLS + 1, ROWS, 2, 3), std::nullopt, 0, {}));
        }
        if (f == 8) enc.set_pool(nullptr);
    });
    EXPECT_EQ(pooled, alone);
    // Here the pool is on from the first frame, whose rows are predicted from the blank picture,
    // and stays until finish.
    EXPECT_EQ(record([&](BlobEncoder& enc, int f) {
                  if (f == 0) enc.set_pool(&pool);
              }),
              alone);
}

TEST(BlobEncoder, Refusals) {
    Font font = font_2x3();
    const std::vector<Rgb> sky(4, Rgb{});
    {
        BlobEncoder enc(8, 4, 2, 3, 3, 12);
        auto r = enc.push_frame(Grid(9, 4, 2, 3), std::nullopt, 0, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "the blob is malformed: the frame is 9x4, the blob is 8x4");
        const std::vector<Rgb> short_sky(3, Rgb{});
        r = enc.push_frame(Grid(8, 4, 2, 3), std::span<const Rgb>(short_sky), 0, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "the sky ramp has 3 colours, the blob has 4 rows");
        ASSERT_TRUE(enc.push_frame(Grid(8, 4, 2, 3), std::span<const Rgb>(sky), 0, {}));
        // Once a frame with a sky has been taken, later frames must bring one too.
        r = enc.push_frame(Grid(8, 4, 2, 3), std::nullopt, 0, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "the sky cannot be switched off mid-recording");
        // Of the four pushes one was accepted, so refused frames are not counted.
        EXPECT_EQ(enc.frames(), 1u);
    }
    {
        BlobEncoder enc(8, 1, 2, 3, 1, 12);
        Grid g(8, 1, 2, 3);
        put(g, 0, 2, U'é', Rgb::white());
        // push_frame takes the glyph; the check on it comes in finish, when the glyph records are
        // written.
        ASSERT_TRUE(enc.push_frame(g, std::nullopt, 0, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_FALSE(blob);
        EXPECT_EQ(
            blob.error().to_string(),
            "the blob is malformed: the glyph 'é' is not ASCII and does not fit in the blob's one-byte glyph "
            "field");
    }
    // Each case puts one value over 65535 and keeps the others in range, so the message shows
    // which check fired.
    struct Narrow {
        std::uint64_t cols;
        std::uint64_t ground;
        std::uint32_t fps;
        std::uint64_t layer_top;
        const char* message;
    };
    const std::vector<Narrow> narrows = {
        {65536, 0, 12, 0, "the grid is 65536x1, over the blob's 65535 per side"},
        {8, 0, 70000, 0, "the fps 70000 is over the blob's 65535 field"},
        {8, 65536, 12, 0, "the ground row 65536 is over the blob's 65535 field"},
        {8, 0, 12, 70000, "the layer top row 70000 is over the blob's 65535 field"},
    };
    for (const Narrow& n : narrows) {
        BackdropLayer layer;
        layer.tile = Sprite::blank(2, 1);
        // Layer and band are declared before the encoder and so outlive it, which keeps the band's
        // pointer valid through finish.
        const BackdropBand band{&layer, n.layer_top, 1, 0.1f};
        BlobEncoder enc(n.cols, 1, 2, 3, n.ground, n.fps);
        enc.set_layers(std::span<const BackdropBand>(&band, 1));
        const std::int32_t offset = 0;
        // Pushing succeeds even with a value over the limit; the field widths are checked in
        // finish.
        ASSERT_TRUE(enc.push_frame(Grid(n.cols, 1, 2, 3), std::nullopt, 0,
                                   std::span<const std::int32_t>(&offset, 1)));
        auto blob = std::move(enc).finish(font);
        ASSERT_FALSE(blob) << n.message;
        EXPECT_EQ(blob.error().message, n.message);
    }
    {
        BlobEncoder enc(1, 1, 2, 3, 0, 12);
        const Grid g(1, 1, 2, 3);
        // 65536 is one more than a 16-bit count can hold. The grid is a single cell to keep so
        // many frames cheap.
        for (int i = 0; i < 65536; ++i) ASSERT_TRUE(enc.push_frame(g, std::nullopt, 0, {}));
        auto blob = std::move(enc).finish(font);
        ASSERT_FALSE(blob);
        EXPECT_EQ(blob.error().message, "65536 frames is over the blob's 65535 frame field");
    }
}

// A seeded mix of what a parade does to its rows: new random rows, rows marching by a few
// cells, copies of the row above, small edits, sky changes and moving layers. The reader
// must give back every pushed grid, sky and offset.
TEST(BlobEncoder, ReaderReproducesEveryPushedGrid) {
    Font font = font_2x3();
    const std::u32string glyphs = U"#o/\\|-_.()";
    const std::vector<Rgb> colours = {{255, 255, 255}, {250, 200, 40},  {90, 200, 90}, {200, 30, 30},
                                      {20, 20, 240},   {128, 128, 128}, {1, 2, 3},     {255, 0, 255}};
    std::mt19937 rng(20261227);
    // Gives an index from 0 to n - 1, so n must not be 0.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::uint64_t cols = 70, rows = 24;

    std::vector<BackdropLayer> layers(2);
    for (auto& l : layers) {
        l.tile = Sprite::blank(5, 3);
        for (std::size_t k = 0; k < 15; ++k) {
            if (pick(2) == 0) {
                l.tile.chars[k] = '^';
                l.tile.colors[k] = colours[pick(colours.size())];
            }
        }
    }
    // The second band shows two of its tile's three rows, so drawn height and tile height differ.
    const std::vector<BackdropBand> bands = {{&layers[0], 4, 3, 0.1f}, {&layers[1], 8, 2, 0.25f}};
    Grid hud(cols, 5, 2, 3);
    for (int c = 10; c < 30; c += 2) put(hud, 2, c, 'X', Rgb{250, 250, 0});

    BlobEncoder enc(cols, rows, 2, 3, 20, 24);
    enc.set_layers(bands);
    enc.set_message(hud, 1);

    std::vector<Grid> pushed;
    std::vector<std::vector<Rgb>> skies;
    std::vector<std::int32_t> parade;
    std::vector<std::vector<std::int32_t>> layer_offsets;
    Grid g(cols, rows, 2, 3);
    std::vector<Rgb> sky(rows, Rgb{10, 20, 30});
    for (int f = 0; f < 60; ++f) {
        // Starting from the last frame means that a row left alone below is unchanged, the case
        // that costs a single byte.
        Grid next = g;
        for (std::uint64_t r = 0; r < rows; ++r) {
            // Of ten values, 0 redraws the row, 1 to 3 march it, 4 copies, 5 edits, and 6 to 9
            // leave it alone. A 4 on row 0 also changes nothing, as there is no row above.
            const std::size_t op = pick(10);
            auto cell = [&](std::uint64_t c) -> std::pair<char32_t, Rgb> {
                return {next.chars[r * cols + c], next.colors[r * cols + c]};
            };
            if (op == 0) {  // a fresh random row
                for (std::uint64_t c = 0; c < cols; ++c) {
                    if (pick(3) == 0)
                        put(next, r, c, glyphs[pick(glyphs.size())], colours[pick(colours.size())]);
                    else
                        put(next, r, c, U' ', Rgb::white());
                }
            } else if (op <= 3) {  // marching by up to ten cells either way
                const int s = static_cast<int>(pick(21)) - 10;
                // The march writes to a second grid: in place with s = 3, cell 3 would be
                // overwritten before cell 6 had read it.
                Grid moved = next;
                for (std::uint64_t c = 0; c < cols; ++c) {
                    // Signed arithmetic is needed here: c = 2 with s = 5 gives -3, which is off
                    // the row and becomes a space, where an unsigned result would wrap to a huge
                    // column.
                    const std::int64_t from = static_cast<std::int64_t>(c) - s;
                    if (from >= 0 && from < static_cast<std::int64_t>(cols)) {
                        const auto [ch, col] = cell(static_cast<std::uint64_t>(from));
                        put(moved, r, c, ch, col);
                    } else {
                        put(moved, r, c, U' ', Rgb::white());
                    }
                }
                next = moved;
            } else if (op == 4 && r > 0) {  // a copy of the row above
                for (std::uint64_t c = 0; c < cols; ++c) {
                    // The row above has already had its own change in this frame, so the copy
                    // matches the current row above and not last frame's.
                    put(next, r, c, next.chars[(r - 1) * cols + c], next.colors[(r - 1) * cols + c]);
                }
            } else if (op == 5) {  // a few edits
                for (int k = 0; k < 3; ++k)
                    put(next, r, pick(cols), glyphs[pick(glyphs.size())], colours[pick(colours.size())]);
            }
        }
        // About one frame in five gets a new colour in one sky row; the others repeat the sky and
        // let the encoder leave it out.
        if (pick(5) == 0) sky[pick(rows)] = colours[pick(colours.size())];
        // The first offset jumps about between -20 and 19, and the second falls steadily to -59,
        // so both signs are covered.
        const std::vector<std::int32_t> offs = {static_cast<std::int32_t>(pick(40)) - 20,
                                                -static_cast<std::int32_t>(f)};
        const std::int32_t po = static_cast<std::int32_t>(pick(2));
        ASSERT_TRUE(enc.push_frame(next, std::span<const Rgb>(sky), po, offs));
        pushed.push_back(next);
        skies.push_back(sky);
        parade.push_back(po);
        layer_offsets.push_back(offs);
        g = next;
    }
    auto blob = std::move(enc).finish(font);
    ASSERT_TRUE(blob) << blob.error().to_string();
    const ReadBlob read = read_blob(*blob);
    EXPECT_EQ(read.cols, cols);
    EXPECT_EQ(read.rows, rows);
    EXPECT_EQ(read.fps, 24);
    EXPECT_EQ(read.ground, 20);
    ASSERT_EQ(read.frames.size(), pushed.size());
    std::size_t shifted_rows = 0, above_rows = 0, skies_sent = 0;
    for (std::size_t f = 0; f < pushed.size(); ++f) {
        expect_frame_equals(read, f, pushed[f]);
        // The reader gives a sky for each frame, carrying the last one forward where none was
        // sent.
        ASSERT_TRUE(read.frames[f].sky);
        std::vector<std::uint8_t> expected_sky;
        for (const Rgb& c : skies[f]) expected_sky.insert(expected_sky.end(), {c.r, c.g, c.b});
        EXPECT_EQ(*read.frames[f].sky, expected_sky) << f;
        EXPECT_EQ(read.frames[f].parade_offset, parade[f]);
        EXPECT_EQ(read.frames[f].layer_offsets, layer_offsets[f]);
        // Mode 3 adds to both counts, since it combines a shift with the row above.
        for (std::uint8_t m : read.frames[f].modes) {
            shifted_rows += m == 2 || m == 3;
            above_rows += m == 1 || m == 3;
        }
        skies_sent += read.frames[f].sky_sent;
    }
    // The mix really took every path.
    EXPECT_GT(shifted_rows, 0u);
    EXPECT_GT(above_rows, 0u);
    // More than one sky means that a change was sent after the first frame; fewer than the frames
    // means that repeats were left out.
    EXPECT_GT(skies_sent, 1u);
    EXPECT_LT(skies_sent, pushed.size());
}

}  // namespace
}  // namespace zembrio
