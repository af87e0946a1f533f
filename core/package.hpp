// Packages: a ZIP archive of "manifest.json" and the drawn documents it describes,
// carrying drawn art and a look to another installation. The pure halves of export and
// import live here (what goes in and in which order, the checks of every document before
// any is saved, the merge of slot assignments); the folders and files are the shell's
// (src/share/package_files.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config.hpp"
#include "core/config_error.hpp"
#include "core/drawn.hpp"
#include "core/manifest.hpp"
#include "core/zip.hpp"

namespace zembrio {

struct PackageError {
    struct Io {
        std::string path;
        std::string error;
    };
    struct Zip {
        ZipError error;
    };
    struct Manifest {
        ManifestError error;
    };
    struct Drawn {
        DrawnError error;
    };
    struct Config {
        ConfigError error;
    };
    struct Paths {
        PathsError error;
    };
    struct NotDescribed {
        std::string name;
    };
    struct NoDocument {
        std::string name;
    };
    struct BadJson {
        std::string name;
        std::string error;
    };
    struct KindMismatch {
        std::string name;
        AssetKind manifest_kind;
        AssetKind document_kind;
    };
    struct ManifestNotUtf8 {};
    using Variant = std::variant<Io, Zip, Manifest, Drawn, Config, Paths, NotDescribed, NoDocument, BadJson,
                                 KindMismatch, ManifestNotUtf8>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    std::string message() const;
};

inline void format_arg(std::string& out, const PackageError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

// One drawn document on its way into a package: its bytes exactly as the file holds them.
struct PackageDocument {
    std::string name;
    std::string bytes;
    AssetKind kind = AssetKind::Sprite;
};

struct ImportReport {
    std::vector<std::string> imported;
    // Documents not saved because the same bytes are there already (an earlier import of
    // the package saved them): not refused, so a second run says what is true.
    std::vector<std::string> present;
    std::vector<std::string> skipped;
    std::vector<std::string> conflicts;
    std::uint64_t assignments = 0;

    // The verb's report: "IMPORTED n", "PRESENT n" (only when there are such documents),
    // "SKIPPED n", "ASSIGNMENTS n", "CONFLICTS n", each list's items after its label,
    // indented by two spaces; every line ends with "\n".
    std::string text() const;
};

namespace package {

// Packages and presets above this size are refused before they are read.
inline constexpr std::uint64_t max_file_bytes = std::uint64_t{256} * 1024 * 1024;
inline constexpr std::string_view manifest_entry = "manifest.json";

// "io error at {path}: the file is {size} bytes (the limit is {limit})" as an Io error.
PackageError too_large(std::string path, std::uint64_t size);

// A default Config carrying the live look: message, sky, grass tile, backdrops, weather,
// decorations, assignments and personalities; [stats] show_days off.
Config look_config(const Config& live);

// The manifest of a shared look: captured under the name, without the "hotkey" and
// "browsers" tables.
Manifest shared_manifest(const Config& look, std::string_view name);

// The archive: "manifest.json", then each document under its asset line's file.
std::expected<std::string, PackageError> build(const Manifest& manifest,
                                               const std::vector<PackageDocument>& documents);

// A package's bytes opened: the archive and its validated manifest.
struct Opened {
    ZipArchive archive;
    zembrio::Manifest manifest;
};
std::expected<Opened, PackageError> open(std::string bytes);

// The manifest of an opened archive as text, refused when it is not UTF-8.
std::expected<zembrio::Manifest, PackageError> read_manifest(const ZipArchive& archive);

// A described document that passed every check, ready to be saved.
struct CheckedDocument {
    ManifestAsset asset;
    DrawnAsset drawn;
};

// Pass 1 of the import: every described document the archive carries, read, checked
// against its asset line and validated; assets without an entry become skipped lines.
std::expected<std::vector<CheckedDocument>, PackageError> check_documents(
    const ZipArchive& archive, const std::vector<ManifestAsset>& assets, ImportReport& report);

// The user's sixteen slots with the manifest's assignments merged in, slots already
// taken kept (a conflict line each).
std::expected<AssignmentsConfig, PackageError> merge(const zembrio::Manifest& manifest,
                                                     AssignmentsConfig user, ImportReport& report);

}  // namespace package
}  // namespace zembrio
