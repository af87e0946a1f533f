// TRK mode: the note strip with its own undo, the track requests the frame loop hands to
// the track worker and the replies it brings back, and the TRK status text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/editor/state.hpp"

namespace zembrio::editor {

inline constexpr std::size_t PALETTE_SIZE = 12;
inline constexpr std::size_t NOTE_UNDO_LIMIT = 200;

struct PaletteEntry {
    std::uint8_t pitch;
    std::string_view strip_name;   // shown in the side strip
    std::string_view status_name;  // in the status line: the block font has no '#'
    Rgb colour;
};
extern const std::array<PaletteEntry, PALETTE_SIZE> PALETTE;

// The colour of a pitch on the strip; pitches outside 48..59 take that of 48.
Rgb pitch_colour(std::uint8_t pitch);

// F3 and the TRK button (not while in TRK): reads the strip length and the configured
// track, lists the tracks, enters TRK.
void open_track(EditorState& state);
// The second half of entering: the configured track loads on the first visit only.
void load_configured_track(EditorState& state, const Config& config, std::vector<std::string> names);

void toggle_note(EditorState& state, std::uint64_t step);
bool undo_note(EditorState& state);
bool redo_note(EditorState& state);

// Each queues one request (replacing one not yet taken); false when the name breaks the
// track-name rule, and nothing is queued then.
bool request_track_load(EditorState& state, const std::string& name);
bool request_track_play(EditorState& state);
// Queues the whole track: the strip's notes at the steps they were loaded from, with the
// notes the fold hid. False, with the status saying why and nothing queued, for a name
// that breaks the rule, one another track holds (any but the loaded one) or a strip note
// that would replace a note it does not show.
bool request_track_save(EditorState& state);

void apply_track_reply(EditorState& state, const TrackReply& reply, Instant at);
// Closing: a SAVE the frame loop has not sent yet is written on this thread.
bool flush_track_save(EditorState& state);
// Closing: edited notes that no save covers.
bool notes_unsaved(const EditorState& state);

// "SAVE", "LOAD" or "SELECT".
std::string_view track_action_word(const TrackRequest& request);

std::string track_status(const EditorState& state);

}  // namespace zembrio::editor
