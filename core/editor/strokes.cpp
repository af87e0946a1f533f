/*
 * Turns presses and drags on the canvas into strokes and moves those strokes between an undo and a
 * redo list. begin_stroke opens a stroke, paint_cell writes cells and records them in it, and
 * end_stroke hands it to the history and marks the draft due. undo and redo pop a stroke and write
 * its old or new values back through write_back. The open stroke, the canvas and the history all
 * live in EditorState.
 */
#include "core/editor/strokes.hpp"

#include <utility>

#include "core/editor/drafts.hpp"
#include "core/editor/state.hpp"

namespace zembrio::editor {
namespace {

// Writes old (or new) values back, skipping cells the current canvas does not have.
void write_back(Sprite& canvas, const Stroke& stroke, bool old) {
    // A stroke lists each cell once, so the order of writing does not matter in either direction.
    for (const CellChange& c : stroke.changes) {
        if (c.col >= canvas.cols || c.row >= canvas.rows) continue;
        const std::uint64_t i = c.row * canvas.cols + c.col;
        if (i >= canvas.chars.size() || i >= canvas.colors.size()) continue;
        const Cell& value = old ? c.old : c.now;
        canvas.chars[i] = value.ch;
        canvas.colors[i] = value.color;
    }
}

}  // namespace

void Stroke::record(std::uint64_t col, std::uint64_t row, Cell old, Cell now) {
    // A cell going from space to 'x' to 'o' in one stroke ends as a single change from space to
    // 'o', so one undo restores the space. The search runs through every cell touched so far.
    for (CellChange& c : changes) {
        if (c.col == col && c.row == row) {
            c.now = now;
            return;
        }
    }
    changes.push_back({old, now, col, row});
}

void UndoHistory::push(Stroke stroke) {
    if (stroke.empty()) return;
    // The undone strokes were recorded against the drawing as it was before this new one, so they
    // can no longer be put back.
    redo.clear();
    undo.push_back(std::move(stroke));
    while (undo.size() > max_undo) undo.pop_front();
}

std::optional<Stroke> UndoHistory::pop_undo() {
    if (undo.empty()) return std::nullopt;
    Stroke s = std::move(undo.back());
    undo.pop_back();
    // The stroke is kept whole on the other list, since it holds both the old and the new values
    // and serves either direction.
    redo.push_back(s);
    return s;
}

std::optional<Stroke> UndoHistory::pop_redo() {
    if (redo.empty()) return std::nullopt;
    Stroke s = std::move(redo.back());
    redo.pop_back();
    // No limit is needed here: the strokes in redo came out of undo, so moving one back cannot
    // raise the total.
    undo.push_back(s);
    return s;
}

void UndoHistory::clear() {
    undo.clear();
    redo.clear();
}

bool is_paintable(const EditorState& state, std::uint64_t col, std::uint64_t row) {
    const Sprite& canvas = state.canvas;
    if (col >= canvas.cols || row >= canvas.rows) return false;
    switch (state.kind) {
        case AssetKind::Balloon: {
            // The mask is row-major in the disc's width. An index past its end is refused, so an
            // empty mask makes nothing paintable.
            const std::uint64_t i = col + row * state.disc.width;
            return i < state.disc_mask.size() && state.disc_mask[i] == 1;
        }
        case AssetKind::Grass:
            return true;
        default:
            return row < paintable_rows(state);
    }
}

void paint_cell(EditorState& state, std::uint64_t col, std::uint64_t row) {
    if (!is_paintable(state, col, row) || state.tool >= TOOL_GLYPHS.size() || state.colour >= COLOURS.size())
        return;
    const Cell now{TOOL_GLYPHS[state.tool], COLOURS[state.colour].rgb};
    Sprite& canvas = state.canvas;
    const std::uint64_t i = row * canvas.cols + col;
    if (i >= canvas.chars.size() || i >= canvas.colors.size()) return;
    const Cell old{canvas.chars[i], canvas.colors[i]};
    // Painting the same glyph in the same colour records nothing, so a stroke made only of such
    // cells stays empty and adds no undo step.
    if (old == now) return;
    canvas.chars[i] = now.ch;
    canvas.colors[i] = now.color;
    // Without an open stroke the cell changes but cannot be undone; paint_at opens one for that
    // reason.
    if (state.stroke) state.stroke->record(col, row, old, now);
    refresh_status(state);
}

void paint_at(EditorState& state, std::uint64_t col, std::uint64_t row) {
    if (state.stroke) {
        paint_cell(state, col, row);
        return;
    }
    state.stroke = Stroke{};
    paint_cell(state, col, row);
    end_stroke(state);
}

void begin_stroke(EditorState& state) { state.stroke = Stroke{}; }

void end_stroke(EditorState& state) {
    if (!state.stroke) return;
    Stroke stroke = std::move(*state.stroke);
    // Closes the stroke before the empty check, so a press that changed nothing does not stay
    // open.
    state.stroke.reset();
    if (stroke.empty()) return;
    state.history.push(std::move(stroke));
    mark_draft_due(state);
}

bool undo(EditorState& state) {
    // A stroke still being drawn is finished first, which makes it the newest step and the one
    // taken back.
    if (state.stroke) end_stroke(state);
    auto stroke = state.history.pop_undo();
    if (!stroke) return false;
    write_back(state.canvas, *stroke, true);
    mark_draft_due(state);
    refresh_status(state);
    return true;
}

bool redo(EditorState& state) {
    auto stroke = state.history.pop_redo();
    if (!stroke) return false;
    write_back(state.canvas, *stroke, false);
    // Putting a stroke back changes the drawing as much as painting does, so a draft is due again;
    // with an empty redo list this is not reached.
    mark_draft_due(state);
    refresh_status(state);
    return true;
}

void undo_key(EditorState& state) {
    const bool had = !state.history.undo.empty();
    const bool done = undo(state);
    set_status(state, had && done ? "UNDONE" : "NOTHING TO UNDO");
}

void redo_key(EditorState& state) {
    const bool had = !state.history.redo.empty();
    const bool done = redo(state);
    set_status(state, had && done ? "REDONE" : "NOTHING TO REDO");
}

}  // namespace zembrio::editor
