/*
 * Turns window events into changes of one shared editor state and passes finished frames to the
 * presenter. `handle` dispatches by event type; pointer moves store the position first, because
 * clicks, the wheel and the list scrolling keys test against that stored position. Handlers that
 * need geometry compute a new layout from the window size and the state. A left press may start a
 * paint stroke or a slider drag, later moves continue it, and the release ends both. Keys pass
 * through a fixed order: Escape, Control shortcuts, F1 to F4, the keys that settings mode claims,
 * then movement and typing.
 */
#include "core/editor/app.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/editor/assign.hpp"
#include "core/editor/drafts.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/settings_panel.hpp"
#include "core/editor/strokes.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"

namespace zembrio::editor {
namespace {

// Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
// before the cast. The bound 9.2e18 lies a little below 2^63 (about 9.223e18), so whatever reaches
// the cast fits. Fractions are cut toward zero: -0.5 gives 0.
std::int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Both 32-bit limits are exact as doubles, so the clamped value can be cast. NaN needs its own
// test because it would pass through the clamp unchanged.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Pixels rounded half away from zero per step, or whole lines truncated.
std::int32_t wheel_steps(double amount, bool pixels, double step) {
    // With a step of 16, 24 pixels give 1.5 and so 2 steps, while 7 pixels give 0.44 and so none;
    // 0.9 of a line also gives none. No remainder is kept for the next event.
    return saturate_i32(pixels ? std::round(amount / step) : std::trunc(amount));
}

// Moves a scroll offset and keeps it in 0..max. The value is capped at INT32_MAX first, so the
// signed sum cannot overflow for the 32-bit sized deltas used here. With max 12, 5 moved by -8
// gives 0 and 5 moved by 10 gives 12. An offset already above max is pulled back as well.
std::uint64_t clamp_add(std::uint64_t value, std::int64_t delta, std::uint64_t max) {
    const std::int64_t moved = static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT32_MAX)) + delta;
    return moved <= 0 ? 0 : std::min(static_cast<std::uint64_t>(moved), max);
}

// Unsigned subtraction that stops at 0. The scroll limits rely on it: a list shorter than its view
// gets the limit 0 instead of a huge wrapped number.
std::uint64_t sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The range test must come first, as it keeps a row at or beyond SETTING_COUNT from being used as
// an index.
bool is_text_row(std::uint64_t row) {
    return row < SETTING_COUNT && std::holds_alternative<setting_kind::Text>(setting_rows()[row].kind);
}

// `on_click` lets these four buttons past its dropdown handling, so a press on one acts at once
// even while a dropdown is open.
bool is_mode_button(const EditorHit& hit) {
    return std::holds_alternative<hit::AssignButton>(hit) || std::holds_alternative<hit::DrawButton>(hit) ||
           std::holds_alternative<hit::CfgButton>(hit) || std::holds_alternative<hit::TrkButton>(hit);
}

}  // namespace

void EditorApp::handle(const EditorEvent& e) {
    std::visit(Overloaded{
                   [&](const event::Key& k) { on_key(k); },
                   [&](const event::ModifiersChanged& m) { modifiers = m.modifiers; },
                   [&](const event::PointerMoved& p) {
                       // Both coordinates are stored before the call, because `on_pointer_moved`
                       // reads the members and takes no position itself.
                       pointer_x = saturate_i64(p.x);
                       pointer_y = saturate_i64(p.y);
                       on_pointer_moved();
                   },
                   [&](const event::Button& b) {
                       if (b.button != MouseButton::Left) return;
                       if (b.pressed)
                           on_click();
                       else
                           on_release();
                   },
                   [&](const event::Wheel& w) { on_wheel(w); },
                   [&](const event::Resized& r) {
                       // A reported size of 0 becomes 1, so the layout and the renderer are never
                       // given an empty window.
                       width = std::max<std::uint32_t>(r.width, 1);
                       height = std::max<std::uint32_t>(r.height, 1);
                   },
                   [&](const event::CloseRequested&) { close(); },
                   [&](const event::Frame&) {
                       // The hook runs before rendering, so its changes to the state appear in
                       // this same frame. Either callback may be unset.
                       if (presenter.before_frame) presenter.before_frame(state);
                       if (presenter.present) presenter.present(render_frame(width, height, state));
                   },
               },
               e);
}

