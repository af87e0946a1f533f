// Package export and import on disk: the drawn documents are read from and saved into
// the kind folders of a `ShareFolders`, the assignments merged into its config.toml, the
// archive written atomically. Runs on the caller's thread; keeps no state.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/manifest.hpp"
#include "core/package.hpp"

namespace zembrio {

// The files a package touches: config.toml and the drawn-asset kind folders in kind
// order sprite, balloon, grass, decoration.
struct ShareFolders {
    std::filesystem::path config_file;
    std::array<std::filesystem::path, 4> kind_folders;

    const std::filesystem::path& folder(AssetKind kind) const {
        return kind_folders[static_cast<std::size_t>(kind)];
    }
};

namespace package {

// A package or preset file's bytes; one above 256 MiB is refused before it is read.
std::expected<std::string, PackageError> read_package_file(const std::filesystem::path& path);

// "<name>.json" of the kind folder, whole and unchecked.
std::expected<PackageDocument, PackageError> read_document(const std::filesystem::path& folder,
                                                           std::string_view name, AssetKind kind);
// Every document of the four folders, by kind, then by name in byte order.
std::expected<std::vector<PackageDocument>, PackageError> collect_documents(const ShareFolders& folders);

// A temporary file beside the target, then a rename over it; no backup.
std::expected<void, PackageError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Writes the package of every drawn document and the live look to the target.
std::expected<void, PackageError> export_to(const std::filesystem::path& target, const Config& live,
                                            std::string_view name, const ShareFolders& folders);

// What an import will write, worked out before anything is written.
struct ImportPlan {
    Manifest manifest;
    std::vector<std::string> missing;        // pass 1's lines: described documents the package lacks
    std::vector<CheckedDocument> documents;  // every document that passed the checks, in manifest order
    std::vector<bool> free;                  // by document: its name was free when planned
    std::optional<Config> look;              // the package's look, when it has one
};

// Reads and checks the package and works out every write of its import and of its look:
// the documents pass their checks, a name already in the kind's folder (compared as a file
// system that folds case compares it) is not saved, and the merged assignments and the
// look are edited into config.toml's text in memory. Only that last step holds config.toml's
// lock, and it is let go again. Writes nothing; a refusal is the reason the first of those
// writes could not be made. config.toml is not read when the package neither assigns nor
// carries a look.
std::expected<ImportPlan, PackageError> plan_import(const std::filesystem::path& package,
                                                    const ShareFolders& folders);

enum class LookStep { Skip, Apply };

struct ImportDone {
    ImportReport report;
    // Whether config.toml's edits were made, or why not: then config.toml is as it was, the
    // report takes no assignment or conflict, and the documents saved stay.
    std::expected<void, PackageError> config = {};
    std::expected<bool, ConfigError> look = false;  // whether the look was written, or why not
};

// Saves the planned documents, each only while its name is still free (else a present line
// when the document there holds the same bytes, a skipped one when not), then, under
// config.toml's lock and on the file as it is then, adds the slots the merge takes and, with
// Apply, the look, in one write. The config step's failure is `config`, the look's own
// failure (the assignments written alone) is `look`; a failed save ends it with its error.
std::expected<ImportDone, PackageError> carry_out(const ImportPlan& plan, const ShareFolders& folders,
                                                  LookStep look);
// Both without the look: the package's documents and assignments brought in, or nothing
// written at all (but for a write that fails on its way to disk, or a config.toml changed
// meanwhile into a form the merge cannot edit).
std::expected<ImportReport, PackageError> import_from(const std::filesystem::path& package,
                                                      const ShareFolders& folders);

}  // namespace package

namespace manifest {

// The stand-alone manifest of `config export`: validated, rendered, written atomically.
std::expected<void, PackageError> write_file(const std::filesystem::path& path, const Manifest& manifest);

}  // namespace manifest
}  // namespace zembrio
