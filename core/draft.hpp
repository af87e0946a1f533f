// The editor's crash draft of a drawing in progress: its JSON document and the file
// name rule of the drafts folder. The files themselves are src/store/draft_store's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc_json.hpp"
#include "core/drawn.hpp"

namespace zembrio {

struct DraftDoc {
    std::uint32_t version = drawn::format_version;
    AssetKind kind = AssetKind::Sprite;
    std::optional<SizeClass> size;
    std::vector<FrameDoc> frames;  // the poses stored so far
    FrameDoc canvas;               // the whole canvas as it stands
    std::uint64_t frames_wanted = 1;
    std::uint64_t frame_index = 0;
    std::string name;

    // One JSON object, every member optional (absent ones keep the defaults above),
    // unknown members skipped; nothing but whitespace after it. Shapes, counts and the
    // version are not checked here.
    static std::expected<DraftDoc, doc_json::Error> deserialize(std::string_view text);
    // The pretty document, members in the order above.
    std::string to_json() const;
    bool operator==(const DraftDoc&) const = default;
};

namespace draft {

// "<kind>-<name>.draft.json"
std::string file_name(AssetKind kind, std::string_view name);
// The draft name inside a file name of that kind (at least one byte between the prefix
// and ".draft.json"); none for any other file name. The name rule is not applied.
std::optional<std::string> name_from_file(AssetKind kind, std::string_view file_name);

}  // namespace draft

}  // namespace zembrio
