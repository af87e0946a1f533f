// Presets: a named look saved as one ZIP file of "manifest.json" and "config.toml" in the
// presets folder. The pure halves live here: the name rule, the file's bytes, reading
// them back into a Config, and the edit of config.toml text that applies a look. The
// folder and file operations are the shell's (src/share/preset_files.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/config.hpp"
#include "core/config_error.hpp"
#include "core/manifest.hpp"
#include "core/zip.hpp"

namespace zembrio {

struct PresetError {
    struct IllegalName {
        std::string name;  // trimmed
    };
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
    struct Parse {
        std::string error;  // the TOML reader's
    };
    struct Serialize {
        std::string error;  // the TOML writer's
    };
    struct Config {
        ConfigError error;
    };
    struct NotUtf8 {};
    using Variant = std::variant<IllegalName, Io, Zip, Manifest, Parse, Serialize, Config, NotUtf8>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    std::string message() const;
};

inline void format_arg(std::string& out, const PresetError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

namespace preset {

inline constexpr std::string_view extension = "zembriopreset";
inline constexpr std::size_t max_name_bytes = 48;

// The name trimmed and checked: 1 to 48 bytes, not starting with "." or "-", no control
// character, none of " * / : < > ? \ |, and no name Windows keeps for a device.
std::expected<std::string, PresetError> check_name(std::string_view name);

// The preset file of a checked name: the look's manifest (no hotkey or browsers table)
// and the whole look configuration as TOML text.
std::expected<std::string, PresetError> build(std::string_view checked_name, const Config& config);

// The Config a preset file's bytes carry: its "config.toml" entry when there is one,
// else the manifest's fragment; a manifest that assigns slots replaces [assignments].
// Backdrops that could lead outside the backdrops folder are dropped with a warning.
std::expected<Config, PresetError> from_bytes(std::string bytes);

// config.toml text with the preset's look written in: [sky], [weather], [message] and
// [grass] keys, the whole [assignments] table and every [[personality]] table. None
// when an edit cannot be made or the result would not read.
std::optional<std::string> apply_text(std::string_view text, const Config& config);

// The preset name of a presets-folder entry: the stem of "<stem>.zembriopreset" (exact
// case, a stem of at least one byte, valid UTF-8); none for any other name.
std::optional<std::string> name_of_entry(std::string_view file_name);

}  // namespace preset
}  // namespace zembrio
