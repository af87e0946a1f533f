// The editor's crash drafts: when the drawing is due for a copy, what is queued for the
// draft worker, the document built from the state, and the offer and restoring of a
// draft at start. The files are written by the shell's draft worker; nothing here
// touches one.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/draft.hpp"

namespace zembrio::editor {

struct EditorState;

struct DraftWrite {
    std::string name;
    DraftDoc doc;
    AssetKind kind = AssetKind::Sprite;
    bool operator==(const DraftWrite&) const = default;
};

struct DraftDelete {
    std::string name;
    AssetKind kind = AssetKind::Sprite;
    bool operator==(const DraftDelete&) const = default;
};

using DraftAction = std::variant<DraftWrite, DraftDelete>;

const std::string& action_name(const DraftAction& action);

// `name`, or `default_name` when the field is empty.
const std::string& effective_name(const EditorState& state);

// A change: the draft is written one second after the last of a run of changes.
void mark_draft_due(EditorState& state);
// A load or save: nothing is due.
void clear_draft_due(EditorState& state);
// The frame's timer: queues the draft once its deadline has passed.
void draft_timer(EditorState& state);
// A delete of the last draft when its kind or name differs from the current drawing's,
// then a write of the drawing under its effective name.
void queue_draft(EditorState& state);
DraftDoc to_draft_doc(const EditorState& state);

void offer_draft(EditorState& state, std::string name);
void decline_draft(EditorState& state);
void restore_draft(EditorState& state, const DraftDoc& draft);

// The frame as a sprite when its cells are consistent: cols × rows (without overflow)
// characters and as many colours, not zero.
std::optional<Sprite> frame_to_sprite(const FrameDoc& frame);

// A worker's failed answer: a warning and "DRAFT FAILED: {}".
void draft_failed(EditorState& state, const std::string& name, const std::string& error);

// The draft steps of closing that touch the state: a due draft is queued now; otherwise
// the last draft of an empty drawing is deleted, or kept with a trace line.
void close_drafts(EditorState& state);
// "DRAFT SAVED - CLOSING" when the canvas or a stored pose holds ink.
void closing_status(EditorState& state);

}  // namespace zembrio::editor
