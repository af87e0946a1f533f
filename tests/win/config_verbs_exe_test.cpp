// The config verbs through the real zembrio.exe, one session over a missing, a valid, a
// repairable and a broken config.toml: the lines on each stream and the exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/config.hpp"
#include "core/config_schema.hpp"
#include "src/cli/config_verbs.hpp"
#include "src/store/files.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::arg;
using testing::names_in;
using testing::Profile;
using testing::read_file;
using testing::TempDir;

// The warning lines of the trace log, without their prefix and time.
std::vector<std::string> warnings(const std::string& err) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t nl = err.find('\n', at);
        std::string line = err.substr(at, nl - at);
        at = nl == std::string::npos ? err.size() : nl + 1;
        if (!line.starts_with("ZEMBRIO_TRACE WARN ")) {
            out.push_back("not a warning: " + line);
            continue;
        }
        const std::size_t space = line.find(' ', 19);
        out.push_back(line.substr(space + 1));
    }
    return out;
}

TEST(ExeConfigVerbs, Session) {
    Profile profile;
    const std::string defaults = *config_to_toml(Config::defaults());

    // No file: show prints the defaults, validate says so, backup has nothing; nothing is written.
    auto r = profile.run({"config", "show"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, defaults);
    EXPECT_EQ(r.err, "");
    r = profile.run({"config", "validate"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: no config file yet \xE2\x80\x94 the defaults are in use\n");
    r = profile.run({"config", "backup"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zembrio: there is no config file to back up\n");
    EXPECT_TRUE(names_in(profile.config()).empty());

    // A valid file.
    profile.write(defaults);
    r = profile.run({"config", "validate"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: config ok (0 repairs)\n");
    EXPECT_EQ(r.err, "");

    // A repairable one: repaired in memory, warned, reported, and left as it is.
    const std::string repairable =
        "# mine\nfps_cap = 0\n[balloons]\nmax = 9\n[assignments]\nbig_1 = \"ghost\"\n";
    profile.write(repairable);
    r = profile.run({"config", "show"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, defaults + "zembrio: repaired fps_cap = 30\nzembrio: repaired balloons.max = 5\n");
    const auto warned = warnings(r.err);
    ASSERT_EQ(warned.size(), 3u) << r.err;
    EXPECT_EQ(warned[0], "config fps_cap 0 invalid, using 30");
    EXPECT_EQ(warned[1], "config balloons.max 9 outside 1..=5, using 5");
    r = profile.run({"config", "validate"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "zembrio: repaired fps_cap = 30\nzembrio: repaired balloons.max = 5\nzembrio: config ok (2 "
              "repairs)\n");
    EXPECT_EQ(read_file(profile.file()), repairable);

    // Two backups in one minute: the second takes a numbered name and says so. The names of
    // this minute and the next are taken beforehand, so the clock turning changes nothing.
    using namespace std::chrono;
    const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const std::vector<std::string> earlier{cli::backup_name(now), cli::backup_name(now + 60)};
    for (const auto& name : earlier) std::ofstream(profile.config() / name, std::ios::binary) << "earlier\n";
    r = profile.run({"config", "backup"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string minute =
        r.out.find(earlier[0] + " is taken") != std::string::npos ? earlier[0] : earlier[1];
    const std::string second = minute.substr(0, minute.size() - 5) + "-2.toml";
    EXPECT_EQ(r.out, "zembrio: config backed up to " + arg(profile.config() / second) + " (" + minute +
                         " is taken)\n");
    EXPECT_EQ(read_file(profile.config() / second), repairable);
    r = profile.run({"config", "backup"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& name : earlier) EXPECT_EQ(read_file(profile.config() / name), "earlier\n");
    EXPECT_EQ(read_file(profile.config() / second), repairable);

    // Reset: refused without --yes (exit 2, nothing written), done with it.
    r = profile.run({"config", "reset"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zembrio: config reset would overwrite every value you changed\n"
              "zembrio: (the colours, the hotkeys, the assignments, the personalities)\n"
              "zembrio: the current file would be kept as config.toml.bak.\n"
              "zembrio: run `zembrio config reset --yes` to go ahead.\n");
    EXPECT_EQ(read_file(profile.file()), repairable);
    r = profile.run({"config", "reset", "--yes"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: config reset to the defaults (" + arg(profile.file()) +
                         ")\nzembrio: the previous file is kept as config.toml.bak\n");
    EXPECT_EQ(read_file(profile.file()), defaults);
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), repairable);

    // A broken file.
    profile.write("[sky\n");
    r = profile.run({"config", "validate"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: invalid: failed to parse " + arg(profile.file()) +
                                  ": TOML parse error at line "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\nzembrio: the parade keeps the last good values\n")) << r.err;
    r = profile.run({"config", "show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: failed to parse " + arg(profile.file()) + ": "))
        << r.err;
    EXPECT_EQ(read_file(profile.file()), "[sky\n");
}

// A file Notepad saved as "Unicode" (UTF-16 with its mark) and one with a Latin-1 byte:
// refused as UTF-16, and at the byte's line and column, by the verbs that only read the
// file and by those that write it, which leave it as it was.
TEST(ExeConfigVerbs, TextThatIsNotUtf8IsRefusedWithWhereOrAsUtf16) {
    Profile profile;
    const std::string path = arg(profile.file());
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[sky]\r\nenabled = false\r\n")) utf16 += std::string{c, '\0'};
    profile.write(utf16);
    auto r = profile.run({"config", "validate"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zembrio: invalid: failed to parse " + path +
                         ": the file is UTF-16 and must be saved as UTF-8\n\n"
                         "zembrio: the parade keeps the last good values\n");
    r = profile.run({"track", "clear"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: could not clear the track: failed to parse " + path +
                         ": the file is UTF-16 and must be saved as UTF-8\n\n");
    EXPECT_EQ(read_file(profile.file()), utf16);

    const std::string latin1 = "# mine\n[message]\ntext = \"Gr\xFC\xDF e\"\n";
    profile.write(latin1);
    r = profile.run({"config", "show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zembrio: config error: failed to parse " + path +
                         ": TOML parse error at line 3, column 11\n"
                         "  |\n"
                         "3 | text = \"Gr\uFFFD\uFFFD e\"\n"
                         "  |           ^\n"
                         "invalid UTF-8 (byte 0xFC): the file must be saved as UTF-8\n\n");
    EXPECT_EQ(read_file(profile.file()), latin1);
    EXPECT_FALSE(fs::exists(profile.config() / "config.toml.bak"));
}

// No control byte of the file reaches standard error: an ESC sequence that would clear the
// console or set its title, raw in a string or a comment, is quoted escaped. And a file saved
// as UTF-16 without a mark is named so, also when its first characters are not ASCII.
TEST(ExeConfigVerbs, NoControlByteOfTheFileReachesStandardErrorAndUtf16IsNamed) {
    Profile profile;
    const std::string path = arg(profile.file());
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"clear the console, in a string", "exit_hint = \"\x1b[2J\"\n",
         "TOML parse error at line 1, column 14\n  |\n1 | exit_hint = \"\\u{1b}[2J\"\n  |" +
             std::string(14, ' ') + "^^^^^^\nthe control character U+001B must be escaped in a string\n"},
        {"a title, in a comment", "# \x1b]0;pwned\x07\nfps_cap = 30\n",
         "TOML parse error at line 1, column 3\n  |\n1 | # \\u{1b}]0;pwned\\u{7}\n  |   ^^^^^^\n"
         "the control character U+001B is not allowed in a comment\n"},
        {"escaped in the file, as a value", "monitor = \"\\e[2J\"\n",
         "TOML parse error at line 1, column 11\n  |\n1 | monitor = \"\\e[2J\"\n  |" + std::string(11, ' ') +
             "^^^^^^^\nunknown variant `\\u{1b}[2J`, expected `cursor` or `primary`\n"},
        // `# 設定` and a line end as python's str.encode('utf-16-le') gives them.
        {"UTF-16 without a mark", std::string("#\0 \0-\x8a\x9a[\r\0\n\0", 12),
         "the file is UTF-16 and must be saved as UTF-8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile.write(c.text);
        const auto r = profile.run({"config", "validate"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zembrio: invalid: failed to parse " + path + ": " + c.error +
                             "\nzembrio: the parade keeps the last good values\n");
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

// validate reads both chords as the daemon would at its start: a chord the daemon ends on
// is invalid (exit 1); an editor chord it only drops is told, and the file is still ok.
TEST(ExeConfigVerbs, ValidateNamesTheChordsTheDaemonWouldRefuse) {
    Profile profile;
    const std::string esc = ", which is reserved for closing the windows\n";
    const std::string refused = "zembrio: the daemon would not start with this file\n";
    const std::string ok = "zembrio: config ok (0 repairs)\n";
    struct Case {
        const char* windows;
        const char* editor;
        int exit;
        std::string err;
    };
    const Case cases[] = {
        {"Z+E+Shift+Space", "Ctrl+Shift+D", 0, ""},
        {"ctrl + SHIFT + F12", "", 0, ""},
        {"Win+Shift+1", "Alt+F1", 0, ""},
        {"Z+E+Esc", "Ctrl+Shift+D", 1,
         "zembrio: invalid: [hotkey] windows: bad hotkey spec: chord spec \"Z+E+Esc\" binds Esc" + esc +
             refused},
        {"Ctrl+Shift", "Ctrl+Shift+D", 1,
         "zembrio: invalid: [hotkey] windows: hotkey spec: the hotkey \"Ctrl+Shift\" has no key, only "
         "modifiers\n" +
             refused},
        {"Hyper+Z", "Ctrl+Shift+D", 1,
         "zembrio: invalid: [hotkey] windows: bad hotkey spec: chord spec has unknown token \"Hyper\"\n" +
             refused},
        {"Z+Space", "Ctrl+Esc", 1,
         "zembrio: invalid: [hotkey] editor: bad hotkey spec: chord spec \"Ctrl+Esc\" binds Esc" + esc +
             refused},
        {"Z+Space", "Ctrl+Shift", 0,
         "zembrio: [hotkey] editor: the hotkey \"Ctrl+Shift\" has no key, only modifiers \u2014 the daemon "
         "runs without this chord\n"},
        {"Esc", "Hyper+D", 1,
         "zembrio: invalid: [hotkey] windows: bad hotkey spec: chord spec \"Esc\" binds Esc" + esc +
             "zembrio: [hotkey] editor: chord spec has unknown token \"Hyper\" \u2014 the daemon runs "
             "without this chord\n" +
             refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.windows) + " / " + c.editor);
        const std::string text =
            std::string("[hotkey]\nwindows = \"") + c.windows + "\"\neditor = \"" + c.editor + "\"\n";
        profile.write(text);
        const auto r = profile.run({"config", "validate"});
        EXPECT_EQ(r.exit_code, c.exit);
        EXPECT_EQ(r.out, c.exit == 0 ? ok : "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(profile.file()), text);
    }
}

// [[personality]] entries split by another table: each repair lands on the entry it was
// made for, by its place in the whole list, and a second start finds nothing to repair,
// so it writes neither the file nor its backup.
TEST(ExeConfigVerbs, ARepairLandsOnTheEntryItRepaired) {
    TempDir dir;
    Profile profile;
    const std::string split =
        "[[personality]]\nslot = \"big_1\"\nbob = 0.5\n\n[weather2x]\n\n"
        "[[personality]]\nslot = \"small_1\"\nbob = -1.0 # too low\n\n"
        "[[personality]]\nslot = \"small_2\"\nbob = 2.0\n";
    const std::string repaired =
        "[[personality]]\nslot = \"big_1\"\nbob = 0.5\n\n[weather2x]\n\n"
        "[[personality]]\nslot = \"small_1\"\nbob = 1.0 # too low\n\n"
        "[[personality]]\nslot = \"small_2\"\nbob = 2.0\n";
    profile.write(split);
    auto r = profile.run({"shot", arg(dir / "first.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(warnings(r.err),
              (std::vector<std::string>{"config personality small_1: bob -1 invalid, using 1.0"}));
    EXPECT_EQ(read_file(profile.file()), repaired);
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), split);

    r = profile.run({"shot", arg(dir / "second.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(profile.file()), repaired);
    // A write would have made the backup `repaired`.
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), split);
}

// A reset whose backup cannot be made (config.toml.bak is a folder) would lose the file:
// it is refused, the file stays byte for byte, and no backup is claimed.
TEST(ExeConfigVerbs, ResetWithoutItsBackupIsRefused) {
    Profile profile;
    const std::string mine = "# mine\r\nfps_cap = 12\r\n";
    profile.write(mine);
    const fs::path bak = profile.config() / "config.toml.bak";
    fs::create_directories(bak / "inside");
    const auto r = profile.run({"config", "reset", "--yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: could not write the config: io error at " + arg(bak) +
                                  ": could not write the backup: "))
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(read_file(profile.file()), mine);
    EXPECT_EQ(names_in(profile.config()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
}

// A reset ended at any step of its write (as a crash or a kill there would end it) leaves the
// user's file in config.toml or config.toml.bak; the older backup may go.
TEST(ExeConfigVerbs, AResetEndedAtAnyStepKeepsTheUsersFile) {
    const std::string mine = "# mine\r\nfps_cap = 12\r\n";
    const std::string older = "# an older backup\n";
    const std::string defaults = *config_to_toml(Config::defaults());
    const struct {
        const char* step;
        const std::string& file;
        const std::string& backup;
    } steps[] = {
        {"temporary-written", mine, older},
        {"backup-staged", mine, older},
        {"backup-placed", mine, mine},
        {"replaced", defaults, mine},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        Profile profile;
        profile.write(mine);
        std::ofstream(profile.config() / "config.toml.bak", std::ios::binary) << older;
        const auto r = profile.run({"config", "reset", "--yes"}, {}, {{store::test_exit_variable, s.step}});
        EXPECT_EQ(r.exit_code, store::test_exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(profile.file()), s.file);
        EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), s.backup);
        // The next reset finds the user's file where the ended one left it, or keeps it as the backup.
        const auto again = profile.run({"config", "reset", "--yes"});
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(read_file(profile.file()), defaults);
        EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), s.file);
        EXPECT_EQ(names_in(profile.config()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
    }
}

}  // namespace
}  // namespace zembrio
