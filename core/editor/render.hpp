// The editor's body in the base grid (16 × 24 pixel cells): the canvas with its dots,
// outline, faint previous pose and reference duck in DRAW, the lists in ASSIGN, the
// settings rows in CFG, the note lane in TRK, and the side strip; and the whole frame
// of both grids.
#pragma once

#include "core/editor/layout.hpp"
#include "core/grid.hpp"

namespace zembrio::editor {

void render_side_strip(Grid& base, const EditorLayout& layout, const EditorState& state);
void render_body(Grid& base, const EditorLayout& layout, const EditorState& state);

// Both grids of one frame for a window of the size: cleared, the body, then the top bar.
struct EditorGrids {
    Grid base;
    Grid overlay;
};
EditorGrids render_frame(std::uint32_t width, std::uint32_t height, const EditorState& state);

}  // namespace zembrio::editor