EditorLayout EditorApp::layout() const { return EditorLayout::compute(width, height, state); }

void EditorApp::close() {
    // Every close writes a setting being typed first, as Escape does; a value that cannot be
    // written has its failure line and is told in the log too, as no frame shows it any more.
    if (const auto row = state.cfg.typing_row) {
        // `row` is a copy taken before `end_typing`, so the label can still be looked up whatever
        // that call does to `typing_row`. The range test guards the lookup.
        if (auto error = end_typing(state); error && *row < SETTING_COUNT)
            trace::warn(
                format("editor: {} was not written at close: {}", setting_rows()[*row].label, *error));
    }
    exiting = true;
    if (presenter.close) presenter.close(state);
}

// Works in two stages. First an open drawing dropdown or a canvas cell may use up the click; what
// remains goes to the visit, one branch per kind of hit. The hit is found once, before anything
// changes, so it refers to the layout as it was at the press.
void EditorApp::on_click() {
    EditorState& s = state;
    const EditorLayout l = layout();
    const EditorHit hit = hit_test(l, s, pointer_x, pointer_y);
    if (!is_mode_button(hit)) {
        if (s.mode == EditorMode::DRAW && s.open_dropdown) {
            const auto* option = std::get_if<hit::DropdownOption>(&hit);
            // While a dropdown is open, a click that is not on one of its own options closes it
            // and does nothing else, so a click on the canvas does not paint. The exception is
            // another enabled header: with dropdown 0 open, a click on header 2 switches to 2,
            // while a click on header 0 just closes it.
            if (!option || option->header != *s.open_dropdown) {
                const std::uint64_t open = *s.open_dropdown;
                s.open_dropdown.reset();
                if (const auto* header = std::get_if<hit::DropdownHeader>(&hit);
                    header && header->header != open && header_enabled(s, header->header))
                    s.open_dropdown = header->header;
                return;
            }
        }
        if (const auto* cell = std::get_if<hit::Cell>(&hit)) {
            // The stroke must be open before the first cell is painted; `on_pointer_moved` paints
            // further cells only while it is. The return leaves nothing for the `hit::Cell` branch
            // below to do.
            begin_stroke(s);
            paint_at(s, cell->col, cell->row);
            return;
        }
        // Only arms the drag. The click goes on to the visit, which sets the value at the pressed
        // position, so a press without movement already counts.
        if (const auto* slider = std::get_if<hit::SettingSlider>(&hit)) slider_drag = slider->row;
    }
    // Typing ends before the clicked item acts, so that action sees the state after the text was
    // dealt with. A click on a text setting is left to `start_typing`.
    if (s.cfg.typing_row && !std::holds_alternative<hit::SettingText>(hit)) end_typing(s);
    const Instant at = now(s);
    std::visit(Overloaded{
                   [&](const hit::DropdownHeader& h) {
                       if (header_enabled(s, h.header)) s.open_dropdown = h.header;
                   },
                   [&](const hit::DropdownOption& o) { choose_option(s, o.header, o.option); },
                   [&](const hit::Tool& t) {
                       if (t.index >= TOOL_GLYPHS.size()) return;
                       s.tool = t.index;
                       refresh_status(s);
                   },
                   [&](const hit::Colour& c) {
                       if (c.index >= COLOURS.size()) return;
                       s.colour = c.index;
                       refresh_status(s);
                   },
                   [&](const hit::Cell&) {},
                   [&](const hit::NameField&) {},
                   [&](const hit::Save&) {
                       if (s.mode == EditorMode::TRK) {
                           request_track_save(s);
                       } else if (s.mode == EditorMode::DRAW) {
                           store_or_save(s, at);
                       }
                   },
                   [&](const hit::AssignButton&) { open_assign(s); },
                   [&](const hit::DrawButton&) { show_canvas(s); },
                   [&](const hit::Target& t) { select_target(s, t.index); },
                   [&](const hit::Asset& a) { click_asset(s, a.index); },
                   [&](const hit::Clear&) { clear_selected(s); },
                   [&](const hit::CfgButton&) { open_settings(s); },
                   [&](const hit::SettingSlider& r) {
                       if (r.row < l.settings_scroll) return;
                       // The fraction is 0 at the slider's left end and 1 a full SLIDER_LEN
                       // further right. It is not clamped here, so a pointer beside the slider
                       // yields a value below 0 or above 1. `on_pointer_moved` uses the same
                       // formula, which keeps press and drag in agreement.
                       const auto fraction = static_cast<float>(pointer_x - l.settings.x - SLIDER_LEFT) /
                                             static_cast<float>(SLIDER_LEN);
                       if (auto value = settings_slider_value(s, r.row, fraction))
                           commit_setting(s, r.row, *value);
                   },
                   [&](const hit::SettingToggle& r) {
                       if (r.row >= SETTING_COUNT) return;
                       const SettingValue v = s.config.setting_value(setting_rows()[r.row]);
                       if (const auto* b = std::get_if<setting::Bool>(&v))
                           commit_setting(s, r.row, setting::Bool{!b->value});
                   },
                   [&](const hit::SettingText& r) {
                       if (is_text_row(r.row)) start_typing(s, r.row);
                   },
                   [&](const hit::SettingDropdown& r) { s.cfg.open_dropdown = r.row; },
                   [&](const hit::SettingAction& r) { personality_action(s, r.row); },
                   [&](const hit::SettingOption& o) {
                       s.cfg.open_dropdown.reset();
                       commit_setting(s, o.row, setting::Choice{o.option});
                   },
                   [&](const hit::TrkButton&) {
                       if (s.mode != EditorMode::TRK) open_track(s);
                   },
                   [&](const hit::PaletteNote& p) {
                       if (p.index >= PALETTE_SIZE) return;
                       s.trk.palette = p.index;
                       refresh_status(s);
                   },
                   [&](const hit::StripStep& st) { toggle_note(s, st.step); },
                   [&](const hit::Track& t) {
                       if (t.index >= s.trk.track_names.size()) return;
                       // The name is copied, as the call receives the state that owns the list and
                       // a reference into it would dangle if the list were replaced.
                       const std::string name = s.trk.track_names[t.index];
                       if (!request_track_load(s, name))
                           set_status_at(s, "LOAD FAILED: TRACK NAME INVALID", at);
                   },
                   [&](const hit::Nothing&) {},
               },
               hit);
}

