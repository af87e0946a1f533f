#include "core/blit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace zembrio {
namespace {

Font make_font(std::uint32_t w, std::uint32_t h) {
    auto font = Font::create(w, h);
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixel(const Pixmap& p, std::int64_t x, std::int64_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return {p.data[at], p.data[at + 1], p.data[at + 2], p.data[at + 3]};
}

void put(Grid& g, std::uint64_t col, std::uint64_t row, char32_t c, Rgb color) {
    g.chars[row * g.cols + col] = c;
    g.colors[row * g.cols + col] = color;
}

void fill(Pixmap& p, Pixel value) {
    for (std::size_t i = 0; i < p.data.size(); i += 4)
        std::copy(value.begin(), value.end(), p.data.begin() + i);
}

TEST(Pixmap, NewIsZeroed) {
    const Pixmap p(3, 2);
    EXPECT_EQ(p.width, 3u);
    EXPECT_EQ(p.height, 2u);
    ASSERT_EQ(p.data.size(), 24u);
    EXPECT_TRUE(std::all_of(p.data.begin(), p.data.end(), [](auto b) { return b == 0; }));
}

TEST(Blit, BlendRoundsAsTheIntegerFormula) {
    struct Case {
        unsigned a, color, old, want;
    };
    const Case cases[] = {
        {128, 255, 0, 128}, {128, 0, 255, 127}, {100, 200, 50, 109},
        {255, 17, 200, 17}, {1, 255, 0, 1},     {254, 0, 255, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blit::blend(c.a, c.color, c.old), c.want) << c.a << " " << c.color << " " << c.old;
    }
}

// Every glyph pixel of a cell, drawn over a grey background: full strength below 7 x 7
// pixels (both sides), blended by coverage otherwise.
TEST(Blit, SmallCellsPaintAtFullStrength) {
    struct Case {
        std::uint32_t w, h;
        bool full;
    };
    const Case cases[] = {{6, 6, true}, {2, 3, true}, {7, 6, false}, {6, 7, false}, {8, 16, false}};
    const Rgb color{200, 40, 90};
    const Pixel grey{60, 60, 60, 17};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Font font = make_font(c.w, c.h);
        Grid grid(1, 1, c.w, c.h);
        put(grid, 0, 0, U'@', color);
        Pixmap pm(c.w, c.h);
        fill(pm, grey);
        blit::blit_grid_rows(grid, font, pm, 0, 0, 0, 1, {});
        const GlyphRef glyph = font.art_glyph(U'@');
        ASSERT_NE(glyph, nullptr);
        bool saw_partial = false;
        for (std::uint32_t y = 0; y < c.h; ++y) {
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const unsigned cov = glyph->coverage[y * c.w + x];
                const Pixel got = pixel(pm, x, y);
                if (cov == 0) {
                    EXPECT_EQ(got, grey);
                    continue;
                }
                saw_partial = saw_partial || cov < 255;
                const unsigned a = c.full ? 255 : cov;
                const Pixel want{blit::blend(a, color.r, 60), blit::blend(a, color.g, 60),
                                 blit::blend(a, color.b, 60), 255};
                EXPECT_EQ(got, want) << x << "," << y << " coverage " << cov;
            }
        }
        EXPECT_TRUE(saw_partial);  // the case really tells the two rules apart
    }
}

