#include "src/config/config_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/config_schema.hpp"
#include "core/personality.hpp"
#include "src/platform/process_alive.hpp"
#include "tests/shell/store_test_support.hpp"

namespace zembrio {
namespace {

using namespace zembrio::testing;
namespace fs = std::filesystem;

std::string default_text() { return *config_to_toml(Config::defaults()); }

TEST(ConfigFiles, AtomicWriteKeepsOneBackupAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir / "sub" / "config.toml";
    ASSERT_TRUE(config_edit::write_atomic(target, "one\n"));
    EXPECT_EQ(entries(dir / "sub"), (std::vector<std::string>{"config.toml"}));  // no backup of nothing
    ASSERT_TRUE(config_edit::write_atomic(target, "two\n"));
    ASSERT_TRUE(config_edit::write_atomic(target, "three\n"));
    EXPECT_EQ(read_file(target), "three\n");
    EXPECT_EQ(read_file(dir / "sub" / "config.toml.bak"), "two\n");
    EXPECT_EQ(entries(dir / "sub"), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
}

TEST(ConfigFiles, FailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    fs::create_directories(target / "inner");  // a non-empty folder cannot be renamed over
    const auto result = config_edit::write_atomic(target, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ConfigError::Kind::Io);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml"}));
}

// The temporary name carries only the process id, so writers inside one process must
// take turns: every result is one whole write and no temporary file is left.
TEST(ConfigFiles, WritesOfOneProcessToOneTargetTakeTurns) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&, t] {
            const std::string text(4096, static_cast<char>('a' + t));
            for (int i = 0; i < 15; ++i)
                if (!config_edit::write_atomic(target, text)) ++failures;
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final_text = read_file(target);
    ASSERT_EQ(final_text.size(), 4096u);
    EXPECT_EQ(final_text, std::string(4096, final_text[0]));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
}

// The backup is written like the file: to a temporary and renamed over the old one, so a
// copy that fails (or is killed) leaves the previous backup whole, and the warning names
// the error of the call that failed.
TEST(ConfigFiles, AFailedBackupKeepsThePreviousOneAndSaysWhy) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path target = dir / "config.toml";
    const fs::path backup = dir / "config.toml.bak";
    ASSERT_TRUE(config_edit::write_atomic(target, "one\n"));
    ASSERT_TRUE(config_edit::write_atomic(target, "two\n"));
    ASSERT_EQ(read_file(backup), "one\n");
    const fs::path tmp = dir / ("config.toml.bak." + std::to_string(store::process_id()) + ".tmp");
    const std::string prefix = "config: could not write the backup " + store::path_text(backup) + ": ";
#ifndef _WIN32
    // A full disk: every write into the backup's temporary fails with ENOSPC.
    std::error_code ec;
    fs::create_symlink("/dev/full", tmp, ec);
    if (!ec) {
        ASSERT_TRUE(config_edit::write_atomic(target, "three\n"));
        EXPECT_TRUE(warnings.saw(prefix + "No space left on device"));
        EXPECT_EQ(read_file(backup), "one\n");
        EXPECT_EQ(read_file(target), "three\n");
        fs::remove(tmp);
    }
#endif
    // The temporary cannot even be created: a folder of ours holds its name.
    fs::create_directories(tmp / "inner");
    WarningCapture::lines().clear();
    ASSERT_TRUE(config_edit::write_atomic(target, "four\n"));
    ASSERT_EQ(WarningCapture::lines().size(), 1u);
    EXPECT_NE(WarningCapture::lines()[0].find(prefix), std::string::npos) << WarningCapture::lines()[0];
    EXPECT_EQ(read_file(backup), "one\n");
    EXPECT_EQ(read_file(target), "four\n");
    EXPECT_TRUE(fs::is_directory(tmp / "inner"));
    fs::remove_all(tmp);
    ASSERT_TRUE(config_edit::write_atomic(target, "five\n"));
    EXPECT_EQ(read_file(backup), "four\n");
}

#ifndef _WIN32
// A write whose rename fails leaves config.toml and its backup as they were, both for the
// writers and for the reset, and no temporary file; the next write that lands makes the
// backup of the file it replaced.
TEST(ConfigFiles, AFailedRenameKeepsThePreviousBackup) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    const fs::path backup = dir / "config.toml.bak";
    ASSERT_TRUE(config_edit::write_atomic(target, "one\n"));
    ASSERT_TRUE(config_edit::write_atomic(target, "two\n"));
    {
        const Immutable held(target);
        if (!held.set()) GTEST_SKIP() << "chattr +i is not available here";
        const auto written = config_edit::write_atomic(target, "three\n");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(),
                  "io error at " + store::path_text(target) + ": Operation not permitted");
        const auto reset = config_edit::replace_whole(target, "three\n");
        ASSERT_FALSE(reset);
        EXPECT_EQ(reset.error().text(), written.error().text());
        EXPECT_EQ(read_file(target), "two\n");
        EXPECT_EQ(read_file(backup), "one\n");
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
    }
    ASSERT_TRUE(config_edit::write_atomic(target, "four\n"));
    EXPECT_EQ(read_file(backup), "two\n");
}

