/*
 * Computes the window's rectangles from its size and the state, and finds what lies under a point.
 * `compute` splits the height into top bar, body and status band, and the width into a main area
 * and a side strip, and limits the canvas and settings scrolls to their content. `hit_test` takes
 * such a layout, tries the mode buttons first and then the current mode's own test. Layout and
 * state have to belong together, as the tests combine the rectangles with lists, scrolls and open
 * dropdowns from the state.
 */
#include "core/editor/layout.hpp"

#include <algorithm>

#include "core/settings.hpp"

namespace zembrio::editor {
namespace {

// Limits the settings scroll in `compute`, while `cfg_hit` goes by the size of `setting_rows()`;
// the two have to agree or the last rows can't be scrolled to.
constexpr std::uint64_t SETTING_ROWS = 37;
constexpr std::uint64_t PALETTE_SIZE = 12;

// Subtraction that stops at 0 instead of wrapping: 5 minus 8 gives 0.
std::uint64_t sat(std::int64_t a, std::int64_t b) { return a > b ? static_cast<std::uint64_t>(a - b) : 0; }
std::uint64_t sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A width capped at the window's width.
std::uint32_t capped(std::uint32_t w, std::uint32_t window) { return std::min(w, window); }

std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// The mask is stored row by row, so `c` must lie below the disc's width or the index lands in the
// next row. Rows past the end of the mask are outside the disc.
bool in_disc(const EditorState& state, std::uint64_t c, std::uint64_t r) {
    const std::uint64_t i = c + r * state.disc.width;
    return i < state.disc_mask.size() && state.disc_mask[i] == 1;
}

EditorHit draw_hit(const EditorLayout& l, const EditorState& s, std::int64_t x, std::int64_t y) {
    // An open list is tested first because it hangs over the controls and the canvas. A click that
    // misses its options falls through to what lies beneath.
    if (s.open_dropdown) {
        const std::uint64_t h = *s.open_dropdown;
        const std::uint64_t n = dropdown_option_count(s, h);
        if (h < l.headers.size() && n > 0) {
            const EditorRect& head = l.headers[h];
            // Headers end at 80, so options start at 90 and are 50 high: y = 145 gives (145 - 90)
            // / 50 = 1, the second option.
            const std::int64_t q = head.bottom() / 10 * 10;
            if (x >= head.x && x < head.right() && y >= q + 10) {
                const auto i = static_cast<std::uint64_t>((y - q - 10) / 50);
                const std::int64_t top = q + 10 + 50 * static_cast<std::int64_t>(i);
                if (i < n && y < top + 50) return hit::DropdownOption{h, i};
            }
        }
    }
    for (std::uint64_t i = 0; i < l.headers.size(); ++i)
        if (l.headers[i].contains(x, y)) return hit::DropdownHeader{i};
    if (l.save.contains(x, y)) return hit::Save{};
    if (l.name_field.contains(x, y)) return hit::NameField{};
    if (l.side_strip.contains(x, y)) {
        const std::uint64_t r = static_cast<std::uint64_t>((y - l.side_strip.y) / BASE_CELL_H) + s.side_scroll;
        // Rows 0 to 18 are tools, 19 is a gap, and 20 to 27 are colours, so row 23 is colour 3.
        if (r < 19) return hit::Tool{r};
        if (r >= 20 && r < 28) return hit::Colour{r - 20};
        return hit::Nothing{};
    }
    if (l.canvas_view.contains(x, y)) {
        // Uses the layout's limited scroll, not the state's, which may still point past the
        // content.
        const std::uint64_t c = static_cast<std::uint64_t>((x - l.canvas_view.x) / BASE_CELL_W) + l.scroll_x;
        const std::uint64_t r = static_cast<std::uint64_t>((y - l.canvas_view.y) / BASE_CELL_H) + l.scroll_y;
        if (c >= content_cols(s)) return hit::Nothing{};
        // A balloon takes only cells inside its disc and grass takes a row at whatever depth; the
        // other kinds end at the content's last row.
        switch (s.kind) {
            case AssetKind::Balloon:
                if (!in_disc(s, c, r)) return hit::Nothing{};
                break;
            case AssetKind::Grass:
                break;
            default:
                if (r >= content_rows(s)) return hit::Nothing{};
                break;
        }
        return hit::Cell{c, r};
    }
    return hit::Nothing{};
}

EditorHit assign_hit(const EditorLayout& l, const EditorState& s, std::int64_t x, std::int64_t y) {
    if (l.target_list.contains(x, y)) {
        // The CLEAR row lies within the target list's rectangle, so it has to be tested before the
        // row is taken for a target.
        if (l.clear.contains(x, y)) return hit::Clear{};
        const std::uint64_t i =
            static_cast<std::uint64_t>((y - l.target_list.y) / BASE_CELL_H) + s.assign.target_scroll;
        if (i < ASSIGN_TARGETS.size()) return hit::Target{i};
    }
    if (l.asset_list.contains(x, y)) {
        const std::uint64_t i = static_cast<std::uint64_t>((y - l.asset_list.y) / BASE_CELL_H) + s.assign.asset_scroll;
        if (i < s.assign.assets.size()) return hit::Asset{i};
    }
    return hit::Nothing{};
}

EditorHit cfg_hit(const EditorLayout& l, const EditorState& s, std::int64_t x, std::int64_t y) {
    const EditorRect& p = l.settings;
    if (x < p.x + SLIDER_LEFT || x >= p.x + VALUE_COLUMN_END) return hit::Nothing{};
    const std::uint64_t scroll = l.settings_scroll;
    const auto& rows = setting_rows();
    if (const auto open = s.cfg.open_dropdown; open && *open < rows.size() && *open >= scroll &&
                                               *open - scroll < l.settings_rows) {
        if (const auto* dd = std::get_if<setting_kind::Dropdown>(&rows[*open].kind)) {
            // Options begin right below their own row: 24 for the line above the rows and 24 for
            // the row itself. With the panel at 96 and no scroll, row 2 covers 168 to 191 and its
            // options start at 192.
            const std::int64_t first = p.y + 24 * static_cast<std::int64_t>(*open - scroll) + 48;
            if (y >= first) {
                const auto i = static_cast<std::uint64_t>((y - first) / 24);
                const std::int64_t top = first + 24 * static_cast<std::int64_t>(i);
                // An option that would stick out of the panel's bottom can't be hit.
                if (i < dd->choices.size() && top + 24 <= p.bottom()) return hit::SettingOption{*open, i};
            }
        }
    }
    // Without this check the division would round towards zero and a click in the line above the
    // rows would count as the first row.
    if (y < p.y + 24) return hit::Nothing{};
    const auto line = static_cast<std::uint64_t>((y - p.y - 24) / 24);
    if (line >= l.settings_rows) return hit::Nothing{};
    const std::uint64_t row = scroll + line;
    if (row >= rows.size()) return hit::Nothing{};
    // The cases are positions in the `kind` variant, so reordering its alternatives changes which
    // hit a row gives.
    switch (rows[row].kind.index()) {
        case 0:
        case 1:
            return hit::SettingSlider{row};
        case 2:
            return hit::SettingToggle{row};
        case 3:
            return hit::SettingText{row};
        case 4:
            return hit::SettingDropdown{row};
        default:
            return hit::SettingAction{row};
    }
}

EditorHit trk_hit(const EditorLayout& l, const EditorState& s, std::int64_t x, std::int64_t y) {
    if (l.save.contains(x, y)) return hit::Save{};
    if (l.name_field.contains(x, y)) return hit::NameField{};
    if (l.side_strip.contains(x, y)) {
        const std::uint64_t r = static_cast<std::uint64_t>((y - l.side_strip.y) / BASE_CELL_H) + s.side_scroll;
        if (r < PALETTE_SIZE) return hit::PaletteNote{r};
        // Row 12 is a gap and row 13 is track 0. Testing for a row beyond the gap first keeps the
        // unsigned subtraction from wrapping.
        if (r > PALETTE_SIZE && r - PALETTE_SIZE - 1 < s.trk.track_names.size())
            return hit::Track{r - PALETTE_SIZE - 1};
        return hit::Nothing{};
    }
    if (l.canvas_view.contains(x, y)) {
        const std::int64_t dy = y - l.canvas_view.y;
        // Only the second 24-pixel line of the view holds the steps.
        if (dy < 24 || dy > 47) return hit::Nothing{};
        const std::uint64_t step = static_cast<std::uint64_t>((x - l.canvas_view.x) / BASE_CELL_W) + l.scroll_x;
        if (step < s.trk.strip_len) return hit::StripStep{step};
    }
    return hit::Nothing{};
}

}  // namespace

std::uint64_t content_cols(const EditorState& state) {
    return state.mode == EditorMode::TRK ? state.trk.strip_len : canvas_cols(state);
}

std::uint64_t content_rows(const EditorState& state) {
    return state.mode == EditorMode::TRK ? 3 : paintable_rows(state);
}

std::uint64_t dropdown_option_count(const EditorState& state, std::uint64_t header) {
    switch (header) {
        case 0:
        case 2:
            return 4;
        case 1:
            return 2;
        case 3:
            return element_count(state);
        default:
            return 0;
    }
}

EditorLayout EditorLayout::compute(std::uint32_t width, std::uint32_t height, const EditorState& state) {
    const std::int64_t W = width;
    const std::uint64_t H = height;
    EditorLayout l;
    // The top bar takes four lines of 24, or fewer when the window is too low for them.
    const std::uint64_t top_rows = std::min<std::uint64_t>(H / 24, 4);
    const auto y0 = static_cast<std::int64_t>(24 * top_rows);
    // The band's top sits on a ten-pixel grid, 11 tens above the bottom: a height of 720 gives
    // 610. The maximum keeps windows below 110 from wrapping and puts the band at 0.
    const std::uint64_t yb = (std::max<std::uint64_t>(H / 10, 11) - 11) * 10;
    std::uint64_t body_end = yb / 24;
    if (body_end < top_rows) body_end = 4;
    const std::uint64_t J = sat(std::min(body_end, H / 24), top_rows);
    const std::uint32_t body_h = u32(24 * J);

    const std::uint32_t strip_w = capped(state.mode == EditorMode::TRK ? 128 : 32, width);
    const std::uint64_t room = sat(W, static_cast<std::int64_t>(strip_w));
    // Rounded down to whole columns: a width of 1000 in DRAW leaves 968 beside the strip, so 60
    // columns and 960 pixels.
    const std::uint32_t P = u32(room / 16 * 16);
    l.visible_cols = room / 16;
    l.body_rows = J;

    // The state's own scroll stays untouched. With 40 rows of content and 21 visible, the limit is
    // 19.
    l.scroll_y = std::min(state.scroll_y, sat(content_rows(state), J));
    l.scroll_x = std::min(state.scroll_x, sat(content_cols(state), l.visible_cols));
    // One line fewer than the body, because the settings start below a first line that `cfg_hit`
    // skips.
    l.settings_rows = sat(J, std::uint64_t{1});
    l.settings_scroll = std::min(state.cfg.scroll, sat(SETTING_ROWS, l.settings_rows));

    l.headers = {EditorRect{0, 0, 120, 80}, EditorRect{126, 0, 120, 80}, EditorRect{252, 0, 48, 80},
                 EditorRect{306, 0, 84, 80}};
    l.name_field = {402, 0, u32(std::max<std::uint64_t>(sat(W, std::int64_t{1188}), 156)), 80};
    // Placed from the right edge in signed numbers, as x turns negative in a narrow window: a
    // width of 600 gives -174.
    l.cfg_button = {W - 774, 0, capped(120, width), 80};
    l.trk_button = {W - 654, 0, capped(120, width), 80};
    l.assign_button = {W - 534, 0, capped(222, width), 80};
    l.draw_button = {W - 312, 0, capped(156, width), 80};
    l.save = {W - 156, 0, capped(156, width), 80};
    l.top_bar = {0, 0, width, 96};
    l.status_band = {0, static_cast<std::int64_t>(yb), width, 110};
    l.canvas_view = {0, y0, P, body_h};
    l.side_strip = {static_cast<std::int64_t>(P), y0, strip_w, body_h};
    // Never wider than the main area, so the subtraction for the asset list can't wrap.
    const std::uint32_t list_w = std::min<std::uint32_t>(P, 224);
    l.target_list = {0, y0, list_w, body_h};
    l.asset_list = {list_w, y0, P - list_w, body_h};
    // Right below the 19 targets when there is room, otherwise on the body's last line.
    l.clear = {0, y0 + 24 * static_cast<std::int64_t>(std::min<std::uint64_t>(l.settings_rows, 19)), list_w, 24};
    l.settings = {0, y0, P, body_h};
    return l;
}

EditorHit hit_test(const EditorLayout& layout, const EditorState& state, std::int64_t x, std::int64_t y) {
    // The mode buttons come before the mode's own controls. Below a width of 1332 the name field's
    // minimum width reaches under the CFG button, and the button wins there.
    if (layout.assign_button.contains(x, y)) return hit::AssignButton{};
    if (layout.draw_button.contains(x, y)) return hit::DrawButton{};
    if (layout.cfg_button.contains(x, y)) return hit::CfgButton{};
    if (layout.trk_button.contains(x, y)) return hit::TrkButton{};
    switch (state.mode) {
        case EditorMode::DRAW:
            return draw_hit(layout, state, x, y);
        case EditorMode::ASSIGN:
            return assign_hit(layout, state, x, y);
        case EditorMode::CFG:
            return cfg_hit(layout, state, x, y);
        case EditorMode::TRK:
            return trk_hit(layout, state, x, y);
    }
    return hit::Nothing{};
}

}  // namespace zembrio::editor
