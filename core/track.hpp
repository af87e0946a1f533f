// Note tracks: the melody the parade plays on a repeating strip of steps. The track
// document, the name rule, the note map, its folding onto a strip and the sequencer
// step that says which notes are due. The files are src/store/track_store's.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/doc_json.hpp"
#include "core/util/format.hpp"

namespace zembrio {

// One note as played: MIDI pitch, length in steps, loudness.
struct Note {
    std::uint8_t pitch = 0;
    std::uint8_t duration_steps = 0;
    std::uint8_t velocity = 0;
    bool operator==(const Note&) const = default;
};

// Notes by step (or by strip slot once folded), at most one per step.
using NoteMap = std::map<std::uint64_t, Note>;

struct TrackNote {
    std::uint64_t step = 0;
    std::uint8_t pitch = 0;
    std::uint8_t duration_steps = 0;
    std::uint8_t velocity = 0;
    bool operator==(const TrackNote&) const = default;
};

struct TrackDoc {
    std::uint32_t version = 1;
    std::vector<TrackNote> notes;

    // One JSON object; both members required, unknown ones skipped. The version is
    // not checked here.
    static std::expected<TrackDoc, doc_json::Error> deserialize(std::string_view text);
    // Folds the notes in file order: a later note on a step replaces an earlier one.
    NoteMap note_map() const;
    bool operator==(const TrackDoc&) const = default;
};

struct TrackError {
    struct IllegalName {
        std::string name;
    };
    struct Io {
        std::string path;
        std::string error;
    };
    struct Json {
        std::string path;
        std::string error;
    };
    struct UnsupportedVersion {
        std::uint32_t found;
        std::uint32_t supported;
    };
    struct NotFound {
        std::string name;
    };
    // A file above the size limit, which is never read.
    struct TooLarge {
        std::string path;
        std::uint64_t size;
    };
    using Variant = std::variant<IllegalName, Io, Json, UnsupportedVersion, NotFound, TooLarge>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    std::string message() const;
};

inline void format_arg(std::string& out, const TrackError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

// The state `track::due_notes` keeps for its owner.
struct NoteSequencer {
    bool started = false;
    std::uint64_t last_step = 0;
    NoteMap notes;  // keyed by strip slot
    std::uint64_t strip = 0;
};

namespace track {

inline constexpr std::size_t max_name_length = 24;
inline constexpr std::uint32_t format_version = 1;
// Track files above this many bytes are never read (the drawn documents' limit).
inline constexpr std::uint64_t max_file_bytes = 4194304;

// The drawn-asset name rule (`drawn::is_legal_name`).
std::expected<void, TrackError> validate_name(std::string_view name);

// The pretty document of version 1 with the notes in ascending step.
std::string to_json(const NoteMap& notes);

// Re-keys every note by step modulo strip (the highest step wins a slot); a strip of 0
// gives an unchanged copy.
NoteMap wrap_notes(const NoteMap& notes, std::uint64_t strip);

// The notes due from the step after the last one seen up to `step`, each at most once;
// a whole strip or more gives every note in slot order, a step that went back nothing.
std::vector<Note> due_notes(NoteSequencer& sequencer, std::uint64_t step);

}  // namespace track

}  // namespace zembrio
