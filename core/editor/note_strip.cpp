/*
 * Keeps the note strip of TRK mode in step with the track behind it, which may be longer than the
 * strip. Loading folds the track by step modulo strip length and remembers what the fold hid, and
 * saving unfolds it again from the same records. Toggles, undo and redo change the strip and raise
 * an edit counter, by which a finished save can tell whether it still matches the strip. Loads,
 * saves and selections wait as a single request in the state, and their outcome comes back through
 * apply_track_reply. notes_state is 0 until a configured track is tried, 1 after that attempt, a
 * load or a matching save, and 2 after an edit.
 */
#include "core/editor/note_strip.hpp"

#include <algorithm>
#include <expected>
#include <utility>

#include "core/editor/assign.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

// The lower bound keeps the modulo in take_track from dividing by zero: a configured 0 becomes 1,
// and 5000 becomes 4096.
std::uint64_t strip_length(std::uint64_t steps) { return std::clamp<std::uint64_t>(steps, 1, 4096); }

// Puts the note at the step, or removes the step's note when there is none.
void place(NoteMap& notes, std::uint64_t step, const std::optional<Note>& note) {
    if (note)
        notes[step] = *note;
    else
        notes.erase(step);
}

// Undo and redo come through here as well as toggles, so the counter only rises, and going back to
// an earlier picture still counts as a new edit.
void edited(EditorState& state) {
    state.trk.notes_state = 2;
    ++state.trk.note_edits;
    refresh_status(state);
}

// Gives back the trimmed name, so a request carries it without the surrounding blanks while the
// field keeps what was typed.
std::optional<std::string> valid_trimmed(const std::string& name) {
    std::string trimmed(text::trim(name));
    if (!track::validate_name(trimmed)) return std::nullopt;
    return trimmed;
}

// Puts a loaded track on the strip, folded, and keeps what the fold hides for the save.
void take_track(TrkPanel& trk, const std::string& name, const NoteMap& track) {
    // With a strip of 16, a track holding steps 3, 5 and 19 puts 3 and 19 in slot 3. The slot
    // stands for 19, the note at 3 goes to unseen, and slot 5 stands for itself.
    trk.notes = track::wrap_notes(track, trk.strip_len);
    trk.unseen.clear();
    trk.slot_steps.clear();
    // The highest step of each slot is the one it shows.
    for (const auto& [step, note] : track) trk.slot_steps[step % trk.strip_len] = step;
    for (const auto& [step, note] : track)
        if (trk.slot_steps[step % trk.strip_len] != step) trk.unseen[step] = note;
    // Slots that stand for their own step need no entry, since whole_track reads a missing entry
    // as the slot number itself.
    std::erase_if(trk.slot_steps, [](const auto& entry) { return entry.first == entry.second; });
    trk.loaded_name = name;
}

// The whole track: each strip note at the step its slot stands for, with the notes the
// strip does not show. Once the strip has grown since the load, a slot beyond the old
// length can stand for a step that already holds a note: that step is the error.
std::expected<NoteMap, std::uint64_t> whole_track(const TrkPanel& trk) {
    // Starting from the hidden notes means that removing a strip note drops only the step its slot
    // stood for; a hidden note of the same slot stays in the track.
    NoteMap track = trk.unseen;
    for (const auto& [slot, note] : trk.notes) {
        const auto shown = trk.slot_steps.find(slot);
        const std::uint64_t step = shown == trk.slot_steps.end() ? slot : shown->second;
        // emplace refuses an occupied step instead of overwriting it. If slot 3 stands for step 19
        // and the strip has grown from 16 to 32, a new note in slot 19 also wants step 19, and 19
        // is returned as the error.
        if (!track.emplace(step, note).second) return std::unexpected(step);
    }
    return track;
}

}  // namespace

// Entries are found by pitch minus 48, so the rows must stay consecutive and in ascending pitch
// order.
const std::array<PaletteEntry, PALETTE_SIZE> PALETTE{{
    {48, "C3", "C3", {255, 80, 80}},
    {49, "C#3", "C-3", {80, 255, 80}},
    {50, "D3", "D3", {255, 255, 80}},
    {51, "D#3", "D-3", {80, 80, 255}},
    {52, "E3", "E3", {255, 80, 255}},
    {53, "F3", "F3", {80, 255, 255}},
    {54, "F#3", "F-3", {255, 255, 255}},
    {55, "G3", "G3", {255, 80, 80}},
    {56, "G#3", "G-3", {80, 255, 80}},
    {57, "A3", "A3", {255, 255, 80}},
    {58, "A#3", "A-3", {80, 80, 255}},
    {59, "B3", "B3", {255, 80, 255}},
}};

