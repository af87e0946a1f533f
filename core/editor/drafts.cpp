/*
 * Turns changes of the drawing into queued draft writes and deletes, and a loaded draft back into
 * the editor's state. A change sets a deadline, the frame's timer queues a write once it has
 * passed, and closing queues a due one without waiting. `last_draft` remembers the kind and name
 * queued or restored last, which lets a rename or an emptied drawing delete the copy that would
 * otherwise be left behind.
 */
#include "core/editor/drafts.hpp"

#include <algorithm>
#include <utility>

#include "core/balloon.hpp"
#include "core/editor/state.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"

namespace zembrio::editor {
namespace {

// Only characters count: a coloured space is no ink, and a sprite without cells has none.
bool holds_ink(const Sprite& sprite) {
    return std::any_of(sprite.chars.begin(), sprite.chars.end(), [](char32_t c) { return c != U' '; });
}

bool drawing_has_ink(const EditorState& state) {
    return holds_ink(state.canvas) ||
           std::any_of(state.stored_frames.begin(), state.stored_frames.end(), holds_ink);
}

}  // namespace

const std::string& action_name(const DraftAction& action) {
    return std::visit([](const auto& a) -> const std::string& { return a.name; }, action);
}

const std::string& effective_name(const EditorState& state) {
    return state.name.empty() ? state.default_name : state.name;
}

// Each call moves the deadline, so changes at 0 s and 0.6 s lead to one write, due at 1.6 s.
void mark_draft_due(EditorState& state) {
    state.draft_due = true;
    state.draft_deadline = now(state) + DRAFT_DELAY;
}

void clear_draft_due(EditorState& state) {
    state.draft_due = false;
    state.draft_deadline.reset();
}

void draft_timer(EditorState& state) {
    if (!state.draft_due || !state.draft_deadline || now(state) < *state.draft_deadline) return;
    clear_draft_due(state);
    queue_draft(state);
}

void queue_draft(EditorState& state) {
    const std::string name = effective_name(state);
    // A drawing renamed from "a" to "b" queues a delete of "a" and then a write of "b"; an
    // unchanged kind and name queue the write alone.
    if (state.last_draft && (state.last_draft->first != state.kind || state.last_draft->second != name))
        state.draft_actions.push_back(DraftDelete{state.last_draft->second, state.last_draft->first});
    state.last_draft = std::pair(state.kind, name);
    state.draft_actions.push_back(DraftWrite{name, to_draft_doc(state), state.kind});
}

DraftDoc to_draft_doc(const EditorState& state) {
    DraftDoc doc;
    doc.kind = state.kind;
    doc.size = size_class(state);
    for (const Sprite& pose : state.stored_frames) doc.frames.push_back(FrameDoc::from_sprite(pose));
    doc.canvas = FrameDoc::from_sprite(state.canvas);
    doc.frames_wanted = state.frames_wanted;
    doc.frame_index = state.frame_index;
    // An empty name field is stored as the default name, which `restore_draft` then puts into the
    // field.
    doc.name = effective_name(state);
    return doc;
}

void offer_draft(EditorState& state, std::string name) {
    state.offered_draft = std::move(name);
    set_status(state, "DRAFT FOUND - ENTER LOADS ESC SKIPS");
    refresh_status(state);
}

void decline_draft(EditorState& state) {
    state.offered_draft.reset();
    refresh_status(state);
}

void restore_draft(EditorState& state, const DraftDoc& draft) {
    state.kind = draft.kind;
    state.size = draft.size == SizeClass::Small ? SIZE_SMALL : SIZE_BIG;
    const bool framed = draft.kind == AssetKind::Sprite || draft.kind == AssetKind::Decoration;
    // At least 1, because the next line subtracts 1 from this unsigned count. With 3 poses wanted,
    // a frame index of 7 becomes 2.
    state.frames_wanted = framed ? std::clamp<std::uint64_t>(draft.frames_wanted, 1, 4) : 1;
    state.frame_index = std::min(draft.frame_index, state.frames_wanted - 1);
    // The canvas is the last pose, so at most frames_wanted − 1 stored ones come back.
    state.stored_frames.clear();
    for (const FrameDoc& frame : draft.frames) {
        if (state.stored_frames.size() + 1 >= state.frames_wanted) break;
        // A pose with inconsistent cells is skipped without using up a place.
        if (auto sprite = frame_to_sprite(frame)) state.stored_frames.push_back(std::move(*sprite));
    }
    auto canvas = frame_to_sprite(draft.canvas);
    state.canvas = canvas ? std::move(*canvas) : Sprite{};
    if (!draft.name.empty()) state.name = draft.name;
    state.history.clear();
    state.stroke.reset();
    state.offered_draft.reset();
    // Needs the kind and name set above: the next write under the same pair then deletes nothing,
    // while one after a rename deletes this draft.
    state.last_draft = std::pair(state.kind, effective_name(state));
    state.disc_mask.clear();
    if (state.kind == AssetKind::Balloon)
        state.disc_mask =
            balloon::disc_mask(state.disc.width, state.disc.height, state.disc.rx, state.disc.ry);
    mark_draft_due(state);
    refresh_status(state);
}

std::optional<Sprite> frame_to_sprite(const FrameDoc& frame) {
    std::uint64_t cells = 0;
    // Unchecked, 2^32 columns by 2^32 rows would wrap to 0, and other sizes to a small count that
    // short arrays could match.
    if (__builtin_mul_overflow(frame.cols, frame.rows, &cells)) return std::nullopt;
    if (cells == 0 || frame.chars.size() != cells || frame.colors.size() != cells) return std::nullopt;
    return Sprite{frame.chars, frame.colors, frame.cols, frame.rows};
}

void draft_failed(EditorState& state, const std::string& name, const std::string& error) {
    trace::warn(format("editor: draft {} failed: {}", name, error));
    set_status(state, format("DRAFT FAILED: {}", error));
}

void close_drafts(EditorState& state) {
    if (state.draft_due) {
        clear_draft_due(state);
        queue_draft(state);
        return;
    }
    if (!state.last_draft) return;
    // Stored poses count as well, so a blank canvas beside a drawn pose keeps the draft.
    if (!drawing_has_ink(state)) {
        state.draft_actions.push_back(DraftDelete{state.last_draft->second, state.last_draft->first});
        state.last_draft.reset();
    } else {
        trace::info("editor: draft kept on exit");
    }
}

void closing_status(EditorState& state) {
    if (drawing_has_ink(state)) set_status(state, "DRAFT SAVED - CLOSING");
}

}  // namespace zembrio::editor