// Whole frames of mixed cells against the rule written out pixel by pixel, at cell sizes on
// both sides of the small-cell limit, clipped on every side: the pixmap is a pixel short of
// the grid each way and the grid is moved left, right and up. The background differs from
// pixel to pixel, so a pixel written where the glyph has no ink shows.
TEST(Blit, CellsAtEverySizeAndClipFollowTheRule) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 3}, {3, 4}, {4, 6},
                                                             {5, 5}, {6, 6}, {7, 6}, {8, 16}};
    const std::pair<std::int32_t, std::int64_t> offsets[] = {{0, 0}, {-3, 0}, {5, 1}, {-1, -1}};
    // Repeats, neighbours, a letter and a digit on the text row, a character beyond ASCII and
    // one the font lacks (drawn as '?').
    const std::u32string rows[] = {U"##@@ .A", U"x\u00e9\u00e9M ~9", U"\u4e00.#_'|Z"};
    const std::uint64_t text_row = 1;
    for (const auto& [w, h] : sizes) {
        Font font = make_font(w, h);
        Grid grid(7, 3, w, h);
        for (std::uint64_t r = 0; r < 3; ++r) {
            for (std::uint64_t c = 0; c < 7; ++c) {
                put(grid, c, r, rows[r][c],
                    Rgb{static_cast<std::uint8_t>(30 * c + 7), static_cast<std::uint8_t>(200 - 50 * r), 90});
            }
        }
        for (const auto& [x, y] : offsets) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << x << "," << y);
            Pixmap pm(7 * w - 1, 3 * h - 1);
            for (std::size_t i = 0; i < pm.data.size(); ++i)
                pm.data[i] = static_cast<std::uint8_t>(i * 37 + 11);
            Pixmap want = pm;
            const std::uint64_t text[] = {text_row};
            blit::blit_grid_rows(grid, font, pm, x, y, 0, 3, text);

            const bool full = w < 7 && h < 7;
            for (std::uint64_t r = 0; r < 3; ++r) {
                for (std::uint64_t c = 0; c < 7; ++c) {
                    const char32_t ch = rows[r][c];
                    if (ch == U' ') continue;
                    const bool alnum = (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'Z') ||
                                       (ch >= U'a' && ch <= U'z');
                    const GlyphRef g = r == text_row && alnum ? font.text_glyph(ch) : font.art_glyph(ch);
                    if (!g) continue;
                    const Rgb color = grid.colors[r * 7 + c];
                    for (std::int64_t j = 0; j < h; ++j) {
                        for (std::int64_t i = 0; i < w; ++i) {
                            const unsigned cov = g->coverage[j * w + i];
                            const std::int64_t px = x + static_cast<std::int64_t>(c) * w + i;
                            const std::int64_t py = (y + static_cast<std::int64_t>(r)) * h + j;
                            if (cov == 0 || px < 0 || py < 0 || px >= want.width || py >= want.height)
                                continue;
                            std::uint8_t* p = want.data.data() + (py * want.width + px) * 4;
                            const unsigned a = full ? 255 : cov;
                            p[0] = blit::blend(a, color.r, p[0]);
                            p[1] = blit::blend(a, color.g, p[1]);
                            p[2] = blit::blend(a, color.b, p[2]);
                            p[3] = 255;
                        }
                    }
                }
            }
            for (std::int64_t py = 0; py < pm.height; ++py) {
                for (std::int64_t px = 0; px < pm.width; ++px) {
                    ASSERT_EQ(pixel(pm, px, py), pixel(want, px, py)) << "pixel " << px << "," << py;
                }
            }
        }
    }
}

