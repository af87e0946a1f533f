// The editor's top bar and status band in the overlay grid (6 × 10 pixel cells, block-font
// text): the dropdown headers and their lists, the name field, SAVE, the mode buttons, the
// status line that fits the band's width, and the latest status message.
#pragma once

#include <string>

#include "core/editor/layout.hpp"
#include "core/grid.hpp"

namespace zembrio::editor {

inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb GREY{128, 128, 128};
inline constexpr Rgb YELLOW{255, 255, 80};

// The one-line summary of the mode: the first of ever shorter texts that fits the band.
std::string status_line(const EditorState& state, const EditorLayout& layout);

void render_top_bar(Grid& overlay, const EditorLayout& layout, const EditorState& state);

}  // namespace zembrio::editor
