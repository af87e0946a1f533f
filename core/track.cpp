#include "core/track.hpp"

#include <limits>

#include "core/drawn.hpp"

namespace zembrio {

namespace {

using doc_json::Error;
using doc_json::fail;
using doc_json::Reader;
using doc_json::store;

constexpr std::string_view doc_fields[] = {"version", "notes"};
constexpr std::string_view note_fields[] = {"step", "pitch", "duration_steps", "velocity"};

// Reads an object whose members are all required; `member` reads member i.
template <class ReadMember>
std::expected<void, Error> read_record(Reader& r, std::string_view what,
                                       std::span<const std::string_view> names, ReadMember member) {
    doc_json::Fields fields(names);
    if (auto m = doc_json::read_members(r, what, fields, member); !m) return m;
    return fields.require_all(r);
}

std::expected<TrackNote, Error> read_note(Reader& r) {
    TrackNote note;
    auto ok =
        read_record(r, "struct TrackNote", note_fields, [&](std::size_t i) -> std::expected<void, Error> {
            switch (i) {
                case 0:
                    return store(r.read_u64(), note.step);
                case 1:
                    return store(r.read_u8(), note.pitch);
                case 2:
                    return store(r.read_u8(), note.duration_steps);
                default:
                    return store(r.read_u8(), note.velocity);
            }
        });
    if (!ok) return fail(ok);
    return note;
}

}  // namespace

std::expected<TrackDoc, Error> TrackDoc::deserialize(std::string_view text) {
    Reader r(text);
    TrackDoc doc;
    auto ok = read_record(r, "struct TrackDoc", doc_fields, [&](std::size_t i) -> std::expected<void, Error> {
        if (i == 0) return store(r.read_u32(), doc.version);
        return store(doc_json::read_sequence<TrackNote>(r, read_note), doc.notes);
    });
    if (!ok) return fail(ok);
    if (auto f = r.finish(); !f) return fail(f);
    return doc;
}

NoteMap TrackDoc::note_map() const {
    NoteMap out;
    for (const TrackNote& n : notes) out[n.step] = Note{n.pitch, n.duration_steps, n.velocity};
    return out;
}

std::string TrackError::message() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, IllegalName>) {
                return format("illegal track name {} (use a-z, 0-9, '-' or '_', max {} characters)", e.name,
                              track::max_name_length);
            } else if constexpr (std::is_same_v<E, Io>) {
                return format("io error at {}: {}", e.path, e.error);
            } else if constexpr (std::is_same_v<E, Json>) {
                return format("invalid json at {}: {}", e.path, e.error);
            } else if constexpr (std::is_same_v<E, UnsupportedVersion>) {
                return format("unsupported track version {} (this build supports version {})", e.found,
                              e.supported);
            } else if constexpr (std::is_same_v<E, NotFound>) {
                return format("no track named {}", e.name);
            } else {
                return format("track file at {} is {} bytes (the limit is {})", e.path, e.size,
                              track::max_file_bytes);
            }
        },
        value);
}

namespace track {

std::expected<void, TrackError> validate_name(std::string_view name) {
    if (!drawn::is_legal_name(name)) {
        return std::unexpected(TrackError{TrackError::IllegalName{std::string(name)}});
    }
    return {};
}

std::string to_json(const NoteMap& notes) {
    doc_json::Writer w;
    w.begin_object();
    doc_json::u32_field(w, "version", format_version);
    w.key("notes");
    w.begin_array();
    for (const auto& [step, note] : notes) {
        w.begin_object();
        doc_json::u64_field(w, "step", step);
        doc_json::u8_field(w, "pitch", note.pitch);
        doc_json::u8_field(w, "duration_steps", note.duration_steps);
        doc_json::u8_field(w, "velocity", note.velocity);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

NoteMap wrap_notes(const NoteMap& notes, std::uint64_t strip) {
    if (strip == 0) return notes;
    NoteMap out;
    for (const auto& [step, note] : notes) out[step % strip] = note;
    return out;
}

std::vector<Note> due_notes(NoteSequencer& seq, std::uint64_t step) {
    std::uint64_t from = 0;
    if (!seq.started) {
        seq.started = true;
        seq.last_step = step;
    } else {
        from = seq.last_step == std::numeric_limits<std::uint64_t>::max() ? seq.last_step : seq.last_step + 1;
        seq.last_step = step;
        if (step < from) return {};
    }
    std::vector<Note> out;
    // The range from..=step holds (step - from) + 1 steps; compared without the +1 so
    // a range over the whole 64-bit span cannot wrap to zero.
    if (seq.strip != 0 && step - from < seq.strip - 1) {
        // Fewer steps than the strip: the slots from..step modulo strip, wrapping at
        // the end of the strip. Looked up by slot range rather than step by step, so a
        // long strip costs only its notes.
        const std::uint64_t a = from % seq.strip;
        const std::uint64_t b = step % seq.strip;
        const auto take = [&](std::uint64_t lo, std::uint64_t hi) {
            for (auto it = seq.notes.lower_bound(lo); it != seq.notes.end() && it->first <= hi; ++it) {
                out.push_back(it->second);
            }
        };
        if (a <= b) {
            take(a, b);
        } else {
            take(a, seq.strip - 1);
            take(0, b);
        }
        return out;
    }
    for (const auto& [slot, note] : seq.notes) out.push_back(note);
    return out;
}

}  // namespace track

}  // namespace zembrio
