/*
 * Carries a drawing with one to four poses from canvas to saved asset. The canvas holds the pose
 * in progress and stored_frames the finished ones before it; store_or_save either files the canvas
 * and starts the next pose, or raises save_requested for the last one. save_asset then builds the
 * document, writes it through the save hook and, on success, assigns the asset to the chosen
 * element and queues its drafts for deletion. Key input for the asset and track names is handled
 * here too.
 */
#include "core/editor/poses.hpp"

#include <algorithm>
#include <utility>

#include "core/editor/state.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

bool framed(AssetKind kind) { return kind == AssetKind::Sprite || kind == AssetKind::Decoration; }

// A stored pose or the canvas as the document keeps it.
Sprite document_frame(const EditorState& state, const Sprite& pose) {
    // Balloons keep the full pose and grass shrinks to its ink, with a blank 1 × 1 sprite when
    // nothing is drawn. The other kinds lose what lies outside the paintable rows.
    switch (state.kind) {
        case AssetKind::Balloon:
            return pose;
        case AssetKind::Grass: {
            auto ink = pose.crop_to_ink();
            return ink ? std::move(*ink) : Sprite::blank(1, 1);
        }
        default:
            return crop_rows(pose, paintable_rows(state));
    }
}

}  // namespace

void set_frame_count(EditorState& state, std::uint64_t count) {
    // The clamp to at least 1 also keeps n - 1 from wrapping around. Going from 4 poses to 2 with
    // 3 stored keeps the first, drops 2 and moves frame_index from 3 to 1.
    const std::uint64_t n = std::clamp<std::uint64_t>(count, 1, 4);
    const bool changed = n != state.frames_wanted;
    state.frames_wanted = n;
    // The canvas is always the pose being drawn, so n poses leave room for n − 1 stored
    // ones; the pose index follows, and FRAME never reads past the count.
    std::uint64_t dropped = 0;
    if (state.stored_frames.size() > n - 1) {
        dropped = state.stored_frames.size() - (n - 1);
        state.stored_frames.resize(n - 1);
        // The ghost must follow the cut, or it would go on showing a pose that was dropped.
        state.ghost = state.stored_frames.empty() ? std::nullopt : std::optional(state.stored_frames.back());
        set_status(state, format("DROPPED {} FRAME{}", dropped, dropped == 1 ? "" : "S"));
    }
    state.frame_index = std::min(state.frame_index, n - 1);
    if (changed || dropped > 0) mark_draft_due(state);
    refresh_status(state);
}

void store_frame(EditorState& state, Instant now) {
    // The pose has to be taken before the canvas is blanked below; the ghost gets a copy because
    // the pose itself is then moved into the list.
    Sprite pose = drawn::runtime_frame(state.canvas, state.kind, size_class(state));
    state.ghost = pose;
    state.stored_frames.push_back(std::move(pose));
    state.canvas = blank_canvas(state);
    // A pose waiting in pending_frames becomes the ink of the new canvas, one for each pose
    // stored, in order.
    if (!state.pending_frames.empty()) {
        paste_ink(state.canvas, state.pending_frames.front());
        state.pending_frames.erase(state.pending_frames.begin());
    }
    ++state.frame_index;
    // The undo history and the open stroke belong to the canvas just filed away, so they must not
    // act on the new one.
    state.history.clear();
    state.stroke.reset();
    state.draft_due = true;
    state.draft_deadline = now + DRAFT_DELAY;
    set_status_at(state, "PLEASE DRAW SECOND POSE FOR THE SPRITE", now);
    refresh_status(state);
}

void store_or_save(EditorState& state, Instant now) {
    // With 3 poses wanted, indices 0 and 1 are stored and index 2 asks for the save. Clearing the
    // flag first keeps an earlier request from surviving when a pose is only stored.
    state.save_requested = false;
    if (state.frame_index + 1 < state.frames_wanted) {
        store_frame(state, now);
        return;
    }
    state.save_requested = true;
    set_status_at(state, "SAVING...", now);
}