void EditorApp::on_enter() {
    EditorState& s = state;
    const Instant at = now(s);
    switch (s.mode) {
        case EditorMode::CFG:
            return;
        case EditorMode::DRAW:
            // An offered draft takes Enter before saving does, so the drawing is not stored by the
            // press that answers the offer.
            if (s.offered_draft) {
                if (presenter.load_offered_draft) {
                    presenter.load_offered_draft(s);
                } else {
                    // With no loader the offer is dropped, so the next Enter reaches
                    // `store_or_save` instead of stopping here again.
                    s.offered_draft.reset();
                    set_status_at(s, "NO DRAFT FOLDER", at);
                }
                return;
            }
            store_or_save(s, at);
            return;
        case EditorMode::ASSIGN:
            assign_enter(s, at);
            return;
        case EditorMode::TRK:
            if (!request_track_play(s)) set_status_at(s, "TRACK NAME INVALID", at);
            return;
    }
}

// Track mode has its own note history and its result is reported here. The other modes, settings
// and assignment included, go through `undo_key` and `redo_key`.
void EditorApp::undo_or_redo(bool redo) {
    EditorState& s = state;
    if (s.mode != EditorMode::TRK) {
        if (redo)
            redo_key(s);
        else
            undo_key(s);
        return;
    }
    if (redo)
        set_status(s, redo_note(s) ? "REDONE" : "NOTHING TO REDO");
    else
        set_status(s, undo_note(s) ? "UNDONE" : "NOTHING TO UNDO");
}

void EditorApp::type_setting(const event::Key& key) {
    if (state.mode != EditorMode::CFG) return;
    if (key.code == KeyCode::Character)
        type_setting_text(state, key.text);
    else if (key.code == KeyCode::Backspace)
        setting_backspace(state);
}

// Keys other than Backspace and characters are still passed on, as empty text without a backspace.
void EditorApp::type_name(const event::Key& key) {
    editor::type_name(
        state, TypedKey{key.code == KeyCode::Backspace, key.code == KeyCode::Character ? key.text : ""});
}

