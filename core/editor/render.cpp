/*
 * Turns the editor state into the two character grids of one frame. The frame function computes a
 * single layout, sizes both grids from the window, lets the body renderer pick a drawer by mode,
 * and then draws the top bar into the overlay. The drawers convert the layout's pixel rectangles
 * to cells and write through a clipping helper, so a small window loses cells instead of writing
 * out of bounds. Nothing here changes the state. Within a mode, later writes replace earlier ones,
 * so the order of the drawing steps decides what is seen on top.
 */
#include "core/editor/render.hpp"

#include <algorithm>
#include <cmath>

#include "core/editor/note_strip.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/editor/text.hpp"
#include "core/editor/top_bar.hpp"
#include "core/parade.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

constexpr Rgb DOT{64, 64, 64};
constexpr Rgb DUCK_REFERENCE{51, 44, 16};

// Pixel to column in the base grid; with 16-pixel cells x = 40 gives column 2. Zero and negative
// pixels give 0, because a negative quotient cast to unsigned would become a huge column.
std::uint64_t col_of(std::int64_t x) { return x <= 0 ? 0 : static_cast<std::uint64_t>(x / BASE_CELL_W); }
std::uint64_t row_of(std::int64_t y) { return y <= 0 ? 0 : static_cast<std::uint64_t>(y / BASE_CELL_H); }

// Cells beyond the right or bottom edge are dropped, which lets the drawers run past a small grid.
// Cells are stored row by row, so with 60 columns, column 5 of row 2 is index 125.
void put(Grid& g, std::uint64_t col, std::uint64_t row, char32_t ch, Rgb colour) {
    if (col >= g.cols || row >= g.rows) return;
    const std::uint64_t i = row * g.cols + col;
    g.chars[i] = ch;
    g.colors[i] = colour;
}

// Subtraction that stops at 0, for scroll offsets that may exceed the count they are taken from.
std::uint64_t sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Draws content cells at the canvas view, shifted by the layout's scrolls, where visible.
struct Canvas {
    // Held by reference, so the grid and the layout must outlive the Canvas.
    Grid& g;
    const EditorLayout& l;
    std::uint64_t view_col, view_row;

    Canvas(Grid& grid, const EditorLayout& layout)
        : g(grid),
          l(layout),
          view_col(col_of(layout.canvas_view.x)),
          view_row(row_of(layout.canvas_view.y)) {}

    // Takes content coordinates, not grid ones. With scroll_x 10 and view_col 3, content column 12
    // lands in grid column 5. The lower-bound tests come first because c - scroll_x and r -
    // scroll_y are unsigned and would wrap for cells scrolled off the left or top.
    void put(std::uint64_t c, std::uint64_t r, char32_t ch, Rgb colour) const {
        if (c < l.scroll_x || c >= l.scroll_x + l.visible_cols || r < l.scroll_y) return;
        editor::put(g, view_col + c - l.scroll_x, view_row + r - l.scroll_y, ch, colour);
    }
};

// The mask holds one entry per cell, disc.width to a row. An index past its end counts as outside,
// but c itself is not checked: a c at or beyond the width would read the following row.
bool in_mask(const EditorState& s, std::uint64_t c, std::uint64_t r) {
    const std::uint64_t i = c + r * s.disc.width;
    return i < s.disc_mask.size() && s.disc_mask[i] == 1;
}

// Scales each channel to a fifth, rounded: 255 becomes 51 and 128 becomes 26. The ghost uses it to
// stay recognisable without competing with the pose being drawn.
Rgb faint(Rgb c) {
    const auto scale = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(std::lround(static_cast<double>(v) * 0.2), 255L));
    };
    return {scale(c.r), scale(c.g), scale(c.b)};
}

