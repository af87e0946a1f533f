/*
 * Moves the editor between kinds, sizes and elements, puts loaded documents on the canvas, and
 * works out the texts and scroll positions that go with them. A dropdown choice enters through
 * choose_option, which hands it to set_kind, set_size or pick_element; these store the new kind,
 * size and element first and then call reset_canvas, which derives the canvas and disc mask from
 * those fields. pick_element goes on to load_document when the element has an assigned name and
 * the load hook yields an asset. The functions share one EditorState. Its info_line is rebuilt
 * from the fields by refresh_status, which therefore runs after they change, while status is a
 * separate message with a time stamp.
 */
#include "core/editor/state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/balloon.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/poses.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

constexpr std::uint64_t GRASS_COLS = 200;
constexpr std::uint64_t GRASS_ROWS = 4;

// Sprites and decorations are the kinds with a size and a frame count, so this test guards both
// the size and frames dropdowns and the halved paint area.
bool framed(AssetKind kind) { return kind == AssetKind::Sprite || kind == AssetKind::Decoration; }

std::string fallback_name(AssetKind kind) { return format("{}-1", kind); }

// Reads state.kind, so a caller switching kinds must store the new one before asking for a name.
std::string hooked_default_name(const EditorState& state) {
    return state.hooks.default_name ? state.hooks.default_name(state.kind) : fallback_name(state.kind);
}

std::string_view kind_label(AssetKind kind) {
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

// Holds a frame count to 1 to 4: a document with no frames counts as 1, one with six as 4.
std::uint64_t clamp_frames(std::uint64_t n) { return std::clamp<std::uint64_t>(n, 1, 4); }

// position + delta in 0 ..= max(content − visible, 0), summed as signed 64 bits.
std::uint64_t scrolled(std::uint64_t position, std::int32_t delta, std::uint64_t content,
                       std::uint64_t visible) {
    // Content that fits the view gives a maximum of 0, which also avoids the unsigned wrap of
    // content - visible. With content 150 and visible 100 the maximum is 50: 45 + 10 stops at 50,
    // and 3 - 5 stops at 0.
    const std::uint64_t max = content > visible ? content - visible : 0;
    // The largest position to which any 32-bit delta can be added without overflowing a signed
    // 64-bit sum; larger positions are lowered to it before the cast.
    constexpr auto top = static_cast<std::uint64_t>(INT64_MAX - INT32_MAX);
    const std::int64_t moved = static_cast<std::int64_t>(std::min(position, top)) + delta;
    return moved <= 0 ? 0 : std::min(static_cast<std::uint64_t>(moved), max);
}

}  // namespace

BalloonDisc balloon_disc(std::uint32_t radius_rows) {
    const std::uint32_t r = radius_rows == 0 ? 1 : radius_rows;
    // The disc is half again as many columns wide as it is rows high. Radius 3 gives 4.5, which
    // std::round takes away from zero to 5, so the canvas is 11 by 7; radius 1 gives rx 2 and a
    // canvas of 5 by 3.
    const float rx = std::fmax(std::round(1.5f * static_cast<float>(r)), 2.0f);
    const auto rx_cells = static_cast<std::uint64_t>(rx);
    return {2 * rx_cells + 1, 2 * static_cast<std::uint64_t>(r) + 1, rx, static_cast<float>(r)};
}

EditorState new_state(const Config& config, Clock clock) {
    EditorState s;
    s.disc = balloon_disc(config.balloons.balloon_radius_rows);
    // Matches canvas_cols and canvas_rows for the starting kind and size, a big sprite.
    s.canvas = Sprite::blank(150, 150);
    s.config = config;
    s.assignments = config.assignments;
    s.clock = std::move(clock);
    s.default_name = fallback_name(s.kind);
    s.trk.track_name = config.audio.track.value_or("");
    // At least one step keeps the strip from being empty, and 4096 bounds it whatever the config
    // asks for.
    s.trk.strip_len = std::clamp<std::uint64_t>(config.audio.strip_steps, 1, 4096);
    // Comes last because the info line is composed from the fields set above.
    refresh_status(s);
    return s;
}

Instant now(const EditorState& state) { return state.clock ? state.clock() : Instant{}; }

std::uint64_t canvas_cols(const EditorState& state) {
    switch (state.kind) {
        case AssetKind::Balloon:
            return state.disc.width;
        case AssetKind::Grass:
            return GRASS_COLS;
        default:
            return state.size == SIZE_SMALL ? 75 : 150;
    }
}

std::uint64_t canvas_rows(const EditorState& state) {
    switch (state.kind) {
        case AssetKind::Balloon:
            return state.disc.height;
        case AssetKind::Grass:
            return GRASS_ROWS;
        default:
            return state.size == SIZE_SMALL ? 75 : 150;
    }
}