Rgb pitch_colour(std::uint8_t pitch) {
    // The lower check comes first so that the index cannot go negative: 59 gives entry 11, while
    // 47 and 60 both fall back to entry 0.
    return pitch >= 48 && pitch < 48 + PALETTE_SIZE ? PALETTE[pitch - 48].colour : PALETTE[0].colour;
}

void open_track(EditorState& state) {
    const Config config = config_or_default(state.hooks.read_config, "editor.settings");
    std::vector<std::string> names =
        state.hooks.list_tracks ? state.hooks.list_tracks() : std::vector<std::string>{};
    load_configured_track(state, config, std::move(names));
}

// The strip length is taken from the config on each entry, even when the notes stay, so it must be
// set before take_track folds by it. Notes already on the strip are not folded again, which is how
// slots and steps can come to collide in whole_track.
void load_configured_track(EditorState& state, const Config& config, std::vector<std::string> names) {
    const EditorMode before = state.mode;
    state.mode = EditorMode::TRK;
    state.open_dropdown.reset();
    state.trk.strip_len = strip_length(config.audio.strip_steps);
    state.trk.track_names = std::move(names);
    // An empty configured name leaves the state at 0, so the next entry looks at the config again
    // unless an edit or a reply has changed the state by then.
    if (state.trk.notes_state == 0) {
        state.trk.track_name = config.audio.track.value_or("");
        if (!state.trk.track_name.empty()) {
            // Set before the load, so a load that fails is not tried again on the next entry.
            state.trk.notes_state = 1;
            if (state.hooks.load_track) {
                if (auto notes = state.hooks.load_track(state.trk.track_name)) {
                    take_track(state.trk, state.trk.track_name, *notes);
                } else {
                    trace::warn(format("editor.track error: {}", notes.error()));
                    set_status(state, format("LOAD FAILED: {}", notes.error()));
                }
            }
        }
    }
    // Saved before scroll_x is zeroed, and only when coming from another mode; entering TRK from
    // TRK would otherwise replace the saved position with the strip's own.
    if (before != EditorMode::TRK) state.saved_scroll_x = state.scroll_x;
    state.side_scroll = 0;
    state.scroll_y = 0;
    state.scroll_x = 0;
    refresh_status(state);
}

void toggle_note(EditorState& state, std::uint64_t step) {
    if (step >= state.trk.strip_len) return;
    // The edit records both sides of the change: before is empty when a note is added, after is
    // empty when one is removed. That lets replay go either way without looking at the strip.
    NoteEdit edit{step, std::nullopt, std::nullopt};
    if (const auto it = state.trk.notes.find(step); it != state.trk.notes.end()) {
        edit.before = it->second;
        state.trk.notes.erase(it);
    } else {
        const std::size_t p = state.trk.palette < PALETTE_SIZE ? state.trk.palette : 0;
        edit.after = Note{PALETTE[p].pitch, 1, 100};
        state.trk.notes[step] = *edit.after;
    }
    auto& undo = state.trk.note_undo;
    undo.push_back(edit);
    // Drops the oldest edits first, so the newest 200 remain.
    if (undo.size() > NOTE_UNDO_LIMIT) undo.erase(undo.begin(), undo.end() - NOTE_UNDO_LIMIT);
    state.trk.note_redo.clear();
    edited(state);
}

namespace {

// Takes the newest edit of `from`, applies its before (undo) or after (redo) note and
// moves it onto `to`.
bool replay(EditorState& state, std::vector<NoteEdit>& from, std::vector<NoteEdit>& to, bool forward) {
    // False tells the caller there was nothing to replay; neither the strip nor the edit counter
    // has changed then.
    if (from.empty()) return false;
    NoteEdit edit = std::move(from.back());
    from.pop_back();
    place(state.trk.notes, edit.step, forward ? edit.after : edit.before);
    to.push_back(std::move(edit));
    edited(state);
    return true;
}

}  // namespace

bool undo_note(EditorState& state) { return replay(state, state.trk.note_undo, state.trk.note_redo, false); }

bool redo_note(EditorState& state) { return replay(state, state.trk.note_redo, state.trk.note_undo, true); }

bool request_track_load(EditorState& state, const std::string& name) {
    if (!track::validate_name(name)) return false;
    state.trk.track_request = track_request::Load{name};
    return true;
}