// Painted back to front: dots, outline, ghost, reference duck, the current pose, then the side
// strip. Blank cells of the ghost, the duck and the pose are skipped, so the layers beneath show
// through.
void draw_body(Grid& g, const EditorLayout& l, const EditorState& s) {
    const Canvas canvas(g, l);
    const std::uint64_t C = content_cols(s);
    const std::uint64_t R = content_rows(s);
    const bool balloon = s.kind == AssetKind::Balloon;
    // Guards the C - 1 and R - 1 below, which would wrap to huge values for empty content.
    if (C > 0 && R > 0) {
        for (std::uint64_t r = 0; r < R; r += 2)
            for (std::uint64_t c = 0; c < C; c += 2)
                if (!balloon || in_mask(s, c, r)) canvas.put(c, r, U'.', DOT);
        // The side bars cover the full height, corners included; the '+' loop further down then
        // replaces the four corner cells, so it has to run last.
        for (std::uint64_t r = 0; r < R; ++r) {
            canvas.put(0, r, U'|', GREY);
            canvas.put(C - 1, r, U'|', GREY);
        }
        for (std::uint64_t c = 1; c + 1 < C; ++c) {
            canvas.put(c, 0, U'-', GREY);
            canvas.put(c, R - 1, U'-', GREY);
        }
        for (const auto& [c, r] :
             {std::pair{std::uint64_t{0}, std::uint64_t{0}}, std::pair{C - 1, std::uint64_t{0}},
              std::pair{std::uint64_t{0}, R - 1}, std::pair{C - 1, R - 1}})
            canvas.put(c, r, U'+', GREY);
    }
    // The ghost is unpacked with its own width, so a width of 0 must be kept out of the modulo and
    // division. With 5 columns, cell 13 goes to column 3, row 2.
    if (s.ghost && s.ghost->cols > 0) {
        const Sprite& ghost = *s.ghost;
        for (std::size_t i = 0; i < std::min(ghost.chars.size(), ghost.colors.size()); ++i)
            if (ghost.chars[i] != U' ')
                canvas.put(i % ghost.cols, i / ghost.cols, ghost.chars[i], faint(ghost.colors[i]));
    }
    if (s.kind == AssetKind::Decoration) {
        const auto& frames = s.size == SIZE_SMALL ? small_duck_frames() : big_duck_frames();
        const auto& frame = frames[0];
        // The cast goes through unsigned char so that a byte above 127 is not sign-extended into a
        // huge char32_t.
        for (std::uint64_t k = 0; k < frame.size(); ++k)
            for (std::uint64_t m = 0; m < frame[k].size(); ++m)
                if (frame[k][m] != ' ')
                    canvas.put(m, k, static_cast<char32_t>(static_cast<unsigned char>(frame[k][m])),
                               DUCK_REFERENCE);
    }
    // Cells are unpacked by the content width C, not by a width stored in the sprite, so the pose
    // must be laid out C cells to a row. C = 0 would divide by zero.
    if (C > 0) {
        const Sprite& cv = s.canvas;
        for (std::size_t i = 0; i < std::min(cv.chars.size(), cv.colors.size()); ++i) {
            if (cv.chars[i] == U' ') continue;
            const std::uint64_t c = i % C;
            const std::uint64_t r = i / C;
            // A balloon hides cells outside its disc mask. Other kinds hide rows from R down,
            // except Grass, whose rows below the content height are still drawn.
            if (balloon ? !in_mask(s, c, r) : (s.kind != AssetKind::Grass && r >= R)) continue;
            canvas.put(c, r, cv.chars[i], cv.colors[i]);
        }
    }
    render_side_strip(g, l, s);
}

void assign_body(Grid& g, const EditorLayout& l, const EditorState& s) {
    const EditorRect& L = l.target_list;
    const EditorRect& A = l.asset_list;
    const std::uint64_t J = l.body_rows;
    // At most 19 targets, less those scrolled past, and one row fewer than the body has. With 10
    // body rows and a scroll of 12 that is min(7, 9, 19) = 7. A body of 0 rows gives 0, and a
    // scroll beyond 19 also gives 0 instead of wrapping.
    const std::uint64_t n =
        std::min({sat(19, s.assign.target_scroll), sat(std::max<std::uint64_t>(J, 1), 1), std::uint64_t{19}});
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t t = s.assign.target_scroll + i;
        const bool selected = t == s.assign.target;
        put_text(g, col_of(L.x) + 1, row_of(L.y) + i, fit_text(target_label(ASSIGN_TARGETS[t]), 13),
                 selected ? WHITE : GREY);
        if (selected) put(g, col_of(L.x), row_of(L.y) + i, U'>', WHITE);
    }
    put_text(g, col_of(l.clear.x) + 1, row_of(l.clear.y), "CLEAR", WHITE);
    const auto& assets = s.assign.assets;
    if (assets.empty()) {
        put_text(g, col_of(A.x) + 1, row_of(A.y), "NO ASSETS YET", GREY);
        return;
    }
    // The name width below is one cell less than the list's, because names start one column in
    // from its left edge.
    const std::uint64_t shown = std::min(sat(assets.size(), s.assign.asset_scroll), J);
    for (std::uint64_t i = 0; i < shown; ++i)
        put_text(g, col_of(A.x) + 1, row_of(A.y) + i,
                 fit_text(assets[s.assign.asset_scroll + i].name, static_cast<std::int64_t>(A.w / 16) - 1),
                 WHITE);
}

