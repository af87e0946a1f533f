// The manifest: the shareable description of a look and of the drawn art that goes
// with it, carried by packages, presets, the exported page and `config export`. Its
// record, its JSON document, its capture from a Config, its validation and the ways back
// into configuration data. Pure: no file, folder or window.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/drawn.hpp"
#include "core/toml/value.hpp"
#include "core/util/format.hpp"

namespace zembrio {

struct ManifestError {
    enum class Kind {
        UnsupportedVersion,
        IllegalName,
        IllegalAssetName,
        DuplicateAsset,
        DuplicateFile,
        UnsafePath,
        UnknownSlot,
        Serialize,
        Parse,
        FragmentSerialize,
        FragmentParse,
    };
    Kind kind = Kind::Parse;
    std::string subject;      // the name, path, key or the reader's/writer's message
    std::uint32_t found = 0;  // UnsupportedVersion

    std::string message() const;
    bool operator==(const ManifestError&) const = default;
};

inline void format_arg(std::string& out, const ManifestError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

struct ManifestAsset {
    AssetKind kind = AssetKind::Sprite;
    std::string name;
    std::string file;  // the archive path of its document
    bool operator==(const ManifestAsset&) const = default;
};

struct Manifest {
    static constexpr std::uint32_t supported_version = 1;

    std::uint32_t version = supported_version;
    std::string name;
    std::vector<ManifestAsset> assets;
    std::map<std::string, std::string> assignments;  // slot key -> asset name, byte order
    toml::Value config_fragment;                     // a table when captured

    // The manifest of a configuration under a creation name. A fragment that cannot be
    // written warns "manifest: could not capture the config: {}" and stays empty.
    static Manifest capture(const Config& config, std::string_view name);
    static std::expected<Manifest, ManifestError> capture_strict(const Config& config, std::string_view name);

    // Appends the asset with the file "assets/{kind}/{name}.json".
    void add_asset(AssetKind kind, std::string_view asset_name);
    std::expected<void, ManifestError> validate() const;
    // Pretty JSON, without a line break after the closing brace.
    std::expected<std::string, ManifestError> to_json() const;
    static std::expected<Manifest, ManifestError> from_json(std::string_view text);
    // The sixteen slots the assignments name (the later of two keys for a slot wins).
    std::expected<AssignmentsConfig, ManifestError> slot_assignments() const;

    bool operator==(const Manifest&) const = default;
};

namespace manifest {

// A Config read from a copy of the fragment; backdrop images that could lead outside
// the backdrops folder are dropped with a warning, since the fragment came from
// somebody else.
std::expected<Config, ManifestError> config_from_fragment(const Manifest& manifest);
std::map<std::string, std::string> assignments_of(const Config& config);

// Whether a backdrop image of a shared look stays inside the backdrops folder: a file
// name or a relative path with no ".." part, no drive, root, share or device prefix and
// no device name.
bool is_shareable_backdrop(std::string_view image);
// Drops the other entries of a look that arrived from elsewhere, warning for each.
void drop_unsafe_backdrops(Config& config);

}  // namespace manifest
}  // namespace zembrio