void EditorApp::on_key(const event::Key& key) {
    EditorState& s = state;
    // Each press undoes one layer, innermost first: an open dropdown, then typing, then a draft
    // offer, then the current mode. Only a press on the canvas with none of these pending closes
    // the editor.
    if (key.code == KeyCode::Escape) {
        if (s.open_dropdown)
            s.open_dropdown.reset();
        else if (s.cfg.open_dropdown)
            s.cfg.open_dropdown.reset();
        else if (s.cfg.typing_row)
            end_typing(s);
        else if (s.offered_draft)
            decline_draft(s);
        else if (s.mode != EditorMode::DRAW)
            show_canvas(s);
        else
            close();
        return;
    }
    if (key.code == KeyCode::Character && modifiers.control) {
        const char c = key.text.empty() ? '\0' : key.text.front();
        // Shift usually turns the letter into a capital, so both cases are tested. Control+Z
        // undoes, Control+Shift+Z redoes, and Control+Y redoes with or without Shift. Empty text
        // becomes a zero character, which matches neither.
        if (c == 'z' || c == 'Z') return undo_or_redo(modifiers.shift);
        if (c == 'y' || c == 'Y') return undo_or_redo(true);
        // Any other Control combination is a shortcut, never typing: the editor chord's own
        // key (Ctrl+Shift+D by default) reaches this window before the chord's close request,
        // and must not end up in the text that close writes.
        return;
    }
    switch (key.code) {
        case KeyCode::F1:
            open_settings(s);
            return;
        case KeyCode::F2:
            drop_typing(s);
            open_assign(s);
            return;
        case KeyCode::F3:
            drop_typing(s);
            if (s.mode != EditorMode::TRK) open_track(s);
            return;
        case KeyCode::F4:
            drop_typing(s);
            show_canvas(s);
            return;
        default:
            break;
    }
    // Settings mode must claim Enter, Space and the left and right arrows before the general
    // switch, which would treat them as other commands. Up, Down and the page keys fall through to
    // `vertical_move`, and characters to `type_setting`.
    if (s.mode == EditorMode::CFG) {
        if (key.code == KeyCode::Enter || key.code == KeyCode::Space) {
            if (s.cfg.typing_row) {
                end_typing(s);
            } else if (s.cfg.cursor == PERSONALITY_RANDOMISE_ROW || s.cfg.cursor == PERSONALITY_RESET_ROW) {
                personality_action(s, s.cfg.cursor);
            } else {
                press_setting(s);
                commit_pending(s);
            }
            return;
        }
        if (key.code == KeyCode::ArrowLeft || key.code == KeyCode::ArrowRight) {
            // A step that succeeds is committed at once. When there is nothing to step, either
            // arrow opens a text row for typing.
            if (step_setting(s, key.code == KeyCode::ArrowLeft ? -1 : 1))
                commit_pending(s);
            else if (is_text_row(s.cfg.cursor))
                start_typing(s, s.cfg.cursor);
            return;
        }
    }
    const EditorLayout l = layout();
    // A page is the number of visible body rows. A count of 0 or one above INT32_MAX becomes 1, so
    // the key still moves and the delta survives the narrowing to 32 bits in `vertical_move`.
    const std::int64_t page =
        l.body_rows >= 1 && l.body_rows <= INT32_MAX ? static_cast<std::int64_t>(l.body_rows) : 1;
    switch (key.code) {
        case KeyCode::ArrowDown:
            return vertical_move(1);
        case KeyCode::ArrowUp:
            return vertical_move(-1);
        case KeyCode::PageDown:
            return vertical_move(page);
        case KeyCode::PageUp:
            return vertical_move(-page);
        case KeyCode::Enter:
            return on_enter();
        case KeyCode::ArrowLeft:
            return scroll_canvas_x(-1);
        case KeyCode::ArrowRight:
            return scroll_canvas_x(1);
        default:
            if (s.mode == EditorMode::CFG)
                type_setting(key);
            else
                type_name(key);
            return;
    }
}