bool request_track_save(EditorState& state) {
    auto name = valid_trimmed(state.trk.track_name);
    if (!name) {
        set_status(state, "SAVE FAILED: TRACK NAME INVALID");
        return false;
    }
    // As a drawing's save: another track's file is never replaced, nor one that did not load.
    if (state.hooks.list_tracks && state.trk.loaded_name != *name) {
        const std::vector<std::string> names = state.hooks.list_tracks();
        if (std::ranges::find(names, *name) != names.end()) {
            set_status(state, "NAME IN USE");
            return false;
        }
    }
    auto notes = whole_track(state.trk);
    if (!notes) {
        set_status(state,
                   format("SAVE FAILED: STRIP LENGTH CHANGED - STEP {} WOULD HOLD TWO NOTES", notes.error()));
        return false;
    }
    // The edit count is stored with the notes and comes back in the Saved reply. If a save is
    // queued at 7 edits and one more follows, the reply's 7 no longer equals 8 and the strip stays
    // marked as edited.
    state.trk.track_request = track_request::Save{std::move(*name), std::move(*notes), state.trk.note_edits};
    return true;
}

bool request_track_play(EditorState& state) {
    auto name = valid_trimmed(state.trk.track_name);
    if (!name) return false;
    state.trk.track_request = track_request::Select{std::move(*name)};
    return true;
}

// A load replaces the strip and drops both undo lists, because their edits describe the previous
// notes. A failure changes only the status, so edited notes stay marked as edited.
void apply_track_reply(EditorState& state, const TrackReply& reply, Instant at) {
    std::visit(Overloaded{
                   [&](const track_reply::Loaded& r) {
                       take_track(state.trk, r.name, r.notes);
                       state.trk.track_name = r.name;
                       state.trk.note_undo.clear();
                       state.trk.note_redo.clear();
                       state.trk.notes_state = 1;
                       set_status_at(state, format("LOADED {}", r.name), at);
                   },
                   [&](const track_reply::Saved& r) {
                       // Edits made after the save was queued are not in the file.
                       if (r.edits == state.trk.note_edits) state.trk.notes_state = 1;
                       state.trk.loaded_name = r.name;
                       set_status_at(state, format("SAVED {}", r.name), at);
                   },
                   [&](const track_reply::Selected& r) {
                       set_status_at(state, format("PARADE PLAYS {}", r.name), at);
                   },
                   [&](const track_reply::Failed& r) {
                       set_status_at(state, format("{} FAILED: {}", r.action, r.error), at);
                   },
               },
               reply);
    refresh_status(state);
}

bool flush_track_save(EditorState& state) {
    // Only a waiting Save is taken; a Load or Select stays where it is.
    auto* save =
        state.trk.track_request ? std::get_if<track_request::Save>(&*state.trk.track_request) : nullptr;
    if (!save || !state.hooks.save_track) return false;
    // The request is moved out before the reset, because save points into the optional being
    // cleared.
    const track_request::Save request = std::move(*save);
    state.trk.track_request.reset();
    const auto saved = state.hooks.save_track(request.name, request.notes);
    if (saved)
        apply_track_reply(state, track_reply::Saved{request.name, request.edits}, now(state));
    else
        apply_track_reply(state, track_reply::Failed{"SAVE", saved.error().message()}, now(state));
    // True means a write was attempted, even if it failed; the status tells which.
    return true;
}

bool notes_unsaved(const EditorState& state) {
    // A strip emptied by edits reports false, since there must also be at least one note on it.
    return state.trk.notes_state == 2 && !state.trk.notes.empty();
}

std::string_view track_action_word(const TrackRequest& request) {
    return std::visit(Overloaded{
                          [](const track_request::Save&) { return std::string_view("SAVE"); },
                          [](const track_request::Load&) { return std::string_view("LOAD"); },
                          [](const track_request::Select&) { return std::string_view("SELECT"); },
                      },
                      request);
}

std::string track_status(const EditorState& state) {
    const std::size_t p = state.trk.palette < PALETTE_SIZE ? state.trk.palette : 0;
    // NOTES counts the notes on the strip, not those the fold hid.
    return format("TRACK: {}  PITCH {}  NOTES {}  STEPS {}",
                  state.trk.track_name.empty() ? std::string("-") : state.trk.track_name,
                  PALETTE[p].status_name, state.trk.notes.size(), state.trk.strip_len);
}

}  // namespace zembrio::editor