// A framed canvas is taller than its paintable part: 35 of 75 rows when small, 70 of 150 when big.
// is_paintable and scroll_y both use this limit, so rows that cannot be painted are not scrolled
// to either.
std::uint64_t paintable_rows(const EditorState& state) {
    if (!framed(state.kind)) return canvas_rows(state);
    return state.size == SIZE_SMALL ? 35 : 70;
}

std::optional<SizeClass> size_class(const EditorState& state) {
    if (!framed(state.kind)) return std::nullopt;
    return state.size == SIZE_SMALL ? SizeClass::Small : SizeClass::Big;
}

Sprite blank_canvas(const EditorState& state) {
    return Sprite::blank(canvas_cols(state), canvas_rows(state));
}

// Spaces in the frame are skipped, so whatever the canvas already holds there stays. Cells beyond
// the smaller of the two sizes are dropped, as are cells past the end of the frame's own arrays.
void paste_ink(Sprite& canvas, const Sprite& frame) {
    for (std::uint64_t row = 0; row < std::min(frame.rows, canvas.rows); ++row) {
        for (std::uint64_t col = 0; col < std::min(frame.cols, canvas.cols); ++col) {
            // Both sprites are row-major but may differ in width, so each needs its own index: row
            // 2, column 10 is 150 in a frame 70 wide and 310 on a canvas 150 wide.
            const std::uint64_t from = row * frame.cols + col;
            if (from >= frame.chars.size() || from >= frame.colors.size() || frame.chars[from] == U' ')
                continue;
            const std::uint64_t to = row * canvas.cols + col;
            canvas.chars[to] = frame.chars[from];
            canvas.colors[to] = frame.colors[from];
        }
    }
}

// Expects kind and size to be final, since the new canvas is measured from them. The typed name,
// default name, frame count and draft fields are left alone; callers that need those changed do it
// themselves.
void reset_canvas(EditorState& state) {
    state.canvas = blank_canvas(state);
    state.stored_frames.clear();
    state.pending_frames.clear();
    state.loaded_name.reset();
    state.ghost.reset();
    state.frame_index = 0;
    state.side_scroll = 0;
    state.scroll_y = 0;
    state.scroll_x = 0;
    state.disc_mask.clear();
    // The mask is filled for balloons alone; is_paintable looks cells up in it with the same disc
    // width.
    if (state.kind == AssetKind::Balloon)
        state.disc_mask =
            balloon::disc_mask(state.disc.width, state.disc.height, state.disc.rx, state.disc.ry);
    // Recorded strokes address cells of the old drawing, so undoing one here would write its
    // glyphs onto the new canvas.
    state.history.clear();
    state.stroke.reset();
}

// An index out of range, or a dropdown the kind does not have, returns before open_dropdown is
// reset, so the list stays open. Choosing the current kind or size closes the list but keeps the
// drawing, because the setters would clear it.
void choose_option(EditorState& state, std::uint64_t dropdown, std::uint64_t index) {
    if (state.mode == EditorMode::TRK) return;
    switch (dropdown) {
        case 0: {
            if (index > 3) return;
            // This order gives the dropdown indexes their meaning: 0 is the balloon and 1 the
            // sprite.
            constexpr AssetKind kinds[] = {AssetKind::Balloon, AssetKind::Sprite, AssetKind::Grass,
                                           AssetKind::Decoration};
            state.open_dropdown.reset();
            if (kinds[index] != state.kind) set_kind(state, kinds[index]);
            return;
        }
        case 1:
            if (!framed(state.kind) || index > 1) return;
            state.open_dropdown.reset();
            if (index != state.size) set_size(state, static_cast<std::uint8_t>(index));
            return;
        case 2:
            // Option 0 means one frame and option 3 means four.
            if (!framed(state.kind) || index > 3) return;
            state.open_dropdown.reset();
            set_frame_count(state, index + 1);
            return;
        case 3:
            if (index >= element_count(state)) return;
            state.open_dropdown.reset();
            pick_element(state, index);
            return;
        default:
            return;
    }
}

void set_kind(EditorState& state, AssetKind kind) {
    state.kind = kind;
    if (kind == AssetKind::Sprite) {
        // Ducks share one numbering across sizes, big ones 1 and 2 and small ones 3 to 11. The
        // formula picks the first of the current size: 2 * 0 + 1 = 1 for big, 2 * 1 + 1 = 3 for
        // small.
        state.element = 2 * static_cast<std::uint64_t>(state.size) + 1;
    } else {
        state.frames_wanted = 1;
        // A decoration's element follows its size: big (0) is 1, small (1) is 2.
        state.element = kind == AssetKind::Decoration ? state.size + 1u : 1u;
    }
    state.default_name = hooked_default_name(state);
    state.name.clear();
    reset_canvas(state);
    set_status(state, "CANVAS CLEARED - NEW GRID");
    refresh_status(state);
}

