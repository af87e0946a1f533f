#include "src/cli/definition.hpp"

#include <cstdint>

#include "src/cli/records.hpp"

namespace zembrio::cli {
namespace {

constexpr std::uint32_t kDefaultFrames = 30;
constexpr std::uint32_t kDefaultFps = 12;
constexpr std::uint32_t kDefaultScale = 2;

Arg positional(std::string id, std::string value_name, ValueType type, bool required, std::string help) {
    Arg arg;
    arg.id = std::move(id);
    arg.kind = ArgKind::Positional;
    arg.value_name = std::move(value_name);
    arg.type = type;
    arg.required = required;
    arg.help = std::move(help);
    return arg;
}

Arg option(std::string id, std::string value_name, ValueType type, bool required, std::string help) {
    Arg arg;
    arg.id = id;
    arg.kind = ArgKind::Option;
    arg.long_name = std::move(id);
    arg.value_name = std::move(value_name);
    arg.type = type;
    arg.required = required;
    arg.help = std::move(help);
    arg.allow_hyphen_values = type == ValueType::Origin;
    return arg;
}

Arg with_default(Arg arg, std::string text) {
    arg.default_text = std::move(text);
    return arg;
}

Arg flag(std::string id, std::string help) {
    Arg arg;
    arg.id = id;
    arg.kind = ArgKind::Flag;
    arg.long_name = std::move(id);
    arg.type = ValueType::Bool;
    arg.help = std::move(help);
    return arg;
}

Command verb(std::string name, std::string help, std::vector<Arg> args = {}) {
    Command command;
    command.name = std::move(name);
    command.help = std::move(help);
    command.args = std::move(args);
    return command;
}

Command with_long_help(Command command, std::string long_help) {
    command.long_help = std::move(long_help);
    return command;
}

Command group(std::string name, std::string help, std::vector<Command> subcommands) {
    Command command = verb(std::move(name), std::move(help));
    command.subcommand_required = true;
    command.subcommands = std::move(subcommands);
    return command;
}

Command hidden(Command command) {
    command.hidden = true;
    return command;
}

constexpr auto Path = ValueType::Path;
constexpr auto Text = ValueType::Text;
constexpr auto Count = ValueType::Count;
constexpr auto OriginValue = ValueType::Origin;
constexpr auto SizeValue = ValueType::Size;
constexpr auto Float = ValueType::Float;
constexpr bool required = true;
constexpr bool optional = false;

Command preset_verb() {
    auto name = [] { return positional("name", "NAME", Text, required, "The preset's name"); };
    return group("preset", "Save, list and apply scene presets",
                 {
                     verb("save", "Save the current look under a name", {name()}),
                     verb("list", "List the saved presets"),
                     verb("use", "Apply a saved preset", {name()}),
                 });
}

Command track_verb() {
    auto name = [] { return positional("name", "NAME", Text, required, "The track's name"); };
    return group("track", "List, show and choose the MIDI note tracks",
                 {
                     verb("list", "List the saved tracks"),
                     verb("show", "Print the notes of a track", {name()}),
                     verb("use", "Make the parade play a track", {name()}),
                     verb("clear", "Stop playing a track"),
                 });
}

Command config_verb() {
    return group(
        "config", "Show or reset the configuration",
        {
            verb("show", "Print the effective configuration — the file after the repair pass"),
            with_long_help(
                verb("reset", "Rewrite the configuration with the default values",
                     {flag("yes", "Confirm the reset: without this flag nothing is written")}),
                "Rewrite the configuration with the default values.\n\n"
                "Every value the user changed is **gone** — the colours, the hotkeys, the assignments, the "
                "personalities. The previous file is kept as `config.toml.bak`, so nothing is lost *for "
                "good*, but the reset itself is refused until `--yes` names it (audit 2026-10-22 §UX-02)."),
            with_long_help(verb("backup", "Copy the current configuration to a timestamped file"),
                           "Copy the current configuration to a timestamped file.\n\n"
                           "Deliberately not the `.bak` (which the writer overwrites): the user wants a "
                           "*named* history."),
            with_long_help(
                verb("validate", "Parse the configuration and report: repairs, or the parse error"),
                "Parse the configuration and report: repairs, or the parse error.\n\n"
                "The live reload refuses a broken file **silently** (one trace line and a message on the "
                "parade's input line); this verb is the way to ask the same question from a terminal "
                "(audit 2026-10-23 §F-097)."),
            verb("export", "Write the configuration's manifest to a file",
                 {positional("file", "FILE", Path, required, "Where to write the manifest")}),
        });
}

std::vector<Arg> geometry_args(bool needed, std::string_view origin_help, std::string_view size_help) {
    return {option("origin", "ORIGIN", OriginValue, needed, std::string(origin_help)),
            option("size", "SIZE", SizeValue, needed, std::string(size_help))};
}

Command export_verb() {
    Arg name =
        option("name", "NAME", Text, optional, "The creation's name in the manifest / the page's title");
    name.long_help =
        "The creation's name in the manifest / the page's title.\n\n"
        "The default is `zembrio package` (and the page's own default): a name of your own keeps the files "
        "you share apart (audit 2026-10-23 §F-126 — the name used to be hard-coded).";
    return with_long_help(
        verb("export", "Write a shareable file: a package, an HTML page or a GIF",
             {
                 positional("file", "FILE", Path, required, "Where to write the file"),
                 with_default(option("fps", "FPS", Count, optional,
                                     "The frames per second of the HTML and the GIF export"),
                              default_fps_text()),
                 option("frames", "FRAMES", Count, optional,
                        "The frames to record. Defaults to one loop of the parade"),
                 with_default(option("scale", "SCALE", Count, optional,
                                     "The GIF's downscale factor: 1 is the app's own size"),
                              default_scale_text()),
                 std::move(name),
             }),
        "Write a shareable file: a package, an HTML page or a GIF.\n\n"
        "The **extension** picks the format: `.html` writes the self-contained page, `.gif` writes the "
        "animated GIF, and every other extension writes the package (the drawn art, the assignments and the "
        "look).");
}

Command help_verb() {
    return with_long_help(
        verb("help", "Open the in-app HELP window: the full README, scrollable",
             geometry_args(optional,
                           "Monitor origin in physical pixels, `X,Y`. Omitted: resolved from the config",
                           "Monitor size in physical pixels, `W,H`. Omitted: resolved from the config")),
        "Open the in-app HELP window: the full README, scrollable.\n\n"
        "The window reads `README.md` **at open time** — beside the binary, or beside the repo checkout for "
        "development builds — so the documentation the window shows is always the documentation that ships, "
        "with no second copy to keep in sync. A missing file falls back to the copy embedded at build time "
        "(roadmap HELP_WINDOW §1).\n\n"
        "The monitor geometry is optional: the parade's F1 spawn passes its own monitor so the reader opens "
        "beside the parade; a bare `zembrio help` resolves the configured monitor instead.");
}

}  // namespace

const std::string& default_frames_text() {
    static const std::string text = std::to_string(kDefaultFrames);
    return text;
}

const std::string& default_fps_text() {
    static const std::string text = std::to_string(kDefaultFps);
    return text;
}

const std::string& default_scale_text() {
    static const std::string text = std::to_string(kDefaultScale);
    return text;
}

Command build_subcommands(Command command) {
    std::vector<Arg> popup_args = geometry_args(required, "Monitor origin in physical pixels, `X,Y`",
                                                "Monitor size in physical pixels, `W,H`");
    std::vector<Arg> editor_args = popup_args;
    popup_args.push_back(option("scale", "SCALE", Float, required, "DPI scale factor"));

    command.subcommands = {
        verb("install", "Register `zembrio --daemon` to run at login"),
        verb("uninstall", "Remove the login entry and stop the daemon, keeping balloons"),
        verb("start", "Spawn a detached daemon unless one is already running"),
        verb("stop", "Ask a running daemon to stop"),
        verb("add", "Convert an image into a balloon sprite",
             {positional("image", "IMAGE", Path, required,
                         "Source image file (PNG/JPEG/GIF/BMP, content-sniffed)")}),
        verb("add-from-text", "Convert a hand-made `.ans` file into a balloon sprite",
             {positional("file", "FILE", Path, required, "Hand-made ASCII art file")}),
        verb("selftest", "Render headless frames to PNG without a window or GPU",
             {
                 with_default(option("frames", "FRAMES", Count, optional, "Frames to render"),
                              default_frames_text()),
                 with_default(option("out", "OUT", Path, optional, "Output directory for the PNG frames"),
                              "./selftest_out"),
                 option("config", "CONFIG", Path, optional,
                        "Render this configuration instead of the built-in one"),
             }),
        verb("assign", "Assign a drawn asset to a parade slot",
             {
                 positional("slot", "SLOT", Text, required,
                            "Slot: BIG1..BIG2, SMALL1..SMALL9, BALLOON1..BALLOON5"),
                 positional("name", "NAME", Text, optional,
                            "Asset name (omit with --clear to remove the assignment)"),
                 flag("clear", ""),
             }),
        verb("list-drawn", "List the assets you have drawn"),
        export_verb(),
        verb("import", "Import a package into this machine's ZEmbrio folders",
             {positional("file", "FILE", Path, required, "The package to import")}),
        preset_verb(),
        track_verb(),
        verb("shot", "Write a frame of the parade to a PNG file",
             {positional("file", "FILE", Path, required, "Where to write the PNG")}),
        verb("grass", "Use a drawn grass tile for the ground band",
             {
                 positional("name", "NAME", Text, optional,
                            "The tile's name (omit with --clear to go back to the built-in band)"),
                 flag("clear", ""),
             }),
        config_verb(),
        with_long_help(
            verb("menubar", "Run the macOS menu-bar trigger (macOS only)"),
            "Run the macOS menu-bar trigger (macOS only).\n\n"
            "The menu bar is the permission-free way to open the parade and the editor: it needs no "
            "Input Monitoring grant, so it works even when the daemon refuses to start. Every other "
            "platform answers with \"the menu bar is macOS only\"."),
        help_verb(),
        hidden(verb("popup", "Spawn target the daemon execs per trigger (hidden from help)",
                    std::move(popup_args))),
        hidden(verb("editor", "Spawn target the daemon execs for the draw-your-own editor (hidden)",
                    std::move(editor_args))),
    };
    return command;
}

Command Cli::build_command() {
    Command top =
        verb("zembrio", "", {flag("daemon", "Run the resident hotkey daemon instead of the popup")});
    top = build_subcommands(std::move(top));
    top.help = "Global hotkey that hides your browser behind a fullscreen ASCII duck parade";
    top.version = "0.9.0";
    return top;
}

}  // namespace zembrio::cli
