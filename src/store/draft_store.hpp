// The editor's draft files in the drafts folder: "<kind>-<name>.draft.json", one per
// kind and name, written atomically and never backed up. The folder comes from the
// caller; nothing else is created.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/draft.hpp"

namespace zembrio {

struct DraftEntry {
    std::string name;
    std::filesystem::path path;
    std::uint64_t modified = 0;  // whole seconds since 1970 UTC; 0 at or before it
};

namespace draft {

// The drafts of one kind, newest first (equal times by name). Never fails.
std::vector<DraftEntry> list(const std::filesystem::path& folder, AssetKind kind);

// The draft, or none when its file does not exist. Files above 4194304 bytes are
// refused with `DrawnError::TooLarge` and never read.
std::expected<std::optional<DraftDoc>, DrawnError> load(const std::filesystem::path& folder, AssetKind kind,
                                                        std::string_view name);

// Writes the document under the kind and name given (not the document's own); gives
// the path written.
std::expected<std::filesystem::path, DrawnError> save(const std::filesystem::path& folder,
                                                      const DraftDoc& doc, AssetKind kind,
                                                      std::string_view name);

// Whether a file was removed; a missing one is no error.
std::expected<bool, DrawnError> remove(const std::filesystem::path& folder, AssetKind kind,
                                       std::string_view name);

}  // namespace draft
}  // namespace zembrio
