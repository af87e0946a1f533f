// The drawn-asset library on disk: one pretty JSON document per asset, "<name>.json" in
// the folder of its kind, with a one-generation ".bak" of the previous content. Every
// operation takes the kind folder from its caller and keeps no state; the atomic write
// keeps readers in other processes from ever seeing half a document.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawn.hpp"

namespace zembrio::drawn {

// Loads and validates "<name>.json" from the folder: the name rule first, then
// NotFound, Io, TooLarge (above 4194304 bytes, never read), Json, WrongKind, then the
// document's own checks.
std::expected<DrawnAsset, DrawnError> load(const std::filesystem::path& folder, AssetKind expected,
                                           std::string_view name);

// Checks name, kind and frame shapes, creates the folder and writes the document
// atomically, an existing one kept as its backup (a failed copy only warns). Gives the
// document's path.
std::expected<std::filesystem::path, DrawnError> save(const std::filesystem::path& folder,
                                                      const DrawnAsset& asset, AssetKind expected,
                                                      std::string_view name);

// The same for a name that must be free: none, and nothing written, when the folder has a
// document of that name, also one another process saved there meanwhile (the name is taken
// in one step, so no other save of it comes between the check and the write).
std::expected<std::optional<std::filesystem::path>, DrawnError> save_new(const std::filesystem::path& folder,
                                                                         const DrawnAsset& asset,
                                                                         AssetKind expected,
                                                                         std::string_view name);

// The stems of the folder's "*.json" entries (of any type), in byte order; nothing for
// a folder that cannot be read.
std::vector<std::string> list_names(const std::filesystem::path& folder);

// (name, size) of every document of the folder that reads, in name order; documents
// that cannot be read or parsed are left out without a word.
std::vector<DocEntry> list_docs(const std::filesystem::path& folder);

// "<kind>-<n>" with the smallest n from 1 that no listed name takes.
std::string next_default_name(const std::filesystem::path& folder, AssetKind kind);

// The atomic write of documents and drafts; failures are `DrawnError::Io`.
std::expected<void, DrawnError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zembrio::drawn