// Clears the drawing as set_kind does but keeps the typed name, the default name and the frame
// count.
void set_size(EditorState& state, std::uint8_t size) {
    state.size = size;
    switch (state.kind) {
        case AssetKind::Decoration:
            state.element = size + 1u;
            break;
        case AssetKind::Sprite:
            state.element = 2u * size + 1u;
            break;
        default:
            state.element = 1;
            break;
    }
    reset_canvas(state);
    set_status(state, "CANVAS CLEARED - NEW GRID");
    refresh_status(state);
}

std::uint64_t element_count(const EditorState& state) {
    switch (state.kind) {
        case AssetKind::Sprite:
            return state.size == SIZE_SMALL ? 9 : 2;
        case AssetKind::Balloon:
            return 5;
        case AssetKind::Decoration:
            return 2;
        case AssetKind::Grass:
            return 0;
    }
    return 0;
}

void pick_element(EditorState& state, std::uint64_t index) {
    if (state.mode == EditorMode::TRK || state.kind == AssetKind::Grass || index >= element_count(state))
        return;
    std::uint8_t size = state.size;
    std::uint64_t element = index + 1;
    // Small ducks start at 3, so option 0 becomes DUCK 3 and option 8 becomes DUCK 11.
    if (state.kind == AssetKind::Sprite && size == SIZE_SMALL) element = index + 3;
    // For decorations the choice of element also decides the size, which keeps the pair in the
    // same relation that set_kind and set_size establish.
    if (state.kind == AssetKind::Decoration) size = index == 0 ? SIZE_BIG : SIZE_SMALL;
    // Picking the element already open does nothing when its assigned name is still the loaded one
    // and no draft is due. Two absent names compare equal, so this holds for an unassigned element
    // too. If the assignment has changed or a draft is due, the element is loaded afresh.
    if (size == state.size && element == state.element && assigned_name(state) == state.loaded_name &&
        !state.draft_due)
        return;
    state.size = size;
    state.element = element;
    reset_canvas(state);
    // assigned_name reads size and element, so this lookup must follow their update. It returns a
    // copy, which stays valid when load_document resets loaded_name.
    if (const auto assigned = assigned_name(state); assigned && state.hooks.load) {
        if (auto asset = state.hooks.load(state.kind, *assigned)) {
            load_document(state, *asset, *assigned);
            refresh_status(state);
            return;
        }
    }
    state.loaded_name.reset();
    state.name.clear();
    state.default_name = hooked_default_name(state);
    // With no assigned name, no load hook or no asset from it, the canvas stays blank and the
    // message reads, for example, "DUCK 4 - EMPTY".
    set_status(state, format("{} - EMPTY", dropdown_label(state, 3)));
    refresh_status(state);
}

// The name must not refer to state.loaded_name, which reset_canvas destroys before the name is
// used.
void load_document(EditorState& state, const DrawnAsset& asset, const std::string& name) {
    reset_canvas(state);
    state.frames_wanted = clamp_frames(asset.frames.size());
    state.frame_index = 0;
    if (!asset.frames.empty()) {
        paste_ink(state.canvas, asset.frames.front());
        // The first frame goes on the canvas and the rest wait here in order. This has to follow
        // reset_canvas, which empties the list.
        state.pending_frames.assign(asset.frames.begin() + 1, asset.frames.end());
    }
    state.loaded_name = name;
    state.name = name;
    state.default_name = name;
    // The exchange forgets the last draft in every case. A deletion is queued only if that draft
    // belonged to another kind or name than the document now loaded.
    if (auto last = std::exchange(state.last_draft, std::nullopt);
        last && (last->first != state.kind || last->second != name))
        state.draft_actions.push_back(DraftDelete{last->second, last->first});
    state.offered_draft.reset();
    clear_draft_due(state);
    set_status(state, format("EDITING {}", text::ascii_upper(name)));
}