void EditorApp::vertical_move(std::int64_t delta) {
    EditorState& s = state;
    const EditorLayout l = layout();
    switch (s.mode) {
        case EditorMode::CFG:
            move_settings_cursor(s, delta, l.settings_rows);
            return;
        case EditorMode::DRAW:
            scroll_y(s, static_cast<std::int32_t>(delta), l.body_rows);
            return;
        case EditorMode::TRK:
            // The limit is the last offset that still fills the view: 20 tracks make 33 rows, and
            // with 25 body rows the offset stops at 8.
            s.side_scroll = clamp_add(s.side_scroll, delta, sat(s.trk.track_names.size() + 13, l.body_rows));
            return;
        case EditorMode::ASSIGN:
            // The pointer chooses which of the two lists moves, for the keyboard as well as for
            // the wheel.
            if (l.target_list.contains(pointer_x, pointer_y)) {
                // One body row is not counted and at most 19 targets are shown: 30 body rows give
                // 19, 10 give 9. The offset then stops where the last target is still in view.
                const std::uint64_t shown =
                    std::min<std::uint64_t>(sat(std::max<std::uint64_t>(l.body_rows, 1), 1), 19);
                s.assign.target_scroll =
                    clamp_add(s.assign.target_scroll, delta, sat(ASSIGN_TARGETS.size(), shown));
            } else {
                scroll_assets(s, static_cast<std::int32_t>(delta), l.body_rows);
            }
            return;
    }
}

void EditorApp::on_wheel(const event::Wheel& w) {
    EditorState& s = state;
    const EditorLayout l = layout();
    // Sideways movement wins. Once it amounts to a step, the vertical part of the same event is
    // ignored, even in the modes that do not scroll sideways.
    if (const std::int32_t across = wheel_steps(w.x, w.pixels, 16.0); across != 0) {
        if (s.mode == EditorMode::DRAW || s.mode == EditorMode::TRK) scroll_x(s, across, l.visible_cols);
        return;
    }
    // A positive wheel amount lowers the offset, hence the minus. The value is widened first
    // because negating the smallest 32-bit integer would overflow.
    const std::int64_t delta = -static_cast<std::int64_t>(wheel_steps(w.y, w.pixels, 24.0));
    if (delta == 0) return;
    switch (s.mode) {
        case EditorMode::ASSIGN:
            return vertical_move(delta);
        case EditorMode::CFG:
            wheel_settings(s, delta, l.settings_rows);
            return;
        case EditorMode::DRAW:
        case EditorMode::TRK: {
            if (l.side_strip.contains(pointer_x, pointer_y)) {
                const std::uint64_t items = s.mode == EditorMode::DRAW ? 28 : s.trk.track_names.size() + 13;
                s.side_scroll = clamp_add(s.side_scroll, delta, sat(items, l.body_rows));
            } else if (s.mode == EditorMode::TRK) {
                // Away from the side strip, the vertical wheel moves the track view sideways,
                // through the same `scroll_x` as real horizontal movement.
                scroll_x(s, static_cast<std::int32_t>(delta), l.visible_cols);
            } else {
                scroll_y(s, static_cast<std::int32_t>(delta), l.body_rows);
            }
            return;
        }
    }
}

// A slider drag comes before a stroke and commits a value on each move. Only the horizontal
// position matters, so the pointer may leave the slider's row without ending the drag.
void EditorApp::on_pointer_moved() {
    const EditorLayout l = layout();
    if (slider_drag) {
        if (*slider_drag < l.settings_scroll) return;
        const auto fraction =
            static_cast<float>(pointer_x - l.settings.x - SLIDER_LEFT) / static_cast<float>(SLIDER_LEN);
        if (auto value = settings_slider_value(state, *slider_drag, fraction))
            commit_setting(state, *slider_drag, *value);
        return;
    }
    if (!state.stroke) return;
    const EditorHit hit = hit_test(l, state, pointer_x, pointer_y);
    // Leaving the canvas paints nothing but keeps the stroke open, so painting resumes when the
    // pointer returns with the button still down.
    if (const auto* cell = std::get_if<hit::Cell>(&hit)) paint_at(state, cell->col, cell->row);
}

// Runs wherever the pointer is, so a drag or stroke released outside its area does not stay
// active.
void EditorApp::on_release() {
    end_stroke(state);
    slider_drag.reset();
}

void EditorApp::scroll_canvas_x(std::int32_t delta) {
    if (state.mode == EditorMode::ASSIGN || state.mode == EditorMode::CFG) return;
    scroll_x(state, delta, layout().visible_cols);
}

}  // namespace zembrio::editor
