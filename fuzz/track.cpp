// A music track as read from the tracks folder; its notes survive the writer unchanged.
#include "core/track.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto doc = TrackDoc::deserialize(fuzz::text_of(data, size));
    if (!doc) return 0;
    const NoteMap notes = doc->note_map();
    const auto again = TrackDoc::deserialize(track::to_json(notes));
    if (!again || again->note_map() != notes) fuzz::violated("a track's notes do not survive the writer");
    return 0;
}
