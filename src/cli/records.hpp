// The parsed command line as plain records: `Cli` with the `--daemon` flag and the optional
// verb, one `CliCommand` variant per verb holding its arguments by argument id, and the
// sub-verb records of the three group verbs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "src/cli/definition.hpp"
#include "src/cli/geometry.hpp"
#include "src/cli/matches.hpp"

namespace zembrio::cli {

// A path as the system gave it: raw bytes natively, WTF-8 on Windows (unpaired UTF-16
// surrogates kept), so it need not be valid Unicode.
using OsString = std::string;

struct PresetAction {
    struct Save {
        std::string name;
    };
    struct List {};
    struct Use {
        std::string name;
    };
    std::variant<Save, List, Use> action;

    static std::expected<PresetAction, ConversionError> from_arg_matches(const ArgMatches& matches);
};

struct TrackAction {
    struct List {};
    struct Show {
        std::string name;
    };
    struct Use {
        std::string name;
    };
    struct Clear {};
    std::variant<List, Show, Use, Clear> action;

    static std::expected<TrackAction, ConversionError> from_arg_matches(const ArgMatches& matches);
};

struct ConfigAction {
    struct Show {};
    struct Reset {
        bool yes = false;
    };
    struct Backup {};
    struct Validate {};
    struct Export {
        OsString file;
    };
    std::variant<Show, Reset, Backup, Validate, Export> action;

    static std::expected<ConfigAction, ConversionError> from_arg_matches(const ArgMatches& matches);
};

struct CliCommand {
    struct Install {};
    struct Uninstall {};
    struct Start {};
    struct Stop {};
    struct Add {
        OsString image;
    };
    struct AddFromText {
        OsString file;
    };
    struct Selftest {
        std::uint32_t frames = 0;
        OsString out;
        std::optional<OsString> config;
    };
    struct Assign {
        std::string slot;
        std::optional<std::string> name;
        bool clear = false;
    };
    struct ListDrawn {};
    struct Export {
        OsString file;
        std::uint32_t fps = 0;
        std::optional<std::uint32_t> frames;
        std::uint32_t scale = 0;
        std::optional<std::string> name;
    };
    struct Import {
        OsString file;
    };
    struct Preset {
        PresetAction action;
    };
    struct Track {
        TrackAction action;
    };
    struct Shot {
        OsString file;
    };
    struct Grass {
        std::optional<std::string> name;
        bool clear = false;
    };
    struct Config {
        ConfigAction action;
    };
    struct Menubar {};
    struct Help {
        std::optional<Origin> origin;
        std::optional<Size> size;
    };
    struct Popup {
        Origin origin;
        Size size;
        double scale = 0.0;
    };
    struct Editor {
        Origin origin;
        Size size;
    };

    // In the declaration order of the verbs.
    std::variant<Install, Uninstall, Start, Stop, Add, AddFromText, Selftest, Assign, ListDrawn, Export,
                 Import, Preset, Track, Shot, Grass, Config, Menubar, Help, Popup, Editor>
        verb;
};

struct Cli {
    bool daemon = false;
    std::optional<CliCommand> command;

    // The top-level command's declaration, complete with every verb; built afresh per call.
    static Command build_command();
    static std::expected<Cli, ConversionError> from_arg_matches(const ArgMatches& matches);
};

}  // namespace zembrio::cli
