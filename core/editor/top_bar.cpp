/*
 * Builds the texts of the editor's top bar and draws them into the overlay grid from the layout's
 * pixel rectangles, which are divided down to cells. render_top_bar picks the parts to draw by
 * mode, and status_line words the state for the same mode. Texts that may be too long are listed
 * from long to short and first_fitting takes the first that fits. The state is only read here, so
 * each call draws everything from the current values.
 */
#include "core/editor/top_bar.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/block_font.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/editor/text.hpp"
#include "core/util/format.hpp"

namespace zembrio::editor {
namespace {

// The widest grass tile in columns: it appears in the status texts and caps the visible range that
// render_top_bar shows.
constexpr std::uint64_t GRASS_COLS = 200;

PixelRect pixels(const EditorRect& r) { return {r.x, r.y, r.w, r.h}; }

// The first text that fits n block-font cells; the last one whatever its width.
std::string first_fitting(std::initializer_list<std::string> texts, std::int64_t n) {
    // Callers list the texts from longest to shortest, since the first fit wins and the last entry
    // is the fallback. The fallback can still be wider than n. An empty list gives an empty
    // string.
    const std::string* last = nullptr;
    for (const std::string& t : texts) {
        if (static_cast<std::int64_t>(block_text_width(t)) <= n) return t;
        last = &t;
    }
    return last ? *last : std::string();
}

// Makes the same replacement and filtering as block_text_width, so the drawn text is as wide as
// the one that was measured. The '=' has to be replaced before the filter runs.
std::string block_ready(std::string text) {
    std::replace(text.begin(), text.end(), '=', '-');
    return block_font::filter(text);
}

std::string_view kind_word(AssetKind kind) {
    switch (kind) {
        case AssetKind::Sprite:
            return "SPRITE";
        case AssetKind::Balloon:
            return "BALLOON";
        case AssetKind::Grass:
            return "GRASS";
        case AssetKind::Decoration:
            return "DECORATION";
    }
    return "SPRITE";
}

// The kinds whose size and frame count can be chosen; for the others those two headers turn grey.
bool framed(AssetKind kind) { return kind == AssetKind::Sprite || kind == AssetKind::Decoration; }

// Only selects the colour of a header. Its text is drawn either way, and header 3, the element, is
// grey for grass alone.
bool header_enabled(const EditorState& s, std::size_t header) {
    switch (header) {
        case 0:
            return true;
        case 1:
        case 2:
            return framed(s.kind);
        default:
            return s.kind != AssetKind::Grass;
    }
}

std::string header_text(const EditorState& s, std::size_t header) {
    switch (header) {
        case 0: {
            // Indexed by the enum's value, so the words must follow the order of AssetKind:
            // sprite, balloon, grass, decoration.
            constexpr std::string_view words[] = {"SPR", "BAL", "GRS", "DEC"};
            return std::string(words[static_cast<std::size_t>(s.kind)]);
        }
        case 1:
            return s.size == SIZE_SMALL ? "SML" : "BIG";
        case 2:
            // The clamp keeps the label within the four choices that header_options lists, even
            // when the state holds 0 or a larger number.
            return format("{}", std::clamp<std::uint64_t>(s.frames_wanted, 1, 4));
        default:
            return format("{}", std::clamp<std::uint64_t>(s.element, 1, 11));
    }
}

// The texts of a header's list and the one that matches the current value.
std::pair<std::vector<std::string>, std::size_t> header_options(const EditorState& s, std::size_t header) {
    switch (header) {
        case 0: {
            // The list opens with BAL while the enum starts with the sprite, so this table maps
            // one order to the other: a sprite highlights entry 1, a balloon entry 0.
            constexpr std::size_t position[] = {1, 0, 2, 3};  // by AssetKind: sprite, balloon, grass, decoration
            return {{"BAL", "SPR", "GRS", "DEC"}, position[static_cast<std::size_t>(s.kind)]};
        }
        case 1:
            return {{"BIG", "SML"}, s.size == SIZE_SMALL ? 1u : 0u};
        case 2:
            return {{"1", "2", "3", "4"}, std::clamp<std::uint64_t>(s.frames_wanted, 1, 4) - 1};
        default:
            break;
    }
    std::vector<std::string> out;
    // The element is stored as a number counted from 1, while current is an index into the list,
    // so each kind converts and limits it in its own way.
    const std::uint64_t e = s.element;
    std::uint64_t first = 1;
    std::uint64_t current = 0;
    switch (s.kind) {
        case AssetKind::Sprite:
            if (s.size == SIZE_SMALL) {
                // Small sprites use the elements 3 to 11, so the list starts at "3" and element 5
                // highlights index 2. Values outside that range are pulled to its ends.
                first = 3;
                current = std::min<std::uint64_t>(std::max<std::uint64_t>(e, 3), 11) - 3;
            } else {
                // Zero is handled apart because subtracting 1 from an unsigned 0 would wrap to a
                // huge index.
                current = e == 0 ? 0 : std::min<std::uint64_t>(e, 2) - 1;
            }
            break;
        case AssetKind::Decoration:
            current = e == 0 ? 0 : std::min<std::uint64_t>(e, 2) - 1;
            break;
        case AssetKind::Balloon:
            current = e == 0 ? 0 : std::min<std::uint64_t>(e, 5) - 1;
            break;
        case AssetKind::Grass:
            // Grass has no elements to choose from, so an opened list draws no lines.
            return {{}, 0};
    }
    // The labels count up from first, while element_count sets how many there are. The limits used
    // for current above have to agree with that count.
    for (std::uint64_t i = 0; i < element_count(s); ++i) out.push_back(format("{}", first + i));
    return {std::move(out), current};
}

void underline(Grid& g, const EditorRect& r, Rgb colour) {
    // The line lies five rows below the rectangle's top row, under the label that control draws
    // from that top row.
    const std::int64_t row = r.y / OVERLAY_CELL_H + 5;
    for (std::int64_t col = r.x / OVERLAY_CELL_W; col < r.right() / OVERLAY_CELL_W; ++col) {
        // The cells are written directly into the grid's arrays, so each one is checked first. The
        // signed comparison comes before the casts, as a negative column would otherwise turn into
        // a huge unsigned one.
        if (col < 0 || row < 0 || static_cast<std::uint64_t>(col) >= g.cols || static_cast<std::uint64_t>(row) >= g.rows)
            continue;
        const std::uint64_t i = static_cast<std::uint64_t>(row) * g.cols + static_cast<std::uint64_t>(col);
        g.chars[i] = U'-';
        g.colors[i] = colour;
    }
}

void control(Grid& g, const EditorRect& r, std::string_view label, Rgb colour) {
    underline(g, r, colour);
    draw_block_text_centred(g, pixels(r), label, colour);
}

std::string ink_size(const EditorState& s) {
    const auto ink = s.canvas.crop_to_ink();
    // A canvas without ink is reported as 1X1.
    return format("{}X{}", ink ? ink->cols : 1, ink ? ink->rows : 1);
}

std::string draw_status(const EditorState& s, const EditorLayout& l, std::int64_t n) {
    // An offered draft comes before every other text, whatever the kind, and is returned without a
    // width check.
    if (s.offered_draft) return "DRAFT FOUND - ENTER LOADS ESC SKIPS";
    if (s.kind == AssetKind::Grass) {
        const std::string size = ink_size(s);
        return first_fitting({format("TYPE: GRASS  {}  {}  MAX {} ROWS {} COLS", "TILE", size, 4, GRASS_COLS),
                              format("TYPE: GRASS  {}  MAX {} ROWS {} COLS", size, 4, GRASS_COLS),
                              format("TYPE: GRASS  {}  MAX {}X{}", size, 4, GRASS_COLS),
                              format("TYPE: GRASS  {}", size), std::string("TYPE: GRASS")},
                             n);
    }
    std::string base = s.info_line;
    if (!s.name.empty()) {
        // This is the same cut that render_top_bar makes for the name field. Only when the field
        // cannot show the whole name does the status line repeat it in full.
        const std::string tail = fit_tail(s.name, static_cast<std::int64_t>(l.name_field.w) / 6 - 2);
        if (tail.size() < s.name.size()) base = format("{}  NAME {}", s.info_line, s.name);
    }
    const std::string_view kind = kind_word(s.kind);
    const std::string size = s.kind == AssetKind::Balloon ? "-" : (s.size == SIZE_SMALL ? "SMALL" : "BIG");
    const std::string element = dropdown_label(s, 3);
    const std::string tool = tool_label(s.tool);
    const std::string_view colour = s.colour < COLOURS.size() ? COLOURS[s.colour].name : "WHITE";
    const std::uint64_t pose = s.frame_index + 1;
    const std::uint64_t poses = s.frames_wanted;
    // The info line comes first, with the full name if that was cut; the later texts give up the
    // size, then the element, then all but the kind.
    return first_fitting(
        {base, s.info_line,
         format("TYPE: {}  {}  {}  FRAME {}/{}  {}  {}", kind, size, element, pose, poses, tool, colour),
         format("TYPE: {}  {}  FRAME {}/{}  {}  {}", kind, element, pose, poses, tool, colour),
         format("TYPE: {}  FRAME {}/{}  {}  {}", kind, pose, poses, tool, colour), format("TYPE: {}", kind)},
        n);
}

}  // namespace

std::string status_line(const EditorState& s, const EditorLayout& l) {
    const std::int64_t n = static_cast<std::int64_t>(l.status_band.w) / OVERLAY_CELL_W;
    switch (s.mode) {
        case EditorMode::ASSIGN:
            return assign_header(s, n);
        case EditorMode::CFG: {
            // While a value is being typed the buffer is shown in place of the stored setting.
            if (s.cfg.typing_row)
                return first_fitting({format("CFG - EDIT: {}", s.cfg.text_buffer), std::string("CFG - EDIT")}, n);
            // The cursor can stand past the last setting, so it is checked before it indexes the
            // rows.
            if (s.cfg.cursor >= SETTING_COUNT) return "CFG";
            const SettingRow& row = setting_rows()[s.cfg.cursor];
            return first_fitting({format("CFG - {} = {}", row.label, setting_value_text(s.config.setting_value(row), row)),
                                  format("CFG - {}", row.label)},
                                 n);
        }
        case EditorMode::TRK: {
            const std::string name = s.trk.track_name.empty() ? std::string("-") : s.trk.track_name;
            // A palette number out of range falls back to entry 0, so the lookup below stays
            // inside PALETTE.
            const std::size_t p = s.trk.palette < PALETTE_SIZE ? s.trk.palette : 0;
            return first_fitting({track_status(s),
                                  format("TRACK: {}  {}  NOTES {}", name, PALETTE[p].status_name, s.trk.notes.size()),
                                  format("TRACK: {}  NOTES {}", name, s.trk.notes.size()), std::string("TRACK")},
                                 n);
        }
        case EditorMode::DRAW:
            return draw_status(s, l, n);
    }
    return "";
}

void render_top_bar(Grid& g, const EditorLayout& l, const EditorState& s) {
    if (s.mode == EditorMode::DRAW || s.mode == EditorMode::ASSIGN) {
        for (std::size_t h = 0; h < l.headers.size(); ++h)
            control(g, l.headers[h], header_text(s, h), header_enabled(s, h) ? WHITE : GREY);
        // The list hangs under its header, starting one row below it with five rows per line. With
        // 10-pixel rows and a header bottom at 60, the lines start at rows 7, 12 and 17.
        if (s.open_dropdown && *s.open_dropdown < l.headers.size()) {
            const EditorRect& head = l.headers[*s.open_dropdown];
            const auto [options, current] = header_options(s, *s.open_dropdown);
            for (std::size_t i = 0; i < options.size(); ++i)
                g.draw_block_text(head.x / OVERLAY_CELL_W,
                                  head.bottom() / OVERLAY_CELL_H + 1 + 5 * static_cast<std::int64_t>(i), options[i],
                                  i == current ? WHITE : GREY);
        }
    }
    if (s.mode == EditorMode::TRK) {
        const EditorRect& kind = l.headers[0];
        // The title takes the place of the dropdown headers, centred over the span from the first
        // header's left edge to the fourth one's right edge.
        const std::int64_t span = l.headers[3].right() - kind.x;
        const auto width = static_cast<std::int64_t>(block_text_width("NOTE STRIP"));
        g.draw_block_text(kind.x / OVERLAY_CELL_W + std::max<std::int64_t>((span / 6 - width) / 2, 0),
                          kind.y / OVERLAY_CELL_H, "NOTE STRIP", GREY);
    }
    if (s.mode != EditorMode::CFG) {
        underline(g, l.name_field, WHITE);
        const bool trk = s.mode == EditorMode::TRK;
        const std::string& typed = trk ? s.trk.track_name : s.name;
        // An empty name shows a grey placeholder. The colour is chosen from typed and not from
        // text, which is never the empty input itself.
        const std::string text = typed.empty() ? (trk ? std::string("TRACK-NAME") : s.default_name) : typed;
        // Typing happens at the end, so the tail stays visible and the beginning is cut. The two
        // cells taken off the width leave room for the one-cell indent of the drawing below.
        const std::string shown = fit_tail(text, static_cast<std::int64_t>(l.name_field.w) / 6 - 2) + "_";
        g.draw_block_text(l.name_field.x / OVERLAY_CELL_W + 1, l.name_field.y / OVERLAY_CELL_H, shown,
                          typed.empty() ? GREY : WHITE);
        control(g, l.save, "SAVE", WHITE);
    }
    control(g, l.cfg_button, "CFG", s.mode == EditorMode::CFG ? WHITE : GREY);
    control(g, l.trk_button, "TRK", s.mode == EditorMode::TRK ? WHITE : GREY);
    control(g, l.assign_button, "ASSIGN", s.mode == EditorMode::ASSIGN ? WHITE : GREY);
    control(g, l.draw_button, "DRAW", s.mode == EditorMode::DRAW ? WHITE : GREY);

    // The line is kept in its drawn form because its width decides below whether the column range
    // still has room.
    const std::string line = block_ready(status_line(s, l));
    const std::int64_t band_col = l.status_band.x / OVERLAY_CELL_W;
    const std::int64_t band_row = l.status_band.y / OVERLAY_CELL_H;
    g.draw_block_text(band_col, band_row, line, WHITE);
    if (s.mode != EditorMode::TRK && s.kind == AssetKind::Grass) {
        // Columns are shown counted from 1: a scroll of 150 with 80 visible columns gives
        // "151-200", cut at the tile's last column.
        const std::uint64_t first = l.scroll_x + 1;
        const std::uint64_t last = std::min<std::uint64_t>(l.scroll_x + l.visible_cols, GRASS_COLS);
        const std::string range = format("{}-{}", first, last);
        const auto width = static_cast<std::int64_t>(block_text_width(range));
        const std::int64_t cols = static_cast<std::int64_t>(l.status_band.w) / OVERLAY_CELL_W;
        // The range gives way to the status line and is left out unless two cells remain between
        // them: widths 20 and 178 just pass in 200 columns.
        if (cols >= width + static_cast<std::int64_t>(block_text_width(line)) + 2)
            g.draw_block_text(cols - width, band_row, range, GREY);
    }
    if (status_shown(s, now(s))) g.draw_block_text(band_col, band_row + 6, block_ready(*s.status), YELLOW);
}

}  // namespace zembrio::editor
