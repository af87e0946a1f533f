// Note tracks on disk: "<name>.json" in the tracks folder, its previous content kept as
// "<name>.json.bak", written through a temporary file and a rename.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/track.hpp"

namespace zembrio::track {

// The folder joined with "<name>.json".
std::filesystem::path path(const std::filesystem::path& folder, std::string_view name);

// The stems of the regular files "*.json" (following links), in byte order. Never fails.
std::vector<std::string> list(const std::filesystem::path& folder);

// The track's notes by step. Files above 4194304 bytes are refused and never read.
std::expected<NoteMap, TrackError> load(const std::filesystem::path& folder, std::string_view name);

// Writes version 1 with the notes in step order; the old file becomes the backup once
// the new content is safely in the temporary file.
std::expected<void, TrackError> save(const std::filesystem::path& folder, std::string_view name,
                                     const NoteMap& notes);

}  // namespace zembrio::track