void save_asset(EditorState& state, Instant now) {
    if (state.frame_index + 1 < state.frames_wanted) {
        store_frame(state, now);
        return;
    }
    const std::string name = effective_name(state);
    if (state.hooks.list) {
        for (const auto& entry : state.hooks.list(state.kind)) {
            // A listed name is accepted only if it is the loaded asset's own, so saving again
            // replaces that asset and no other.
            if (entry.name == name && state.loaded_name != name) {
                set_status_at(state, "NAME IN USE", now);
                return;
            }
        }
    }
    const DrawnAsset doc = to_drawn_doc(state);
    // Without a save hook the result is an ordinary error, so it takes the same path as a failed
    // write and the drafts stay.
    std::expected<void, DrawnError> saved =
        state.hooks.save ? state.hooks.save(doc, state.kind, name)
                         : std::unexpected(DrawnError{DrawnError::Io{"", "no asset folder was injected"}});
    if (saved) {
        apply_saved_assignment(state, name);
        // If the last draft was kept under another name or kind, it is queued for deletion here,
        // as the deletion below covers only the saved name and kind.
        if (state.last_draft && (state.last_draft->first != state.kind || state.last_draft->second != name))
            state.draft_actions.push_back(DraftDelete{state.last_draft->second, state.last_draft->first});
        state.last_draft.reset();
        state.draft_actions.push_back(DraftDelete{name, state.kind});
        state.offered_draft.reset();
        clear_draft_due(state);
        set_status_at(state, format("SAVED {}", text::ascii_upper(name)), now);
    } else {
        set_status_at(state, format("SAVE FAILED: {}", saved.error()), now);
    }
    refresh_status(state);
}

DrawnAsset to_drawn_doc(const EditorState& state) {
    DrawnAsset doc;
    // The canvas is the last pose: never more than frames_wanted in all.
    const std::size_t stored = std::min<std::size_t>(state.stored_frames.size(),
                                                     std::max<std::uint64_t>(state.frames_wanted, 1) - 1);
    for (std::size_t i = 0; i < stored; ++i)
        doc.frames.push_back(document_frame(state, state.stored_frames[i]));
    doc.frames.push_back(document_frame(state, state.canvas));
    // Kinds without poses keep just the first frame, which is the canvas when nothing is stored.
    if (!framed(state.kind)) doc.frames.resize(1);
    doc.size = size_class(state);
    doc.kind = state.kind;
    return doc;
}

// Small sprites use elements 3 to 11 for slots 1 to 9, so element 5 fills slot 3. An element that
// does not fit the kind and size assigns nothing; decorations go by size alone and grass is never
// assigned.
void apply_saved_assignment(EditorState& state, const std::string& name) {
    const std::uint64_t e = state.element;
    std::optional<Slot> slot;
    switch (state.kind) {
        case AssetKind::Sprite:
            if (state.size == SIZE_BIG && (e == 1 || e == 2)) slot = Slot{SlotKind::Big, e};
            if (state.size == SIZE_SMALL && e >= 3 && e <= 11) slot = Slot{SlotKind::Small, e - 2};
            break;
        case AssetKind::Balloon:
            if (e >= 1 && e <= 5) slot = Slot{SlotKind::Balloon, e};
            break;
        case AssetKind::Decoration: {
            const LookTarget look = state.size == SIZE_BIG ? LookTarget::DecoBig : LookTarget::DecoSmall;
            state.config_edit = assign_edit(look, name);
            apply_assignment(state, look, name);
            return;
        }
        case AssetKind::Grass:
            return;
    }
    if (!slot) return;
    state.config_edit = assign_edit(*slot, name);
    apply_assignment(state, *slot, name);
}

void type_into(std::string& field, const TypedKey& key) {
    if (key.backspace) {
        // A track name from the file may hold more than ASCII: drop one whole character.
        while (!field.empty() && (static_cast<unsigned char>(field.back()) & 0xC0) == 0x80) field.pop_back();
        if (!field.empty()) field.pop_back();
        return;
    }
    if (key.text.empty() || text::char_count(field) >= drawn::max_name_length) return;
    const char c = key.text.front();
    // Only the first byte of the key's text is looked at, and anything outside this set is
    // ignored; capitals are not turned into small letters.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') field.push_back(c);
}

void type_name(EditorState& state, const TypedKey& key) {
    if (state.mode == EditorMode::DRAW) type_into(state.name, key);
    if (state.mode == EditorMode::TRK) type_into(state.trk.track_name, key);
}

}  // namespace zembrio::editor