// A backup that cannot take its place after the rename: a writer keeps its edit and warns,
// the old backup whole; the reset, which may not go on without it, puts the file back.
TEST(ConfigFiles, ABackupThatCannotTakeItsPlace) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path target = dir / "config.toml";
    const fs::path backup = dir / "config.toml.bak";
    ASSERT_TRUE(config_edit::write_atomic(target, "one\n"));
    ASSERT_TRUE(config_edit::write_atomic(target, "two\n"));
    const Immutable held(backup);
    if (!held.set()) GTEST_SKIP() << "chattr +i is not available here";
    ASSERT_TRUE(config_edit::write_atomic(target, "three\n"));
    EXPECT_TRUE(warnings.saw("config: could not write the backup " + store::path_text(backup) +
                             ": Operation not permitted"));
    EXPECT_EQ(read_file(target), "three\n");
    const auto reset = config_edit::replace_whole(target, "four\n");
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().text(), "io error at " + store::path_text(backup) +
                                        ": could not write the backup: Operation not permitted");
    EXPECT_EQ(read_file(target), "three\n");
    EXPECT_EQ(read_file(backup), "one\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
}

// The reset needs the old file in its backup: a config.toml that cannot be looked at (a
// link that leads to itself) refuses it untouched; a writer goes on and warns.
TEST(ConfigFiles, AFileThatCannotBeLookedAtRefusesTheReset) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path target = dir / "config.toml";
    const fs::path backup = dir / "config.toml.bak";
    write_file(backup, "old backup\n");
    fs::create_symlink("config.toml", target);
    std::error_code ec;
    (void)fs::status(target, ec);
    const std::string why = ec.message();  // the system's text for a loop of links
    ASSERT_FALSE(why.empty());
    const auto reset = config_edit::replace_whole(target, "new\n");
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().text(), "io error at " + store::path_text(target) + ": " + why);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read_file(backup), "old backup\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));

    ASSERT_TRUE(config_edit::write_atomic(target, "new\n"));
    EXPECT_TRUE(warnings.saw("config: could not write the backup " + store::path_text(backup) + ": " + why));
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(read_file(backup), "old backup\n");
}
#endif

// Writers killed between their write and their rename leave "<name>.<pid>.tmp" files; the
// next successful write of the same file removes those of processes that no longer run.
TEST(ConfigFiles, TheNextWriteRemovesTemporariesOfDeadWriters) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    // No process has an id this large on either system.
    const std::string dead = "4000000000";
    const std::vector<std::string> kept = {
        "config.toml.0123.tmp",  // not how an id is written
        "config.toml.12x.tmp",          "config.toml..tmp",
        "config.toml.4000000000.tmp.x", "xconfig.toml.4000000000.tmp",
        "config.toml.99999999999.tmp",  // beyond 32 bits
        "stats.json.4000000000.tmp",
    };
    for (const auto& name : kept) write_file(dir / name, "x");
    write_file(dir / ("config.toml." + dead + ".tmp"), "");
    write_file(dir / ("config.toml.bak." + dead + ".tmp"), "half a back");
    fs::create_directories(dir / ("config.toml.4000000001.tmp"));  // a folder is never ours
    ASSERT_TRUE(config_edit::write_atomic(target, "one\n"));
    ASSERT_TRUE(config_edit::write_atomic(target, "two\n"));

    std::vector<std::string> want = kept;
    want.insert(want.end(), {"config.toml", "config.toml.4000000001.tmp", "config.toml.bak"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(dir.path()), want);
}