std::optional<std::string> assigned_name(const EditorState& state) {
    const std::uint64_t e = state.element;
    switch (state.kind) {
        case AssetKind::Sprite:
            if (state.size == SIZE_BIG) {
                if (e == 1) return state.assignments.big_1;
                if (e == 2) return state.assignments.big_2;
                return std::nullopt;
            }
            if (e < 3 || e > 11) return std::nullopt;
            // Slots count from 1 within the small ducks, so elements 3 to 11 become slots 1 to 9.
            return target_name(state, Slot{SlotKind::Small, e - 2});
        case AssetKind::Balloon:
            if (e < 1 || e > 5) return std::nullopt;
            return target_name(state, Slot{SlotKind::Balloon, e});
        case AssetKind::Decoration:
            // Decoration names come from state.config, unlike the big ducks above, which are read
            // from state.assignments.
            return state.size == SIZE_BIG ? state.config.decorations.big : state.config.decorations.small;
        case AssetKind::Grass:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string dropdown_label(const EditorState& state, std::uint64_t dropdown) {
    switch (dropdown) {
        case 0:
            return std::string(kind_label(state.kind));
        case 1:
            return state.size == SIZE_SMALL ? "SMALL" : "BIG";
        case 2: {
            const std::uint64_t n = clamp_frames(state.frames_wanted);
            return n == 1 ? "STATIC" : format("{} FRAMES", n);
        }
        case 3:
            switch (state.kind) {
                case AssetKind::Sprite:
                    return format("DUCK {}", std::clamp<std::uint64_t>(state.element, 1, 11));
                case AssetKind::Balloon:
                    return format("BALLOON {}", std::clamp<std::uint64_t>(state.element, 1, 5));
                case AssetKind::Decoration:
                    return format("DECO {}", std::clamp<std::uint64_t>(state.element, 1, 2));
                case AssetKind::Grass:
                    return "";
            }
            return "";
        default:
            return "";
    }
}

std::string tool_label(std::uint64_t index) {
    if (index >= TOOL_GLYPHS.size()) return "";
    std::string out;
    char32_t glyph = TOOL_GLYPHS[index];
    // Lower-case glyphs are shown as capitals, so the tools 'X' and 'x' have the same label.
    if (glyph >= U'a' && glyph <= U'z') glyph = glyph - U'a' + U'A';
    text::append_utf8(out, glyph);
    return out;
}

void refresh_status(EditorState& state) {
    if (state.mode == EditorMode::TRK) {
        state.info_line = track_status(state);
        return;
    }
    if (state.kind == AssetKind::Grass) {
        // The tile is the inked part of the canvas; with no ink it is given as 1X1.
        const auto ink = state.canvas.crop_to_ink();
        state.info_line = format("TYPE: GRASS  TILE {}X{}  MAX {} ROWS {} COLS", ink ? ink->cols : 1,
                                 ink ? ink->rows : 1, GRASS_ROWS, GRASS_COLS);
        return;
    }
    const std::string_view colour = state.colour < COLOURS.size() ? COLOURS[state.colour].name : "WHITE";
    state.info_line = format("TYPE: {}  {}  {}  {}  FRAME {}/{}  {}  {}", kind_label(state.kind),
                             state.kind == AssetKind::Balloon ? std::string("-") : dropdown_label(state, 1),
                             dropdown_label(state, 3), dropdown_label(state, 2), state.frame_index + 1,
                             state.frames_wanted, tool_label(state.tool), colour);
}

void set_status(EditorState& state, std::string text) { set_status_at(state, std::move(text), now(state)); }

// Stores the time with the text because status_shown measures the message's age from it. An
// expired text is not erased, only no longer reported as shown.
void set_status_at(EditorState& state, std::string text, Instant at) {
    state.status = std::move(text);
    state.status_at = at;
}

bool status_shown(const EditorState& state, Instant at) {
    return state.status && at - state.status_at < STATUS_SHOWN;
}

void show_canvas(EditorState& state) {
    // Leaving the settings panel throws away typed text and any value still waiting to be
    // committed. It returns early, so the canvas scroll is kept.
    if (state.mode == EditorMode::CFG) {
        state.cfg.typing_row.reset();
        state.cfg.text_buffer.clear();
        state.cfg.text_editing = false;
        state.cfg.open_dropdown.reset();
        state.cfg.pending.reset();
        state.mode = EditorMode::DRAW;
        return;
    }
    const bool from_trk = state.mode == EditorMode::TRK;
    state.mode = EditorMode::DRAW;
    state.open_dropdown.reset();
    if (from_trk) {
        // The note strip and the canvas share scroll_x, so the canvas's own position is restored
        // from saved_scroll_x on leaving the strip.
        state.scroll_x = state.saved_scroll_x;
        state.scroll_y = 0;
    }
}

void scroll_x(EditorState& state, std::int32_t delta, std::uint64_t visible) {
    const std::uint64_t content = state.mode == EditorMode::TRK ? state.trk.strip_len : canvas_cols(state);
    state.scroll_x = scrolled(state.scroll_x, delta, content, visible);
}

void scroll_y(EditorState& state, std::int32_t delta, std::uint64_t visible) {
    const std::uint64_t content = state.mode == EditorMode::TRK ? 3 : paintable_rows(state);
    state.scroll_y = scrolled(state.scroll_y, delta, content, visible);
}

void scroll_assets(EditorState& state, std::int32_t delta, std::uint64_t visible) {
    state.assign.asset_scroll =
        scrolled(state.assign.asset_scroll, delta, state.assign.assets.size(), visible);
}

}  // namespace zembrio::editor