void cfg_body(Grid& g, const EditorLayout& l, const EditorState& s) {
    const EditorRect& S = l.settings;
    const std::uint64_t first = l.settings_scroll;
    const std::uint64_t M = l.settings_rows;
    const std::int64_t x0 = S.x;
    const auto right = static_cast<std::int64_t>(S.right() / 16);
    // The row range joins the heading only when some rows are out of view: first = 5 with 20
    // visible reads "ROWS 6-25 OF 37".
    const std::string range = first == 0 && M >= SETTING_COUNT
                                  ? std::string()
                                  : format("  ROWS {}-{} OF {}", first + 1,
                                           std::min<std::uint64_t>(first + M, SETTING_COUNT), SETTING_COUNT);
    put_text(g, col_of(x0) + 1, row_of(S.y), format("SETTINGS - CLICK A VALUE TO CHANGE IT{}", range), WHITE);
    const auto& rows = setting_rows();
    // Cells left between a pixel offset in the panel and its right edge, never below 0. With x0 =
    // 0 and a panel 960 pixels wide, offset 576 leaves 60 - 36 = 24.
    const auto room = [&](std::int64_t offset) {
        return std::max<std::int64_t>(right - (x0 + offset) / 16, 0);
    };
    for (std::uint64_t line = 0; line < M && first + line < SETTING_COUNT; ++line) {
        const std::size_t r = first + line;
        const SettingRow& row = rows[r];
        const std::uint64_t y = row_of(S.y + 24 + 24 * static_cast<std::int64_t>(line));
        const bool cursor = s.cfg.cursor == r;
        const Rgb label = cursor ? WHITE : GREY;
        if (cursor) put(g, col_of(x0), y, U'>', WHITE);
        put_text(g, col_of(x0) + 1, y, row.label, label);
        // Only the first two alternatives of the kind variant get a track, so reordering that
        // variant changes which rows draw one.
        const bool slider = row.kind.index() <= 1;
        if (slider) {
            const float f = settings_slider_fraction(s, r).value_or(0.0f);
            // Maps 0..1 onto the 18 track cells, 0 to 17; a fraction of 0.5 gives 8.5, which
            // rounds to cell 9.
            const auto knob = static_cast<std::uint64_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 17.0f));
            for (std::uint64_t i = 0; i < 18; ++i)
                put(g, col_of(x0 + SLIDER_LEFT) + i, y, i == knob ? U'|' : U'-', WHITE);
            put_text(g, col_of(x0 + 576), y, fit_text(setting_display_text(s, r), room(576)), WHITE);
        } else {
            put_text(g, col_of(x0 + SLIDER_LEFT), y, fit_text(setting_display_text(s, r), room(SLIDER_LEFT)),
                     label);
        }
        // The unit is drawn whole or not at all. Its length is counted in decoded characters,
        // since a sign such as a degree mark takes more than one byte in UTF-8.
        if (!row.unit.empty() &&
            static_cast<std::int64_t>(text::decode_utf8_lossy(row.unit).size()) <= room(784))
            put_text(g, col_of(x0 + 784), y, row.unit, GREY);
    }
    // The open list is drawn after the rows so that it covers those beneath it. It is left out
    // when its own row is scrolled out of view.
    const auto open = s.cfg.open_dropdown;
    if (!open || *open >= SETTING_COUNT || *open < first || *open >= first + M) return;
    const auto* dd = std::get_if<setting_kind::Dropdown>(&rows[*open].kind);
    if (!dd) return;
    const SettingValue current = s.config.setting_value(rows[*open]);
    const auto* chosen = std::get_if<setting::Choice>(&current);
    for (std::size_t i = 0; i < dd->choices.size(); ++i) {
        // The 48 skips the heading and the dropdown's own row. For the third visible row with S.y
        // = 0, that row is at 72 and the first choice at 96, directly under it.
        const std::int64_t top =
            S.y + 24 * static_cast<std::int64_t>(*open - first) + 48 + 24 * static_cast<std::int64_t>(i);
        if (top + 24 > S.bottom()) break;
        const bool is_current = chosen && chosen->index == i;
        put_text(g, col_of(x0 + SLIDER_LEFT), row_of(top),
                 format("{} {}", is_current ? ">" : " ", dd->choices[i]), WHITE);
    }
}