TEST(StoreFiles, OnlyTemporariesOfProcessesThatDoNotRunGo) {
    TempDir dir;
    const fs::path target = dir / "stats.json";
    const std::string self = std::to_string(store::process_id());
    for (const char* pid : {"7", "8", "9"}) write_file(dir / (std::string("stats.json.") + pid + ".tmp"), "");
    write_file(dir / ("stats.json." + self + ".tmp"), "");
    std::vector<std::uint32_t> asked;
    store::remove_stale_temporaries(target, "stats.json", [&](std::uint32_t pid) {
        asked.push_back(pid);
        return pid == 8;
    });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{7, 8, 9}));  // never about this process
    std::vector<std::string> left = {"stats.json." + self + ".tmp", "stats.json.8.tmp"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(dir.path()), left);
    // The system's answer: this process runs, an impossible id does not.
    EXPECT_TRUE(platform::process_running(store::process_id()));
    EXPECT_FALSE(platform::process_running(4000000000u));
}

TEST(ConfigFiles, ReadTextOrDefaultOnlyTreatsNotFoundAsMissing) {
    TempDir dir;
    EXPECT_EQ(config_edit::read_text_or_default(dir / "config.toml"), default_text());
    fs::create_directories(dir / "folder.toml");
    auto r = config_edit::read_text_or_default(dir / "folder.toml");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ConfigError::Kind::Io);
    // Text that is not UTF-8 is there and read: a parse error at its byte, no default.
    write_file(dir / "bad.toml", "a = \"\xff\"\n");
    r = config_edit::read_text_or_default(dir / "bad.toml");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ConfigError::Kind::Parse);
}

TEST(ConfigFiles, SpliceRepairsAllOrNone) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string text = "# mine\r\nfps_cap = 0  # keep\r\n[balloons]\r\nmax = 9\r\n";
    write_file(path, text);
    RepairLog log;
    log.push_uint("", "fps_cap", 30);
    log.push_uint("balloons", "max", 5);
    ASSERT_TRUE(config_edit::splice_repairs(path, log, text));
    EXPECT_EQ(read_file(path), "# mine\r\nfps_cap = 30  # keep\r\n[balloons]\r\nmax = 5\r\n");
    EXPECT_EQ(read_file(dir / "config.toml.bak"), text);

    // One repair that cannot be found (a dotted key) abandons all of them.
    const std::string dotted = "fps_cap = 0\nballoons.max = 9\n";
    write_file(path, dotted);
    ASSERT_TRUE(config_edit::splice_repairs(path, log, dotted));
    EXPECT_EQ(read_file(path), dotted);
    EXPECT_TRUE(WarningCapture::saw("config: 2 repair(s) could not be spliced into " +
                                    store::path_text(path) + " — the file keeps the old values"));

    // A missing file stays missing.
    ASSERT_TRUE(config_edit::splice_repairs(dir / "none.toml", log, text));
    EXPECT_FALSE(fs::exists(dir / "none.toml"));
}

