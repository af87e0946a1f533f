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
    ImportReport report;                           // as the import reports it once carried out
    std::vector<CheckedDocument> saves;            // the documents whose names are free, in manifest order
    std::optional<AssignmentsConfig> assignments;  // the sixteen slots for config.toml, when written
    std::optional<Config> look;                    // the package's look, when it has one
};

// Reads and checks the package and works out every write of its import and of its look:
// the documents pass their checks, a name already in the kind's folder (compared as a file
// system that folds case compares it) is a skipped line, and the merged assignments and
// the look are edited into config.toml's text in memory. Writes nothing; a refusal is the
// reason the first of those writes could not be made. config.toml is not read when the
// package neither assigns nor carries a look.
std::expected<ImportPlan, PackageError> plan_import(const std::filesystem::path& package,
                                                    const ShareFolders& folders);
// Saves the planned documents, then writes the merged assignments.
std::expected<void, PackageError> carry_out(const ImportPlan& plan, const ShareFolders& folders);
// Both: the package's documents and assignments brought in, or nothing written at all
// (but for a write that fails on its way to disk).
std::expected<ImportReport, PackageError> import_from(const std::filesystem::path& package,
                                                      const ShareFolders& folders);
// The look step of the import verb: the planned look ([sky], [weather], [message],
// [grass]) written into config.toml. Gives whether anything was written.
std::expected<bool, ConfigError> apply_look(const ImportPlan& plan, const std::filesystem::path& config_file);

}  // namespace package

namespace manifest {

// The stand-alone manifest of `config export`: validated, rendered, written atomically.
std::expected<void, PackageError> write_file(const std::filesystem::path& path, const Manifest& manifest);

}  // namespace manifest
}  // namespace zembrio
