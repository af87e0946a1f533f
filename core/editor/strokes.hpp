// Painting the editor's canvas: one press, its drag and the release form a stroke that
// remembers every cell it changed; finished strokes are the steps of a bounded undo
// history. Runs on the editor's window thread, like every editor operation.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/grid.hpp"

namespace zembrio::editor {

struct EditorState;

// A cell's glyph and colour.
struct Cell {
    char32_t ch = U' ';
    Rgb color = Rgb::white();
    bool operator==(const Cell&) const = default;
};

struct CellChange {
    Cell old;  // before the stroke first touched the cell
    Cell now;  // after its latest touch
    std::uint64_t col = 0;
    std::uint64_t row = 0;
    bool operator==(const CellChange&) const = default;
};

// The cells in the order first touched, each once.
struct Stroke {
    std::vector<CellChange> changes;

    // A cell seen before keeps its first `old` and takes the new value.
    void record(std::uint64_t col, std::uint64_t row, Cell old, Cell now);
    bool empty() const { return changes.empty(); }
    bool operator==(const Stroke&) const = default;
};

struct UndoHistory {
    static constexpr std::size_t max_undo = 200;
    std::deque<Stroke> undo;  // newest at the back
    std::deque<Stroke> redo;

    // An empty stroke changes nothing; another empties `redo` and drops the oldest
    // strokes beyond 200.
    void push(Stroke stroke);
    std::optional<Stroke> pop_undo();
    std::optional<Stroke> pop_redo();
    void clear();
};

// Inside the canvas and paintable for the kind: the disc of a balloon, every grass cell,
// the top 70 (big) or 35 (small) rows of a sprite or decoration.
bool is_paintable(const EditorState& state, std::uint64_t col, std::uint64_t row);

// The active glyph and colour into the cell, recorded in the open stroke if any.
void paint_cell(EditorState& state, std::uint64_t col, std::uint64_t row);
// As paint_cell; with no stroke open the cell is a stroke of its own.
void paint_at(EditorState& state, std::uint64_t col, std::uint64_t row);
// A press on the canvas: any open stroke is dropped unrecorded, a new one opens.
void begin_stroke(EditorState& state);
// The open stroke becomes an undo step (when it changed anything) and the draft is due.
void end_stroke(EditorState& state);
// True when a stroke was taken back or put back.
bool undo(EditorState& state);
bool redo(EditorState& state);
// Ctrl+Z and Ctrl+Y as the keys do them: the operation and "UNDONE" / "NOTHING TO UNDO"
// ("REDONE" / "NOTHING TO REDO").
void undo_key(EditorState& state);
void redo_key(EditorState& state);

}  // namespace zembrio::editor