// The repairs were worked out from one read of the file; a repaired key that holds
// another literal now was changed since (by a writer that takes no lock, such as a text
// editor): that newer value is not overwritten, and the repairs are left all together.
TEST(ConfigFiles, SpliceRepairsLeaveAFileChangedSinceTheirRead) {
    WarningCapture warnings;
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string judged =
        "fps_cap = 0 # mine\nexit_hint = \"!\"\nloop_seconds = 12.5\n"
        "[[personality]]\nslot = \"big_1\"\nbob = -1.0\n";
    const std::string repaired =
        "fps_cap = 30 # mine\nexit_hint = \"press ESC to exit\"\nloop_seconds = 12.5\n"
        "[[personality]]\nslot = \"big_1\"\nbob = 1.0\n";
    RepairLog log;
    log.push_uint("", "fps_cap", 30);
    log.push_text("", "exit_hint", "");  // one key twice: the later value wins
    log.push_text("", "exit_hint", "press ESC to exit");
    log.push_personality_float(0, "bob", 1.0);
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    struct Case {
        const char* name;
        std::string now;   // the file when the repairs are spliced
        std::string want;  // the file after
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"unchanged", judged, repaired},
        {"another key changed", replaced(judged, "12.5", "13.0"), replaced(repaired, "12.5", "13.0")},
        {"a mark added in front", bom + judged, bom + repaired},
        {"only the spaces around a value changed", replaced(judged, "= 0 #", "=  0   #"),
         replaced(repaired, "= 30 #", "= 30   #")},
        {"a repaired key changed", replaced(judged, "fps_cap = 0", "fps_cap = 60"), ""},
        {"a repaired entry's key changed", replaced(judged, "-1.0", "2.0"), ""},
        {"a repaired key removed", replaced(judged, "exit_hint = \"!\"\n", ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarningCapture::lines().clear();
        write_file(path, c.now);
        ASSERT_TRUE(config_edit::splice_repairs(path, log, judged));
        const bool kept = c.want.empty();
        EXPECT_EQ(read_file(path), kept ? c.now : c.want);
        EXPECT_EQ(WarningCapture::saw("config: " + store::path_text(path) +
                                      " changed since it was read — its 4 repair(s) are not written"),
                  kept);
    }
}

TEST(ConfigFiles, SetKeyInFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string people = "[[personality]]\nslot = \"big_1\"\nbob = 1.0\n";
    write_file(path, people);
    auto r = config_edit::set_key_in_file(path, "personality", "bob", "2.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "could not write the [personality] table into " + store::path_text(path) +
                                    ": the file would not parse");
    EXPECT_EQ(read_file(path), people);
    ASSERT_TRUE(config_edit::set_key_in_file(path, "personality", "#0.bob", "2.0"));
    EXPECT_EQ(read_file(path), "[[personality]]\nslot = \"big_1\"\nbob = 2.0\n");

    // A missing file starts from the default text.
    const fs::path fresh = dir / "fresh.toml";
    ASSERT_TRUE(config_edit::set_key_in_file(fresh, "", "fps_cap", "60"));
    EXPECT_EQ(config_edit::load_file(fresh)->fps_cap, 60u);

    // A header-like line inside a multi-line string is text: [sky] is a table of its own.
    const std::string tricky = "[message]\ntext = \"\"\"\n[sky]\n[[personality]]\n\"\"\"\n";
    write_file(path, tricky);
    ASSERT_TRUE(config_edit::set_key_in_file(path, "sky", "enabled", "false"));
    EXPECT_EQ(read_file(path), tricky + "\n[sky]\nenabled = false\n");
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", {{{"slot", "\"big_1\""}}}));
    EXPECT_EQ(read_file(path), tricky + "\n[sky]\nenabled = false\n\n[[personality]]\nslot = \"big_1\"\n");

    // On a file that does not read, the refusal is the reader's error with its line.
    const std::string broken = "fps_cap = 30\n[sky\n";
    write_file(path, broken);
    const auto refused = config_edit::set_key_in_file(path, "audio", "track", "\"march\"");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ConfigError::Kind::Parse);
    EXPECT_EQ(refused.error(), config_edit::load_file(path).error());
    EXPECT_TRUE(refused.error().text().starts_with("failed to parse " + store::path_text(path) +
                                                   ": TOML parse error at line 2"))
        << refused.error().text();
    EXPECT_EQ(read_file(path), broken);
}

