// Package export and import on disk: the drawn documents are read from and saved into
// the kind folders of a `ShareFolders`, the assignments merged into its config.toml, the
// archive written atomically. Runs on the caller's thread; keeps no state.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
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

// Saves the package's documents whose names are free, merges its assignments into
// config.toml, and reports what it did. Nothing is saved unless every described
// document that the package carries is sound.
std::expected<ImportReport, PackageError> import_from(const std::filesystem::path& package,
                                                      const ShareFolders& folders);
std::expected<void, PackageError> import_documents(const ZipArchive& archive,
                                                   const std::vector<ManifestAsset>& assets,
                                                   const ShareFolders& folders, ImportReport& report);
// config.toml is neither read nor written when the manifest assigns nothing.
std::expected<void, PackageError> merge_assignments(const Manifest& manifest,
                                                    const std::filesystem::path& config_file,
                                                    ImportReport& report);

// The look step of the import verb: when the package's fragment is a table with at least
// one key, the Config it reads as has its look ([sky], [weather], [message], [grass])
// written into config.toml. Gives whether anything was written, or the failing step's
// own text (the read's error, the ZIP error, "the manifest is not UTF-8", the manifest
// or configuration error).
std::expected<bool, std::string> apply_look(const std::filesystem::path& package,
                                            const std::filesystem::path& config_file);

}  // namespace package

namespace manifest {

// The stand-alone manifest of `config export`: validated, rendered, written atomically.
std::expected<void, PackageError> write_file(const std::filesystem::path& path, const Manifest& manifest);

}  // namespace manifest
}  // namespace zembrio
