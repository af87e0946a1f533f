#include "core/draft.hpp"

namespace zembrio {

namespace {

using doc_json::Error;
using doc_json::fail;
using doc_json::Reader;
using doc_json::store;

constexpr std::string_view draft_fields[] = {"version", "kind",          "size",        "frames",
                                             "canvas",  "frames_wanted", "frame_index", "name"};

std::expected<void, Error> read_member(Reader& r, std::size_t index, DraftDoc& doc) {
    switch (index) {
        case 0:
            return store(r.read_u32(), doc.version);
        case 1:
            return store(deserialize_kind(r), doc.kind);
        case 2:
            return store(deserialize_size(r), doc.size);
        case 3:
            return store(doc_json::read_sequence<FrameDoc>(r, FrameDoc::deserialize), doc.frames);
        case 4:
            return store(FrameDoc::deserialize(r), doc.canvas);
        case 5:
            return store(r.read_u64(), doc.frames_wanted);
        case 6:
            return store(r.read_u64(), doc.frame_index);
        default:
            return store(r.read_string(), doc.name);
    }
}

}  // namespace

std::expected<DraftDoc, Error> DraftDoc::deserialize(std::string_view text) {
    Reader r(text);
    DraftDoc doc;
    doc_json::Fields fields(draft_fields);
    auto members = doc_json::read_members(r, "struct DraftDoc", fields,
                                          [&](std::size_t i) { return read_member(r, i, doc); });
    if (!members) return fail(members);
    if (auto f = r.finish(); !f) return fail(f);
    return doc;
}

std::string DraftDoc::to_json() const {
    doc_json::Writer w;
    w.begin_object();
    doc_json::u32_field(w, "version", version);
    doc_json::kind_field(w, kind);
    doc_json::size_field(w, size);
    doc_json::frames_field(w, frames);
    w.key("canvas");
    canvas.write_json(w);
    doc_json::u64_field(w, "frames_wanted", frames_wanted);
    doc_json::u64_field(w, "frame_index", frame_index);
    doc_json::string_field(w, "name", name);
    w.end_object();
    return w.take();
}

namespace draft {

namespace {
constexpr std::string_view suffix = ".draft.json";
}

std::string file_name(AssetKind kind, std::string_view name) {
    return format("{}-{}{}", asset_kind_name(kind), name, suffix);
}

std::optional<std::string> name_from_file(AssetKind kind, std::string_view file) {
    const std::string prefix = format("{}-", asset_kind_name(kind));
    if (file.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!file.starts_with(prefix) || !file.ends_with(suffix)) return std::nullopt;
    return std::string(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
}

}  // namespace draft

}  // namespace zembrio