TEST(ConfigFiles, TableEditsRewriteEvenWhenNothingChanges) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_file(path, "[grass]\n");
    ASSERT_TRUE(config_edit::write_table_edits(path, "grass", {{"tile", std::nullopt}}));
    EXPECT_EQ(read_file(path), "[grass]\n");
    EXPECT_EQ(read_file(dir / "config.toml.bak"), "[grass]\n");
}

TEST(ConfigFiles, ArrayTablesReplaceTheRun) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_file(path, "fps_cap = 30\n");
    std::vector<KeyValues> entries;
    for (const auto& p : randomise_personalities(0)) entries.push_back(config_edit::personality_entries(p));
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", entries));
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", entries));
    EXPECT_EQ(config_edit::load_file(path)->personality.size(), 11u);
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", {}));
    EXPECT_EQ(read_file(path), "fps_cap = 30\n\n");
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", {}));
    EXPECT_EQ(read_file(path), "fps_cap = 30\n\n\n");
}

TEST(ConfigFiles, AssignmentsFallBackToTheWholeFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    AssignmentsConfig a;
    a.big_1 = "duck";
    // A form the surgical edit cannot prove right: a quoted dotted key.
    write_file(path, "# mine\n\"assignments\".big_2 = \"x\"\n");
    ASSERT_TRUE(config_edit::write_assignments(path, a));
    Config want = Config::defaults();
    want.assignments = a;
    EXPECT_EQ(read_file(path), *config_to_toml(want));
    EXPECT_EQ(read_file(dir / "config.toml.bak"), "# mine\n\"assignments\".big_2 = \"x\"\n");

    write_file(path, "# mine\n[assignments]\nbig_2 = \"x\"\n");
    ASSERT_TRUE(config_edit::write_assignments(path, a));
    EXPECT_EQ(read_file(path), "# mine\n[assignments]\nbig_1 = \"duck\"\n");

    write_file(path, "fps_cap = \"x\"\n");
    const auto r = config_edit::write_assignments(path, a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ConfigError::Kind::Parse);

    ASSERT_TRUE(config_edit::write_assignments(dir / "new.toml", a));
    EXPECT_EQ(read_file(dir / "new.toml"), *config_to_toml(want));
}

// Files that read but hold the look in a form the line editor does not follow: refused,
// untouched, with the form named.
TEST(ConfigFiles, LookRefusedOnFormsTheEditorCannotEdit) {
    struct Case {
        const char* text;
        const char* form;
    };
    const Case cases[] = {
        {"sky = { enabled = true }\n", "the [sky] table is written inline (sky = { ... })"},
        {"message = { text = \"hi\", position = \"above_grass\" }\n",
         "the [message] table is written inline (message = { ... })"},
        {"weather.mode = \"rain\"\n", "the [weather] table is written as dotted keys (weather.mode = ...)"},
        {"['message']\ntext = \"hi\"\n", "the [message] table's name is written as 'message'"},
        {"[grass]\n'tile' = \"lawn\"\n", "the key tile of the [grass] table is written as 'tile'"},
    };
    TempDir dir;
    const fs::path path = dir / "config.toml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(path, c.text);
        const auto r = config_edit::write_look(path, Config::defaults());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ConfigError::Kind::Uneditable);
        EXPECT_EQ(r.error().text(), "could not write the [look] table into " + store::path_text(path) + ": " +
                                        c.form + ", a form the editor cannot edit");
        EXPECT_EQ(read_file(path), c.text);
    }
    EXPECT_FALSE(fs::exists(dir / "config.toml.bak"));
    // The forms it follows: quoted in double quotes, spaced out, a table only implied.
    for (const char* text : {"[\"message\"]\n\"text\" = \"hi\"\n", "[ sky ] # mine\nenabled = false\n",
                             "[message.extra]\nx = 1\n"}) {
        SCOPED_TRACE(text);
        write_file(path, text);
        EXPECT_TRUE(config_edit::write_look(path, Config::defaults()));
    }
}