TEST(Blit, TextRowsUseTextGlyphsForLettersAndDigitsOnly) {
    Font font = make_font(8, 16);
    Grid grid(3, 2, 8, 16);
    put(grid, 0, 0, U'g', Rgb{255, 255, 255});
    put(grid, 1, 0, U'#', Rgb{255, 255, 255});
    put(grid, 0, 1, U'g', Rgb{255, 255, 255});
    Pixmap pm(24, 32);
    const std::uint64_t text_rows[] = {0};
    blit::blit_grid_rows(grid, font, pm, 0, 0, 0, 2, text_rows);
    auto drawn = [&](std::int64_t x0, std::int64_t y0, const GlyphBitmap& g) {
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                if (pixel(pm, x0 + x, y0 + y)[0] != g.coverage[y * 8 + x]) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(drawn(0, 0, *font.text_glyph(U'g')));
    EXPECT_TRUE(drawn(8, 0, *font.art_glyph(U'#')));   // not a letter or digit
    EXPECT_TRUE(drawn(0, 16, *font.art_glyph(U'g')));  // not a text row
    EXPECT_FALSE(drawn(0, 0, *font.art_glyph(U'g')));
}

TEST(Blit, StatsCountBlankRowsAndCellsThatAreNotDrawn) {
    Font font = make_font(2, 3);
    Grid grid(4, 5, 2, 3);
    put(grid, 0, 1, U'#', Rgb{});
    put(grid, 3, 1, U'#', Rgb{});
    put(grid, 2, 3, U'x', Rgb{});
    Pixmap pm(8, 15);
    // Rows 1..4 of the grid; drawn 100 rows below the pixmap, so nothing lands on it.
    const BlitStats off = blit::blit_grid_rows(grid, font, pm, 0, 100, 1, 5, {});
    EXPECT_EQ(off, (BlitStats{4, 2, 3}));
    EXPECT_TRUE(std::all_of(pm.data.begin(), pm.data.end(), [](auto b) { return b == 0; }));
    // Far to the left, and an end beyond the grid: the range still counts as asked.
    EXPECT_EQ(blit::blit_grid_rows(grid, font, pm, -1000, 0, 0, 9, {}), (BlitStats{9, 2, 3}));
    EXPECT_EQ(blit::blit_grid_rows(grid, font, pm, 0, 0, 4, 2, {}), (BlitStats{0, 0, 0}));
    EXPECT_EQ(blit::blit_grid_rows(grid, font, pm, 0, std::numeric_limits<std::int64_t>::min(), 0, 5, {}),
              (BlitStats{5, 2, 3}));
}

// Both searches, 32 and 16 cells at a time, against the columns worked out by hand: inked
// cells at the edges of every block, characters that are a space only in their low byte or
// in none, and ranges that start and end inside a block.
TEST(Blit, InkedCellSearchListsEveryNonSpaceColumnInOrder) {
    struct Case {
        std::size_t cells, begin, end;
        std::vector<std::size_t> inked;  // cell positions, all else a space
        std::vector<std::uint32_t> want;
    };
    std::vector<std::size_t> all(40);
    std::iota(all.begin(), all.end(), std::size_t{0});
    const std::vector<Case> cases = {
        {100, 0, 100, {}, {}},
        {100, 0, 0, {5}, {}},
        {100, 0, 100, {0, 15, 16, 31, 32, 63, 64, 99}, {0, 15, 16, 31, 32, 63, 64, 99}},
        {100, 5, 90, {4, 5, 36, 37, 89, 90}, {0, 31, 32, 84}},
        {7, 0, 7, {0, 6}, {0, 6}},
        {40, 0, 40, all, std::vector<std::uint32_t>(all.begin(), all.end())},
    };
    for (const Case& c : cases) {
        for (const bool wide : {false, true}) {
            std::vector<char32_t> chars(c.cells, U' ');
            for (const std::size_t at : c.inked) chars[at] = U'.';
            const std::vector<Rgb> colors(c.cells);
            std::vector<std::uint32_t> out(c.cells);
            const std::size_t n =
                blit::detail::collect_inked(chars.data(), colors.data(), c.begin, c.end, out.data(), wide);
            out.resize(n);
            EXPECT_EQ(out, c.want) << c.cells << " cells from " << c.begin << " to " << c.end << " wide " << wide;
        }
    }
    // U+10020 and U+2020 share a space's low byte or bits; NUL shares none of them.
    std::vector<char32_t> chars(64, U' ');
    chars[3] = U'\U00010020';
    chars[33] = U'\u2020';
    chars[47] = U'\0';
    for (const bool wide : {false, true}) {
        const std::vector<Rgb> colors(64);
        std::vector<std::uint32_t> out(64);
        out.resize(blit::detail::collect_inked(chars.data(), colors.data(), 0, 64, out.data(), wide));
        EXPECT_EQ(out, (std::vector<std::uint32_t>{3, 33, 47})) << "wide " << wide;
    }
}

TEST(Blit, NegativeLayerOffsetLosesTheLeftmostPixelColumns) {
    Font font = make_font(2, 3);
    Grid grid(6, 2, 2, 3);
    for (std::uint64_t c = 0; c < 6; ++c)
        put(
            grid, c, c % 2, U"#@$%&M" [c], Rgb { static_cast<std::uint8_t>(40 * c), 200, 9 });
    Pixmap at0(12, 6);
    Pixmap at5(12, 6);
    const BlitLayer layer0{&grid, 0, 2, 0};
    const BlitLayer layer5{&grid, 0, 2, -5};
    blit::blit_frame(at0, font, Grid(6, 2, 2, 3), 0, 0, std::nullopt, std::span(&layer0, 1), std::nullopt);
    blit::blit_frame(at5, font, Grid(6, 2, 2, 3), 0, 0, std::nullopt, std::span(&layer5, 1), std::nullopt);
    for (std::int64_t y = 0; y < 6; ++y) {
        for (std::int64_t x = 0; x < 12; ++x) {
            const Pixel want = x + 5 < 12 ? pixel(at0, x + 5, y) : Pixel{0, 0, 0, 255};
            EXPECT_EQ(pixel(at5, x, y), want) << x << "," << y;
        }
    }
}

TEST(BlitFrame, SkyBandsShorterAndLongerThanTheFrame) {
    Font font = make_font(2, 3);
    const Grid parade(2, 4, 2, 3);  // 4 rows of 3 pixels
    const std::vector<Rgb> short_sky = {{10, 20, 30}, {40, 50, 60}};
    std::vector<Rgb> long_sky;
    for (int k = 0; k < 9; ++k) long_sky.push_back(Rgb{static_cast<std::uint8_t>(k), 1, 2});
    Pixmap pm(4, 11);  // not a whole number of bands
    blit::blit_frame(pm, font, parade, 0, 4, std::span<const Rgb>(short_sky), {}, std::nullopt);
    for (std::int64_t y = 0; y < 11; ++y) {
        const Pixel want = y < 3   ? Pixel{10, 20, 30, 255}
                           : y < 6 ? Pixel{40, 50, 60, 255}
                                   : Pixel{0, 0, 0, 255};
        for (std::int64_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(pm, x, y), want) << x << "," << y;
    }
    blit::blit_frame(pm, font, parade, 0, 4, std::span<const Rgb>(long_sky), {}, std::nullopt);
    for (std::int64_t y = 0; y < 11; ++y)
        EXPECT_EQ(pixel(pm, 3, y), (Pixel{static_cast<std::uint8_t>(y / 3), 1, 2, 255}));
    // No sky: black and opaque.
    blit::blit_frame(pm, font, parade, 0, 4, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(pixel(pm, 2, 10), (Pixel{0, 0, 0, 255}));
}

// Which parade rows move with the sub-cell shift: those above the grass and above the
// bottom 13 rows.
TEST(BlitFrame, ShiftMovesOnlyTheRowsAboveTheGrassAndTheBottomRows) {
    struct Case {
        std::uint64_t rows, grass;
        std::uint64_t shifted;  // rows 0 .. shifted-1 move
    };
    const Case cases[] = {{12, 9, 0}, {360, 288, 288}, {20, 16, 7}, {30, 0, 0}, {30, 500, 17}};
    Font font = make_font(2, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, grass " << c.grass);
        Grid parade(3, c.rows, 2, 3);
        for (std::uint64_t r = 0; r < c.rows; ++r) put(parade, 0, r, U'#', Rgb{255, 255, 255});
        Pixmap plain(6, static_cast<std::uint32_t>(c.rows * 3));
        Pixmap moved(6, static_cast<std::uint32_t>(c.rows * 3));
        blit::blit_frame(plain, font, parade, 0, c.grass, std::nullopt, {}, std::nullopt);
        blit::blit_frame(moved, font, parade, 1, c.grass, std::nullopt, {}, std::nullopt);
        for (std::uint64_t r = 0; r < c.rows; ++r) {
            const bool shifts = r < c.shifted;
            for (std::int64_t y = static_cast<std::int64_t>(r * 3); y < static_cast<std::int64_t>(r * 3 + 3);
                 ++y) {
                for (std::int64_t x = 0; x < 6; ++x) {
                    const Pixel want =
                        shifts ? (x >= 1 ? pixel(plain, x - 1, y) : Pixel{0, 0, 0, 255}) : pixel(plain, x, y);
                    ASSERT_EQ(pixel(moved, x, y), want) << "row " << r << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(BlitFrame, OverlayCoversLayersAndParadeAlike) {
    Font font = make_font(2, 3);
    Grid parade(2, 3, 2, 3);
    put(parade, 0, 1, U'#', Rgb{0, 255, 0});
    Grid layer(2, 3, 2, 3);
    put(layer, 1, 1, U'#', Rgb{0, 0, 255});
    Grid hud(2, 1, 2, 3);
    put(hud, 0, 0, U'#', Rgb{255, 0, 0});
    put(hud, 1, 0, U'#', Rgb{255, 0, 0});
    Pixmap with(4, 9);
    Pixmap without(4, 9);
    const BlitLayer layers[] = {{&layer, 0, 3, 0}};
    const BlitStats stats =
        blit::blit_frame(with, font, parade, 0, 3, std::nullopt, layers, BlitLayer{&hud, 1, 1, 0});
    blit::blit_frame(without, font, parade, 0, 3, std::nullopt, layers, std::nullopt);
    // Under the overlay every glyph pixel of the hud is red, whatever was below.
    const GlyphRef g = font.art_glyph(U'#');
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            if (g->coverage[y * 2 + x % 2] != 0) {
                EXPECT_EQ(pixel(with, x, 3 + y), (Pixel{255, 0, 0, 255}));
            } else {
                EXPECT_EQ(pixel(with, x, 3 + y), pixel(without, x, 3 + y));
            }
        }
    }
    // The stats are summed over the layer, the two parade blits and the overlay.
    EXPECT_EQ(stats, (BlitStats{3 + 3 + 1, 1 + 1 + 1, 1 + 1 + 2}));
}

// blit_frame's pixels and stats are those of its steps one after another: the background
// (a sky band per cell row, black below), each layer, the parade rows above the grass
// shifted, the rest unshifted, then the overlay, each pass over the whole pixmap. Layers
// start above the frame, run past its foot or past their grid's rows, and the pixmap ends
// inside a cell row, at full strength and at a size that blends.
TEST(BlitFrame, IsItsPassesOneAfterAnother) {
    struct Case {
        std::uint32_t cell_w, cell_h, width, height;
    };
    for (const Case c : {Case{2, 3, 37, 50}, Case{2, 3, 40, 18}, Case{8, 16, 70, 250}}) {
        SCOPED_TRACE(testing::Message()
                     << c.cell_w << "x" << c.cell_h << " on " << c.width << "x" << c.height);
        Font font = make_font(c.cell_w, c.cell_h);
        const std::uint64_t cols = c.width / c.cell_w + 2;
        const std::uint64_t rows = c.height / c.cell_h + 2;
        std::uint32_t seed = 12345;
        const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        const auto random_grid = [&](std::uint64_t n) {
            Grid g(cols, n, c.cell_w, c.cell_h);
            const char32_t ink[] = {U'#', U'o', U'/', U'.', U'|', U'_', U'\u00e9', U'A'};
            for (std::uint64_t i = 0; i < g.chars.size(); ++i) {
                if (next() % 3 != 0) continue;
                g.chars[i] = ink[next() % 8];
                g.colors[i] = Rgb{static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()),
                                  static_cast<std::uint8_t>(next())};
            }
            return g;
        };
        const Grid parade = random_grid(rows);
        const Grid night = random_grid(rows);
        const Grid band = random_grid(3);
        const Grid hud = random_grid(2);
        const std::vector<Rgb> sky = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        const std::int64_t last_row = c.height / c.cell_h;
        const BlitLayer layers[] = {{&night, 0, rows, 0},
                                    {&band, -2, 3, -3},
                                    {&band, last_row, 5, 5},
                                    {&band, 1, 2, static_cast<std::int32_t>(c.cell_w) + 1}};
        const BlitLayer overlay{&hud, 1, 2, 0};
        const std::uint64_t grass = rows / 2;
        const std::int32_t shift = 1;

        Pixmap frame(c.width, c.height);
        const BlitStats stats =
            blit::blit_frame(frame, font, parade, shift, grass, std::span<const Rgb>(sky), layers, overlay);

        Pixmap steps(c.width, c.height);
        fill(steps, {0, 0, 0, 255});
        for (std::uint32_t y = 0; y < std::min<std::uint32_t>(c.height, 3 * c.cell_h); ++y) {
            const Rgb s = sky[y / c.cell_h];
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::size_t at = (std::size_t{y} * c.width + x) * 4;
                steps.data[at] = s.r;
                steps.data[at + 1] = s.g;
                steps.data[at + 2] = s.b;
            }
        }
        BlitStats expected;
        for (const BlitLayer& l : layers) {
            expected += blit::blit_grid_rows(*l.grid, font, steps, l.x, l.top, 0, l.rows, {});
        }
        const std::uint64_t shifted = std::min(grass, rows >= 13 ? rows - 13 : 0);
        expected += blit::blit_grid_rows(parade, font, steps, shift, 0, 0, shifted, {});
        expected += blit::blit_grid_rows(parade, font, steps, 0, 0, shifted, rows, {});
        expected += blit::blit_grid_rows(hud, font, steps, overlay.x, overlay.top, 0, overlay.rows, {});

        EXPECT_EQ(stats, expected);
        EXPECT_TRUE(frame.data == steps.data);
    }
}

// A grid exactly as wide and high as the pixmap, every cell inked, ends the colours with a
// drawn cell: the frame (its bands freshly filled) and a blit over pixels already there both
// draw it and every other cell by the glyph's ink, and read nothing past the grid.
TEST(BlitFrame, AGridThatFillsThePixmapIsDrawnToItsLastCell) {
    Font font = make_font(2, 3);
    Grid grid(4, 2, 2, 3);
    const char32_t ink[] = {U'#', U'o', U'/', U'@'};
    for (std::uint64_t i = 0; i < grid.chars.size(); ++i) {
        grid.chars[i] = ink[i % 4];
        grid.colors[i] = Rgb{static_cast<std::uint8_t>(30 * i), 200, static_cast<std::uint8_t>(255 - 20 * i)};
    }
    const std::vector<Rgb> sky = {{10, 20, 30}, {40, 50, 60}};
    Pixmap frame(8, 6);
    blit::blit_frame(frame, font, grid, 0, 2, std::span<const Rgb>(sky), {}, std::nullopt);
    Pixmap over(8, 6);
    fill(over, {7, 8, 9, 255});
    blit::blit_grid_rows(grid, font, over, 0, 0, 0, 2, {});
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::size_t cell = (y / 3) * 4 + x / 2;
            const GlyphRef g = font.art_glyph(grid.chars[cell]);
            const Rgb c = grid.colors[cell];
            const bool inked = g->coverage[(y % 3) * 2 + x % 2] != 0;
            const Rgb s = sky[y / 3];
            const Pixel glyph_pixel{c.r, c.g, c.b, 255};
            const Pixel sky_pixel{s.r, s.g, s.b, 255};
            EXPECT_EQ(pixel(frame, x, y), inked ? glyph_pixel : sky_pixel) << x << "," << y;
            EXPECT_EQ(pixel(over, x, y), inked ? glyph_pixel : (Pixel{7, 8, 9, 255})) << x << "," << y;
        }
    }
}

TEST(Blit, BackdropOffsetIsTheScrolledRemainder) {
    EXPECT_EQ(blit::backdrop_offset(0.25f, 1000.0, 160, 2), -180);
    EXPECT_EQ(blit::backdrop_offset(0.4f, 0.0, 160, 2), 0);
    EXPECT_EQ(blit::backdrop_offset(0.1f, 10.0, 0, 3), 0);     // tile of 0 columns counts as 1
    EXPECT_EQ(blit::backdrop_offset(0.1f, 15.0, 4, 2), -3);    // 1.5 cells: -3 pixels
    EXPECT_EQ(blit::backdrop_offset(0.25f, -10.0, 4, 2), -3);  // -2.5 mod 4 = 1.5
    EXPECT_EQ(blit::backdrop_offset(0.25f, 1000.0, 160, 0), 0);
    EXPECT_EQ(blit::backdrop_offset(std::nanf(""), 1.0, 160, 2), 0);
    EXPECT_EQ(blit::backdrop_offset(0.25f, std::numeric_limits<double>::infinity(), 160, 2), 0);
}

}  // namespace
}  // namespace zembrio
