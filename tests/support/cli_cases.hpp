// The table of command lines that both the native suite (cli::dispatch with fake handlers)
// and the Windows suite (the real zembrio.exe under wine) run. Expected texts are written out
// by hand from the command definition: the help layout, usage lines and parser messages.
#pragma once

#include <string>
#include <vector>

namespace zembrio::testing {

struct CliCase {
    std::vector<std::string> args;  // after the program path
    // A case that reaches a handler: the fake handler's description of the record it got
    // (printed on standard output, exit 0), and the role as the program's table names it
    // while its work is not built ("zembrio: {} is not built yet" on standard error, exit 1).
    std::string record;
    std::string unbuilt;
    // A case answered before any handler runs, the same for fakes and the program.
    int exit = 0;
    std::string out;
    std::string err;

    bool reaches_handler() const { return !record.empty(); }
};

inline std::string usage_error(const std::string& message, const std::string& usage) {
    return "error: " + message + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
}

inline CliCase handled(std::vector<std::string> args, std::string record, std::string unbuilt) {
    return {std::move(args), std::move(record), std::move(unbuilt), 0, "", ""};
}

inline CliCase prints(std::vector<std::string> args, std::string out) {
    return {std::move(args), "", "", 0, std::move(out), ""};
}

inline CliCase fails(std::vector<std::string> args, int exit, std::string err) {
    return {std::move(args), "", "", exit, "", std::move(err)};
}

inline CliCase refused(std::vector<std::string> args, const std::string& message, const std::string& usage) {
    return fails(std::move(args), 2, usage_error(message, usage));
}

inline const std::string kTopHelp =
    "Global hotkey that hides your browser behind a fullscreen ASCII duck parade\n"
    "\n"
    "Usage: zembrio.exe [OPTIONS] [COMMAND]\n"
    "\n"
    "Commands:\n"
    "  install        Register `zembrio --daemon` to run at login\n"
    "  uninstall      Remove the login entry and stop the daemon, keeping balloons\n"
    "  start          Spawn a detached daemon unless one is already running\n"
    "  stop           Ask a running daemon to stop\n"
    "  add            Convert an image into a balloon sprite\n"
    "  add-from-text  Convert a hand-made `.ans` file into a balloon sprite\n"
    "  selftest       Render headless frames to PNG without a window or GPU\n"
    "  assign         Assign a drawn asset to a parade slot\n"
    "  list-drawn     List the assets you have drawn\n"
    "  export         Write a shareable file: a package, an HTML page or a GIF\n"
    "  import         Import a package into this machine's ZEmbrio folders\n"
    "  preset         Save, list and apply scene presets\n"
    "  track          List, show and choose the MIDI note tracks\n"
    "  shot           Write a frame of the parade to a PNG file\n"
    "  grass          Use a drawn grass tile for the ground band\n"
    "  config         Show or reset the configuration\n"
    "  menubar        Run the macOS menu-bar trigger (macOS only)\n"
    "  help           Open the in-app HELP window: the full README, scrollable\n"
    "\n"
    "Options:\n"
    "      --daemon   Run the resident hotkey daemon instead of the popup\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

inline const std::string kConfigHelp =
    "Show or reset the configuration\n"
    "\n"
    "Usage: zembrio.exe config <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  show      Print the effective configuration — the file after the repair pass\n"
    "  reset     Rewrite the configuration with the default values\n"
    "  backup    Copy the current configuration to a timestamped file\n"
    "  validate  Parse the configuration and report: repairs, or the parse error\n"
    "  export    Write the configuration's manifest to a file\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

inline const std::string kPresetHelp =
    "Save, list and apply scene presets\n"
    "\n"
    "Usage: zembrio.exe preset <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  save  Save the current look under a name\n"
    "  list  List the saved presets\n"
    "  use   Apply a saved preset\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

inline const std::string kTrackHelp =
    "List, show and choose the MIDI note tracks\n"
    "\n"
    "Usage: zembrio.exe track <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  list   List the saved tracks\n"
    "  show   Print the notes of a track\n"
    "  use    Make the parade play a track\n"
    "  clear  Stop playing a track\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

inline const std::string kSelftestShortHelp =
    "Render headless frames to PNG without a window or GPU\n"
    "\n"
    "Usage: zembrio.exe selftest [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --frames <FRAMES>  Frames to render [default: 30]\n"
    "      --out <OUT>        Output directory for the PNG frames [default: ./selftest_out]\n"
    "      --config <CONFIG>  Render this configuration instead of the built-in one\n"
    "  -h, --help             Print help\n";

inline const std::string kAssignShortHelp =
    "Assign a drawn asset to a parade slot\n"
    "\n"
    "Usage: zembrio.exe assign [OPTIONS] <SLOT> [NAME]\n"
    "\n"
    "Arguments:\n"
    "  <SLOT>      Slot: BIG1..BIG2, SMALL1..SMALL9, BALLOON1..BALLOON5\n"
    "  [NAME]      Asset name (omit with --clear to remove the assignment)\n"
    "\n"
    "Options:\n"
    "      --clear\n"
    "  -h, --help  Print help\n";

inline const std::string kExportShortHelp =
    "Write a shareable file: a package, an HTML page or a GIF\n"
    "\n"
    "Usage: zembrio.exe export [OPTIONS] <FILE>\n"
    "\n"
    "Arguments:\n"
    "  <FILE>                 Where to write the file\n"
    "\n"
    "Options:\n"
    "      --fps <FPS>        The frames per second of the HTML and the GIF export [default: 12]\n"
    "      --frames <FRAMES>  The frames to record. Defaults to one loop of the parade\n"
    "      --scale <SCALE>    The GIF's downscale factor: 1 is the app's own size [default: 2]\n"
    "      --name <NAME>      The creation's name in the manifest / the page's title\n"
    "  -h, --help             Print help (see more with '--help')\n";

inline const std::string kExportLongHelp =
    "Write a shareable file: a package, an HTML page or a GIF.\n"
    "\n"
    "The **extension** picks the format: `.html` writes the self-contained page, `.gif` writes the "
    "animated GIF, and every other extension writes the package (the drawn art, the assignments and the "
    "look).\n"
    "\n"
    "Usage: zembrio.exe export [OPTIONS] <FILE>\n"
    "\n"
    "Arguments:\n"
    "  <FILE>\n"
    "          Where to write the file\n"
    "\n"
    "Options:\n"
    "      --fps <FPS>\n"
    "          The frames per second of the HTML and the GIF export\n"
    "\n"
    "          [default: 12]\n"
    "\n"
    "      --frames <FRAMES>\n"
    "          The frames to record. Defaults to one loop of the parade\n"
    "\n"
    "      --scale <SCALE>\n"
    "          The GIF's downscale factor: 1 is the app's own size\n"
    "\n"
    "          [default: 2]\n"
    "\n"
    "      --name <NAME>\n"
    "          The creation's name in the manifest / the page's title.\n"
    "\n"
    "          The default is `zembrio package` (and the page's own default): a name of your own keeps "
    "the files you share apart (audit 2026-10-23 §F-126 — the name used to be hard-coded).\n"
    "\n"
    "  -h, --help\n"
    "          Print help (see a summary with '-h')\n";

inline const std::string kMenubarShortHelp =
    "Run the macOS menu-bar trigger (macOS only)\n"
    "\n"
    "Usage: zembrio.exe menubar\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help (see more with '--help')\n";

inline const std::string kMenubarLongHelp =
    "Run the macOS menu-bar trigger (macOS only).\n"
    "\n"
    "The menu bar is the permission-free way to open the parade and the editor: it needs no Input "
    "Monitoring grant, so it works even when the daemon refuses to start. Every other platform answers "
    "with \"the menu bar is macOS only\".\n"
    "\n"
    "Usage: zembrio.exe menubar\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help (see a summary with '-h')\n";

inline const std::string kHelpShortHelp =
    "Open the in-app HELP window: the full README, scrollable\n"
    "\n"
    "Usage: zembrio.exe help [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --origin <ORIGIN>  Monitor origin in physical pixels, `X,Y`. Omitted: resolved from the config\n"
    "      --size <SIZE>      Monitor size in physical pixels, `W,H`. Omitted: resolved from the config\n"
    "  -h, --help             Print help (see more with '--help')\n";

inline const std::string kHelpLongHelp =
    "Open the in-app HELP window: the full README, scrollable.\n"
    "\n"
    "The window reads `README.md` **at open time** — beside the binary, or beside the repo checkout for "
    "development builds — so the documentation the window shows is always the documentation that ships, "
    "with no second copy to keep in sync. A missing file falls back to the copy embedded at build time "
    "(roadmap HELP_WINDOW §1).\n"
    "\n"
    "The monitor geometry is optional: the parade's F1 spawn passes its own monitor so the reader opens "
    "beside the parade; a bare `zembrio help` resolves the configured monitor instead.\n"
    "\n"
    "Usage: zembrio.exe help [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --origin <ORIGIN>  Monitor origin in physical pixels, `X,Y`. Omitted: resolved from the config\n"
    "      --size <SIZE>      Monitor size in physical pixels, `W,H`. Omitted: resolved from the config\n"
    "  -h, --help             Print help (see a summary with '-h')\n";

inline const std::string kResetShortHelp =
    "Rewrite the configuration with the default values\n"
    "\n"
    "Usage: zembrio.exe config reset [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --yes   Confirm the reset: without this flag nothing is written\n"
    "  -h, --help  Print help (see more with '--help')\n";

inline const std::string kResetLongHelp =
    "Rewrite the configuration with the default values.\n"
    "\n"
    "Every value the user changed is **gone** — the colours, the hotkeys, the assignments, the "
    "personalities. The previous file is kept as `config.toml.bak`, so nothing is lost *for good*, but "
    "the reset itself is refused until `--yes` names it (audit 2026-10-22 §UX-02).\n"
    "\n"
    "Usage: zembrio.exe config reset [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --yes   Confirm the reset: without this flag nothing is written\n"
    "  -h, --help  Print help (see a summary with '-h')\n";

inline const std::string kPopupHelp =
    "Spawn target the daemon execs per trigger (hidden from help)\n"
    "\n"
    "Usage: zembrio.exe popup --origin <ORIGIN> --size <SIZE> --scale <SCALE>\n"
    "\n"
    "Options:\n"
    "      --origin <ORIGIN>  Monitor origin in physical pixels, `X,Y`\n"
    "      --size <SIZE>      Monitor size in physical pixels, `W,H`\n"
    "      --scale <SCALE>    DPI scale factor\n"
    "  -h, --help             Print help\n";

inline const std::string kTopUsage = "zembrio.exe [OPTIONS] [COMMAND]";
inline const std::string kHelpUsage = "zembrio.exe help [OPTIONS]";
inline const std::string kSelftestUsage = "zembrio.exe selftest [OPTIONS]";
inline const std::string kPopupUsage = "zembrio.exe popup --origin <ORIGIN> --size <SIZE> --scale <SCALE>";

// An unpaired UTF-16 surrogate (U+D800) in its WTF-8 form, and the replacement character
// messages show for it.
inline const std::string kLoneSurrogate = "\xED\xA0\x80";
inline const std::string kReplacement = "\xEF\xBF\xBD";

inline std::string bad_size(const std::string& raw) {
    return usage_error("invalid value '" + raw + "' for '--size <SIZE>': bad --size \"" + raw + "\"",
                       kHelpUsage);
}

inline std::string size_not_xy(const std::string& raw) {
    return usage_error("invalid value '" + raw + "' for '--size <SIZE>': expected `X,Y`, got \"" + raw + "\"",
                       kHelpUsage);
}

inline std::string bad_count(const std::string& raw) {
    return usage_error("invalid value '" + raw +
                           "' for '--frames <FRAMES>': expected a whole number from 0 to "
                           "4294967295",
                       kSelftestUsage);
}

inline std::vector<std::string> popup_args(std::string scale) {
    return {"popup", "--origin", "0,0", "--size", "1920,1080", "--scale", std::move(scale)};
}

inline std::vector<CliCase> cli_cases() {
    const std::string daemon_refusal =
        "zembrio: --daemon cannot be combined with a subcommand\nzembrio: run the subcommand on its own\n";
    return {
        // Entry and dispatch.
        handled({}, "Parade", "the parade window"),
        handled({"--daemon"}, "Daemon", "the daemon"),
        fails({"--daemon", "add", "pic.png"}, 2, daemon_refusal),
        fails({"--daemon", "config", "show"}, 2, daemon_refusal),
        refused({"--daemon", "add"}, "the following required arguments were not provided:\n  <IMAGE>",
                "zembrio.exe add <IMAGE>"),
        prints({"--daemon", "--help"}, kTopHelp),
        prints({"--help"}, kTopHelp),
        prints({"-h"}, kTopHelp),
        prints({"-h", "add"}, kTopHelp),
        prints({"--version"}, "zembrio 0.9.0\n"),
        prints({"-V"}, "zembrio 0.9.0\n"),
        refused({"selftest", "--version"}, "unexpected argument '--version' found", kSelftestUsage),
        refused({"frobnicate"}, "unrecognized subcommand 'frobnicate'", kTopUsage),
        refused({"--frobnicate"}, "unexpected argument '--frobnicate' found", kTopUsage),
        refused({"-x"}, "unexpected argument '-x' found", kTopUsage),
        refused({"add", "pic.png", "--daemon"}, "unexpected argument '--daemon' found",
                "zembrio.exe add <IMAGE>"),
        fails({"config"}, 2, kConfigHelp),
        fails({"preset"}, 2, kPresetHelp),
        fails({"track"}, 2, kTrackHelp),
        prints({"config", "--help"}, kConfigHelp),
        fails({"menubar"}, 1, "zembrio: menubar failed: the menu bar is macOS only\n"),
        prints({"menubar", "-h"}, kMenubarShortHelp),
        prints({"menubar", "--help"}, kMenubarLongHelp),
        refused({"menubar", "now"}, "unexpected argument 'now' found", "zembrio.exe menubar"),

        // Every verb into its record.
        handled({"install"}, "Install", "install"),
        handled({"uninstall"}, "Uninstall", "uninstall"),
        handled({"start"}, "Start", "start"),
        handled({"stop"}, "Stop", "stop"),
        handled({"add", "pic.png"}, "Add image=pic.png", "add"),
        handled({"add-from-text", "duck.ans"}, "AddFromText file=duck.ans", "add-from-text"),
        handled({"selftest"}, "Selftest frames=30 out=./selftest_out config=none", "selftest"),
        handled({"selftest", "--frames", "3601", "--out", "frames", "--config", "my.toml"},
                "Selftest frames=3601 out=frames config=my.toml", "selftest"),
        handled({"assign", "BIG1"}, "Assign slot=BIG1 name=none clear=false", "assign"),
        handled({"assign", "BIG1", "--clear"}, "Assign slot=BIG1 name=none clear=true", "assign"),
        handled({"assign", "--clear", "small3", "duck"}, "Assign slot=small3 name=duck clear=true", "assign"),
        handled({"list-drawn"}, "ListDrawn", "list-drawn"),
        handled({"export", "page.html"}, "Export file=page.html fps=12 frames=none scale=2 name=none",
                "export"),
        handled({"export", "parade.gif", "--fps", "0"},
                "Export file=parade.gif fps=0 frames=none scale=2 name=none", "export"),
        handled({"export", "look.zip", "--fps=5", "--frames", "100", "--scale", "1", "--name", "Duck days"},
                "Export file=look.zip fps=5 frames=100 scale=1 name=Duck days", "export"),
        handled({"import", "look.zip"}, "Import file=look.zip", "import"),
        handled({"preset", "save", "sunny"}, "Preset Save name=sunny", "preset save"),
        handled({"preset", "list"}, "Preset List", "preset list"),
        handled({"preset", "use", "sunny"}, "Preset Use name=sunny", "preset use"),
        handled({"track", "list"}, "Track List", "track list"),
        handled({"track", "show", "march"}, "Track Show name=march", "track show"),
        handled({"track", "use", "march"}, "Track Use name=march", "track use"),
        handled({"track", "clear"}, "Track Clear", "track clear"),
        handled({"shot", "out.png"}, "Shot file=out.png", "shot"),
        handled({"grass"}, "Grass name=none clear=false", "grass"),
        handled({"grass", "meadow"}, "Grass name=meadow clear=false", "grass"),
        handled({"grass", "--clear"}, "Grass name=none clear=true", "grass"),
        handled({"config", "show"}, "Config Show", "config show"),
        handled({"config", "reset"}, "Config Reset yes=false", "config reset"),
        handled({"config", "reset", "--yes"}, "Config Reset yes=true", "config reset"),
        handled({"config", "backup"}, "Config Backup", "config backup"),
        handled({"config", "validate"}, "Config Validate", "config validate"),
        handled({"config", "export", "look.json"}, "Config Export file=look.json", "config export"),
        handled({"help"}, "Help origin=none size=none", "help"),
        handled({"help", "--origin", "-1920,0", "--size", "1920,1080"}, "Help origin=-1920,0 size=1920,1080",
                "help"),
        handled(popup_args("1.5"), "Popup origin=0,0 size=1920,1080 scale=1.5", "popup"),
        handled({"editor", "--origin", "-1920,-200", "--size", "1920,1080"},
                "Editor origin=-1920,-200 size=1920,1080", "editor"),

        // Missing and surplus arguments, sub-verbs.
        refused({"add"}, "the following required arguments were not provided:\n  <IMAGE>",
                "zembrio.exe add <IMAGE>"),
        refused({"assign"}, "the following required arguments were not provided:\n  <SLOT>",
                "zembrio.exe assign [OPTIONS] <SLOT> [NAME]"),
        refused({"assign", "BIG1", "duck", "goose"}, "unexpected argument 'goose' found",
                "zembrio.exe assign [OPTIONS] <SLOT> [NAME]"),
        refused({"assign", "BIG1", "--clear=yes"},
                "unexpected value 'yes' for '--clear' found; no more were expected",
                "zembrio.exe assign [OPTIONS] <SLOT> [NAME]"),
        refused({"preset", "save"}, "the following required arguments were not provided:\n  <NAME>",
                "zembrio.exe preset save <NAME>"),
        refused({"config", "export"}, "the following required arguments were not provided:\n  <FILE>",
                "zembrio.exe config export <FILE>"),
        refused({"config", "bogus"}, "unrecognized subcommand 'bogus'", "zembrio.exe config <COMMAND>"),
        refused({"popup", "--origin", "0,0", "--size", "1920,1080"},
                "the following required arguments were not provided:\n  --scale <SCALE>", kPopupUsage),
        refused({"editor"},
                "the following required arguments were not provided:\n  --origin <ORIGIN>\n  --size <SIZE>",
                "zembrio.exe editor --origin <ORIGIN> --size <SIZE>"),
        refused({"selftest", "--frames", "1", "--frames", "2"},
                "the argument '--frames <FRAMES>' cannot be used multiple times", kSelftestUsage),
        refused({"selftest", "--out"}, "a value is required for '--out <OUT>' but none was supplied",
                kSelftestUsage),

        // Help: -h is the summary, --help adds the long texts; hidden verbs still answer.
        prints({"selftest", "-h"}, kSelftestShortHelp),
        prints({"assign", "--help"}, kAssignShortHelp),
        prints({"export", "-h"}, kExportShortHelp),
        prints({"export", "--help"}, kExportLongHelp),
        prints({"help", "-h"}, kHelpShortHelp),
        prints({"help", "--help"}, kHelpLongHelp),
        prints({"config", "reset", "-h"}, kResetShortHelp),
        prints({"config", "reset", "--help"}, kResetLongHelp),
        prints({"popup", "--help"}, kPopupHelp),
        prints({"add", "--help", "--bogus"},
               "Convert an image into a balloon sprite\n\nUsage: zembrio.exe add <IMAGE>\n\nArguments:\n"
               "  <IMAGE>     Source image file (PNG/JPEG/GIF/BMP, content-sniffed)\n\nOptions:\n"
               "  -h, --help  Print help\n"),
        refused({"add", "--bogus", "--help"}, "unexpected argument '--bogus' found",
                "zembrio.exe add <IMAGE>"),

        // Counts: decimal only, 0 to 4294967295; a leading hyphen makes an option name.
        handled({"selftest", "--frames", "4294967295"},
                "Selftest frames=4294967295 out=./selftest_out config=none", "selftest"),
        handled({"selftest", "--frames=+7"}, "Selftest frames=7 out=./selftest_out config=none", "selftest"),
        handled({"selftest", "--frames", "007"}, "Selftest frames=7 out=./selftest_out config=none",
                "selftest"),
        fails({"selftest", "--frames", "4294967296"}, 2, bad_count("4294967296")),
        fails({"selftest", "--frames", "lots"}, 2, bad_count("lots")),
        fails({"selftest", "--frames", "0x10"}, 2, bad_count("0x10")),
        fails({"selftest", "--frames", " 5"}, 2, bad_count(" 5")),
        fails({"selftest", "--frames", "1_000"}, 2, bad_count("1_000")),
        fails({"selftest", "--frames", ""}, 2, bad_count("")),
        fails({"selftest", "--frames=-1"}, 2, bad_count("-1")),
        refused({"selftest", "--frames", "-1"},
                "a value is required for '--frames <FRAMES>' but none was supplied", kSelftestUsage),

        // Floats.
        handled(popup_args("nan"), "Popup origin=0,0 size=1920,1080 scale=NaN", "popup"),
        handled(popup_args("Infinity"), "Popup origin=0,0 size=1920,1080 scale=inf", "popup"),
        handled(popup_args("2e0"), "Popup origin=0,0 size=1920,1080 scale=2", "popup"),
        handled(popup_args(".5"), "Popup origin=0,0 size=1920,1080 scale=0.5", "popup"),
        handled(popup_args("1e999"), "Popup origin=0,0 size=1920,1080 scale=inf", "popup"),
        handled(popup_args("1e-999"), "Popup origin=0,0 size=1920,1080 scale=0", "popup"),
        handled({"popup", "--origin", "0,0", "--size", "1920,1080", "--scale=-1.25"},
                "Popup origin=0,0 size=1920,1080 scale=-1.25", "popup"),
        refused(popup_args("big"), "invalid value 'big' for '--scale <SCALE>': expected a number",
                kPopupUsage),
        refused(popup_args("1,5"), "invalid value '1,5' for '--scale <SCALE>': expected a number",
                kPopupUsage),
        refused(popup_args("-2"), "a value is required for '--scale <SCALE>' but none was supplied",
                kPopupUsage),

        // Geometry values.
        handled({"help", "--size", " 1920 , 1080 "}, "Help origin=none size=1920,1080", "help"),
        handled({"help", "--size", "+1920,+1080"}, "Help origin=none size=1920,1080", "help"),
        handled({"help", "--size", "4294967295,1"}, "Help origin=none size=4294967295,1", "help"),
        fails({"help", "--size", "0,1080"}, 2, bad_size("0,1080")),
        fails({"help", "--size", "1920,0"}, 2, bad_size("1920,0")),
        fails({"help", "--size", "1920,"}, 2, bad_size("1920,")),
        fails({"help", "--size", "4294967296,1"}, 2, bad_size("4294967296,1")),
        fails({"help", "--size", "+,1"}, 2, bad_size("+,1")),
        fails({"help", "--size", "1 920,1080"}, 2, bad_size("1 920,1080")),
        fails({"help", "--size=-1,5"}, 2, bad_size("-1,5")),
        fails({"help", "--size", "1920x1080"}, 2, size_not_xy("1920x1080")),
        fails({"help", "--size", "1,2,3"}, 2, size_not_xy("1,2,3")),
        fails({"help", "--size", "1,2,"}, 2, size_not_xy("1,2,")),
        refused({"help", "--size", "-1,5"}, "a value is required for '--size <SIZE>' but none was supplied",
                kHelpUsage),
        handled({"help", "--origin", "0,0"}, "Help origin=0,0 size=none", "help"),
        handled({"help", "--origin", "-2147483648,2147483647"},
                "Help origin=-2147483648,2147483647 size=none", "help"),
        refused({"help", "--origin", "-2147483649,0"},
                "invalid value '-2147483649,0' for '--origin <ORIGIN>': bad --origin \"-2147483649,0\"",
                kHelpUsage),
        refused({"help", "--origin", "10;20"},
                "invalid value '10;20' for '--origin <ORIGIN>': expected `X,Y`, got \"10;20\"", kHelpUsage),
        refused({"help", "--origin", "--size"},
                "invalid value '--size' for '--origin <ORIGIN>': expected `X,Y`, got \"--size\"", kHelpUsage),

        // No Windows-style options: a slash is a plain value; `-` is a value, `--` ends options.
        refused({"/?"}, "unrecognized subcommand '/?'", kTopUsage),
        refused({"selftest", "/frames", "3"}, "unexpected argument '/frames' found", kSelftestUsage),
        handled({"add", "/tmp/pic.png"}, "Add image=/tmp/pic.png", "add"),
        handled({"add", "-"}, "Add image=-", "add"),
        handled({"add", "--", "-odd.png"}, "Add image=-odd.png", "add"),
        refused({"--", "add"}, "unexpected argument 'add' found", kTopUsage),

        // Values as the system hands them over: blanks, quotes, backslashes, non-ASCII text,
        // empty values, and an unpaired surrogate (kept in a path, refused in a text).
        handled({"add", "my pictures\\duck \"big\".png"}, "Add image=my pictures\\duck \"big\".png", "add"),
        handled({"add", "C:\\dir with space\\"}, "Add image=C:\\dir with space\\", "add"),
        handled({"assign", "BIG1", "caf\xC3\xA9-\xF0\x9F\xA6\x86"},
                "Assign slot=BIG1 name=caf\xC3\xA9-\xF0\x9F\xA6\x86 clear=false", "assign"),
        handled({"selftest", "--out", ""}, "Selftest frames=30 out= config=none", "selftest"),
        handled({"add", "pic" + kLoneSurrogate + ".png"}, "Add image=pic" + kLoneSurrogate + ".png", "add"),
        refused({"assign", kLoneSurrogate},
                "invalid value '" + kReplacement + "' for '<SLOT>': not valid Unicode",
                "zembrio.exe assign [OPTIONS] <SLOT> [NAME]"),
        refused({"help", "--size", kLoneSurrogate + ",1"},
                "invalid value '" + kReplacement + ",1' for '--size <SIZE>': not valid Unicode", kHelpUsage),
    };
}

}  // namespace zembrio::testing