// The writers of one table name the form they cannot edit too (`track use`, the editor's
// settings, `assign` of the grass), and leave the file as it was.
TEST(ConfigFiles, TableWritersNameTheFormTheyCannotEdit) {
    struct Case {
        const char* text;
        const char* table;
        const char* key;
        const char* form;
    };
    const Case cases[] = {
        {"audio = { track = \"old\" }\n", "audio", "track",
         "the [audio] table is written inline (audio = { ... })"},
        {"\xEF\xBB\xBFsky.enabled = true\n", "sky", "enabled",
         "the [sky] table is written as dotted keys (sky.enabled = ...)"},
        {"[grass]\n'tile' = \"lawn\"\n", "grass", "tile",
         "the key tile of the [grass] table is written as 'tile'"},
    };
    TempDir dir;
    const fs::path path = dir / "config.toml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string expected = "could not write the [" + std::string(c.table) + "] table into " +
                                     store::path_text(path) + ": " + c.form +
                                     ", a form the editor cannot edit";
        write_file(path, c.text);
        const auto set = config_edit::set_key_in_file(path, c.table, c.key, "\"x\"");
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().kind, ConfigError::Kind::Uneditable);
        EXPECT_EQ(set.error().text(), expected);
        const auto edits = config_edit::write_table_edits(path, c.table, {KeyEdit{c.key, "\"x\""}});
        ASSERT_FALSE(edits);
        EXPECT_EQ(edits.error().text(), expected);
        EXPECT_EQ(read_file(path), c.text);
    }
    EXPECT_FALSE(fs::exists(dir / "config.toml.bak"));
}

// A comment the reader refuses (a control character in it) makes the whole file refused:
// the loader reports it and no writer touches the file, not even to repair a value.
TEST(ConfigFiles, FileWithAControlCharacterInACommentIsLeftUntouched) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string refused = "fps_cap = 0 # tab\tis fine, DEL \x7f is not\n[sky]\nenabled = true\n";
    write_file(path, refused);
    const auto loaded = config_edit::load_file(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Parse);
    EXPECT_NE(loaded.error().text().find("the control character U+007F is not allowed in a comment"),
              std::string::npos)
        << loaded.error().text();
    AssignmentsConfig a;
    a.big_1 = "duck";
    EXPECT_FALSE(config_edit::set_key_in_file(path, "sky", "enabled", "false"));
    EXPECT_FALSE(config_edit::write_table_edits(path, "sky", {{"enabled", "false"}}));
    EXPECT_FALSE(config_edit::write_array_tables(path, "personality", {}));
    EXPECT_FALSE(config_edit::write_assignments(path, a));
    EXPECT_FALSE(config_edit::write_look(path, Config::defaults()));
    RepairLog log;
    log.push_uint("", "fps_cap", 30);
    EXPECT_TRUE(config_edit::splice_repairs(path, log, refused));  // warns only
    EXPECT_EQ(read_file(path), refused);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"config.toml"}));
}

// A file saved as "UTF-8 with BOM" keeps the mark and every byte no edit concerns, also
// when its first line is a header or a key the edit reaches.
TEST(ConfigFiles, EveryWriterKeepsAByteOrderMark) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string bom = "\xEF\xBB\xBF";

    write_file(path, bom + "[sky]\r\nenabled = true # mine\r\n");
    ASSERT_TRUE(config_edit::set_key_in_file(path, "sky", "enabled", "false"));
    EXPECT_EQ(read_file(path), bom + "[sky]\r\nenabled = false # mine\r\n");
    ASSERT_TRUE(config_edit::write_table_edits(path, "sky", {{"enabled", std::nullopt}}));
    EXPECT_EQ(read_file(path), bom + "[sky]\r\n");
    EXPECT_EQ(read_file(dir / "config.toml.bak"), bom + "[sky]\r\nenabled = false # mine\r\n");

    write_file(path, bom + "fps_cap = 30\n");
    ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", "60"));
    EXPECT_EQ(read_file(path), bom + "fps_cap = 60\n");
    ASSERT_TRUE(config_edit::write_array_tables(path, "personality", {}));
    EXPECT_EQ(read_file(path), bom + "fps_cap = 60\n\n");

    AssignmentsConfig a;
    a.big_1 = "duck";
    write_file(path, bom + "[assignments]\nbig_2 = \"x\"\n");
    ASSERT_TRUE(config_edit::write_assignments(path, a));
    EXPECT_EQ(read_file(path), bom + "[assignments]\nbig_1 = \"duck\"\n");

    write_file(path, bom + "# mine\n");
    RepairLog log;
    log.push_uint("", "fps_cap", 30);
    ASSERT_TRUE(config_edit::splice_repairs(path, log, bom + "# mine\n"));
    EXPECT_EQ(read_file(path), bom + "# mine\n");  // nothing to repair in place: untouched
    ASSERT_TRUE(config_edit::write_look(path, Config::defaults()));
    const std::string looked = read_file(path);
    EXPECT_TRUE(looked.starts_with(bom + "# mine\n")) << looked;
    EXPECT_EQ(looked.find(bom, 1), std::string::npos);
    EXPECT_TRUE(config_edit::load_file(path));
}

