// Poses and saving: the frame count, storing a pose (with the ghost of the one before),
// Enter and SAVE, the document built from the poses, what a save points at the saved
// document, and typing into the name field.
#pragma once

#include <cstdint>
#include <string>

#include "core/drawn.hpp"
#include "core/editor/clock.hpp"

namespace zembrio::editor {

struct EditorState;

// 1 to 4 poses (0 counts as 1). Lowering the count below the poses drawn keeps the
// first count − 1 stored poses, so the canvas stays the last pose and a save never
// holds more frames than the count.
void set_frame_count(EditorState& state, std::uint64_t count);
void store_frame(EditorState& state, Instant now);
// Enter in DRAW and the SAVE button: the next pose, or "SAVING..." and a save next frame.
void store_or_save(EditorState& state, Instant now);
void save_asset(EditorState& state, Instant now);
DrawnAsset to_drawn_doc(const EditorState& state);
void apply_saved_assignment(EditorState& state, const std::string& name);

// A key typed into a name field: Backspace, or the text the key carries.
struct TypedKey {
    bool backspace = false;
    std::string text{};
};
// Edits `name` in DRAW and the track name in TRK; other modes ignore it.
void type_name(EditorState& state, const TypedKey& key);
// The field rule: a-z, 0-9, '_' and '-' appended up to 24 characters.
void type_into(std::string& field, const TypedKey& key);

}  // namespace zembrio::editor