void trk_body(Grid& g, const EditorLayout& l, const EditorState& s) {
    const EditorRect& V = l.canvas_view;
    const std::uint64_t h = l.scroll_x;
    const std::uint64_t n = s.trk.strip_len;
    // A scroll beyond the strip's end makes end smaller than h, so nothing is drawn.
    const std::uint64_t end = std::min(n, h + l.visible_cols);
    const std::uint64_t c0 = col_of(V.x);
    const std::uint64_t r0 = row_of(V.y);
    put_text(g, c0, r0, "NOTES", GREY);
    for (const auto& [step, note] : s.trk.notes)
        if (step >= h && step < end) put(g, c0 + step - h, r0 + 1, U'#', pitch_colour(note.pitch));
    for (std::uint64_t t = h; t < end; ++t) {
        // Tested before the end marker, so a strip of one step shows '['. The n - 1 below cannot
        // wrap, as the loop only runs when n is above 0.
        if (t == 0)
            put(g, c0 + t - h, r0 + 2, U'[', WHITE);
        else if (t == n - 1)
            put(g, c0 + t - h, r0 + 2, U']', YELLOW);
        else
            put(g, c0 + t - h, r0 + 2, U'-', GREY);
    }
    render_side_strip(g, l, s);
}

}  // namespace

void render_side_strip(Grid& g, const EditorLayout& l, const EditorState& s) {
    const std::uint64_t c = col_of(l.side_strip.x);
    const std::uint64_t r0 = row_of(l.side_strip.y);
    const bool trk = s.mode == EditorMode::TRK;
    // One scrolling list of two groups with a divider between them; the + 1 counts the divider.
    // TRK lists the palette and the track names, any other mode the tools and the colours. Column
    // c holds the '>' marker and c + 1 the entry.
    const std::uint64_t items =
        trk ? PALETTE_SIZE + 1 + s.trk.track_names.size() : TOOL_GLYPHS.size() + 1 + COLOURS.size();
    for (std::uint64_t j = 0; j < l.body_rows && s.side_scroll + j < items; ++j) {
        const std::uint64_t item = s.side_scroll + j;
        const std::uint64_t row = r0 + j;
        if (trk) {
            if (item < PALETTE_SIZE) {
                put_text(g, c + 1, row, PALETTE[item].strip_name, PALETTE[item].colour);
                if (item == s.trk.palette) put(g, c, row, U'>', WHITE);
            } else if (item == PALETTE_SIZE) {
                put(g, c + 1, row, U'-', GREY);
            } else {
                const std::string& name = s.trk.track_names[item - PALETTE_SIZE - 1];
                const bool current = name == s.trk.track_name;
                put_text(g, c + 1, row, fit_text(name, 7), current ? WHITE : GREY);
                if (current) put(g, c, row, U'>', WHITE);
            }
            continue;
        }
        if (item < TOOL_GLYPHS.size()) {
            put(g, c + 1, row, TOOL_GLYPHS[item], WHITE);
            if (item == s.tool) put(g, c, row, U'>', WHITE);
        } else if (item == TOOL_GLYPHS.size()) {
            put(g, c + 1, row, U'-', GREY);
        } else {
            // Takes off the first group and the divider: if there were 5 tools, item 5 would be
            // the divider and item 7 colour 1. Track names are indexed the same way.
            const std::uint64_t colour = item - TOOL_GLYPHS.size() - 1;
            put(g, c + 1, row, U'X', COLOURS[colour].rgb);
            if (colour == s.colour) put(g, c, row, U'>', WHITE);
        }
    }
}

void render_body(Grid& g, const EditorLayout& l, const EditorState& s) {
    switch (s.mode) {
        case EditorMode::DRAW:
            return draw_body(g, l, s);
        case EditorMode::ASSIGN:
            return assign_body(g, l, s);
        case EditorMode::CFG:
            return cfg_body(g, l, s);
        case EditorMode::TRK:
            return trk_body(g, l, s);
    }
}

EditorGrids render_frame(std::uint32_t width, std::uint32_t height, const EditorState& state) {
    const EditorLayout layout = EditorLayout::compute(width, height, state);
    // Whole cells only, the remainder at the right and bottom is not covered: 1000 × 700 pixels
    // give a base of 62 × 29 and an overlay of 166 × 70.
    EditorGrids grids{Grid(width / 16, height / 24, 16, 24), Grid(width / 6, height / 10, 6, 10)};
    render_body(grids.base, layout, state);
    render_top_bar(grids.overlay, layout, state);
    return grids;
}

}  // namespace zembrio::editor