// A writer killed at any step of a backed-up write leaves the file it replaced in the target
// or in its backup (the older backup may go), and the next write goes on from there without
// the dead writer's temporaries: config.toml, a drawn document and a track, each written by
// a process of its own that ends at the step.
TEST(BackedUpWrites, AKillAtAnyStepLeavesTheReplacedFileInTheTargetOrItsBackup) {
#ifdef _WIN32
    const fs::path probe = test_binary_dir() / "backed_up_write_probe.exe";
#else
    const fs::path probe = test_binary_dir() / "backed_up_write_probe";
#endif
    const struct {
        const char* kind;
        const char* file;
    } kinds[] = {{"config", "config.toml"}, {"drawn", "tile.json"}, {"track", "tune.json"}};
    // What the target and the backup hold after the kill: generation 1 is the replaced file,
    // 0 the older backup, 2 the new file.
    const struct {
        const char* step;
        int target;
        int backup;
    } steps[] = {
        {"temporary-written", 1, 0},
        {"backup-staged", 1, 0},
        {"backup-placed", 1, 1},
        {"replaced", 2, 1},
    };
    const auto write = [&](const fs::path& folder, const char* kind, int generation,
                           std::optional<std::string> step = std::nullopt) {
        return run_child(probe, {kind, folder.string(), std::to_string(generation)},
                         {{store::test_exit_variable, std::move(step)}});
    };
    for (const auto& k : kinds) {
        // Every generation's bytes, as the store writes them.
        std::vector<std::string> bytes;
        {
            TempDir dir;
            for (int g = 0; g <= 3; ++g) {
                ASSERT_EQ(write(dir.path(), k.kind, g).exit_code, 0) << k.kind;
                bytes.push_back(read_file(dir / k.file));
            }
            ASSERT_NE(bytes[0], bytes[1]);
            ASSERT_NE(bytes[1], bytes[2]);
            ASSERT_NE(bytes[2], bytes[3]);
        }
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(k.kind) + " killed at " + s.step);
            TempDir dir;
            const fs::path target = dir / k.file;
            const fs::path backup = dir / (std::string(k.file) + ".bak");
            ASSERT_EQ(write(dir.path(), k.kind, 0).exit_code, 0);
            ASSERT_EQ(write(dir.path(), k.kind, 1).exit_code, 0);
            ASSERT_EQ(read_file(backup), bytes[0]);
            EXPECT_EQ(write(dir.path(), k.kind, 2, s.step).exit_code, store::test_exit_code);
            EXPECT_EQ(read_file(target), bytes[s.target]);
            EXPECT_EQ(read_file(backup), bytes[s.backup]);
            // The next write: what the target held becomes the backup, the temporaries go.
            ASSERT_EQ(write(dir.path(), k.kind, 3).exit_code, 0);
            EXPECT_EQ(read_file(target), bytes[3]);
            EXPECT_EQ(read_file(backup), bytes[s.target]);
            EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{k.file, std::string(k.file) + ".bak"}));
        }
    }
}

}  // namespace
}  // namespace zembrio
