// The sharing verbs natively through cli::dispatch over a fake profile: the default frame
// count against values worked by hand, the option checks that come before any loading, the
// exported GIF opened by Pillow, and the preset names `use` refuses before joining them.
#include "src/cli/config_verbs.hpp"
#include "src/cli/share_verbs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "src/config/config_files.hpp"
#include "src/share/package_files.hpp"
#include "src/share/preset_files.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"
#include "tests/support/pillow.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;

TEST(ShareDefaults, DefaultFrameCountIsOneLoopWithinTheLimit) {
    struct Case {
        std::uint32_t fps;
        float loop_seconds;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {12, 20.0f, 240},    // the defaults
        {30, 600.0f, 3600},  // 18,000 capped
        {1, 0.4f, 1},        // rounds to 0, raised to 1
        {3, 0.5f, 2},        // 1.5 rounds away from zero
        {1, 3600.0f, 3600},
        {1, 3599.4f, 3599},
        {1, -5.0f, 1},
        {1, std::numeric_limits<float>::quiet_NaN(), 1},
        {1, std::numeric_limits<float>::infinity(), 3600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(default_frame_count(c.fps, c.loop_seconds), c.frames)
            << c.fps << " fps, " << c.loop_seconds << " s";
}

class ShareVerbs : public ::testing::Test {
  protected:
    testing::WarningCapture warnings;
    testing::FakeProfile profile;
    testing::TempDir work;

    Outcome run(std::vector<std::string> args) {
        return testing::run_verbs(
            [](Handlers& h) {
                const auto to_path = [](const OsString& s) { return fs::path(s); };
                install_share_handlers(h, to_path);
                install_config_handlers(h, to_path);
            },
            std::move(args));
    }
    std::string in_work(const char* name) const { return path_text(work / name); }
};

TEST_F(ShareVerbs, OptionChecksComeBeforeTheConfiguration) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"export", in_work("a.gif"), "--fps", "0"}, "zembrio: --fps must be at least 1\n"},
        {{"export", in_work("a.html"), "--scale", "0"}, "zembrio: --scale must be at least 1\n"},
        {{"export", in_work("a.zip"), "--scale", "0"}, "zembrio: --scale must be at least 1\n"},
        {{"export", in_work("a.zip"), "--fps", "0", "--scale", "0"}, "zembrio: --fps must be at least 1\n"},
    };
    for (const auto& [args, err] : cases) {
        const Outcome o = run(args);
        EXPECT_EQ(o.exit, 2) << args[1];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, err);
    }
    EXPECT_FALSE(fs::exists(profile.file()));
    EXPECT_TRUE(testing::names_in(work.path()).empty());
}

TEST_F(ShareVerbs, GifIsTheRecordingReducedByTheScale) {
    const Outcome o = run({"export", in_work("p.GIF"), "--fps", "10", "--frames", "2", "--scale", "8"});
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::string bytes = read_file(work / "p.GIF");
    EXPECT_EQ(o.out, "zembrio: gif written to " + in_work("p.GIF") + " (2 frames, " +
                         std::to_string(bytes.size()) + " bytes)\n");
    if (!testing::pillow_available()) GTEST_SKIP() << "python3 with PIL is not available";
    std::string error;
    const auto image = testing::pillow_decode(work / "p.GIF", &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->format, "GIF");
    EXPECT_EQ(image->width, 240u);
    EXPECT_EQ(image->height, 135u);
}

TEST_F(ShareVerbs, CreationsWithoutANameTakeTheirDefaults) {
    Outcome o = run({"export", in_work("a.zip")});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: package written to " + in_work("a.zip") + "\n");
    EXPECT_NE(read_file(work / "a.zip").find("\"zembrio package\""), std::string::npos);
    o = run({"export", in_work("a.htm"), "--frames", "1"});
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::string page = read_file(work / "a.htm");
    EXPECT_EQ(o.out, "zembrio: page written to " + in_work("a.htm") + " (1 frames, " + std::to_string(page.size()) +
                         " bytes)\n");
    EXPECT_NE(page.find("\"a zembrio parade\""), std::string::npos);
    o = run({"config", "export", in_work("look.json")});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: config manifest written to " + in_work("look.json") + "\n");
    EXPECT_NE(read_file(work / "look.json").find("\"zembrio config\""), std::string::npos);
}

TEST_F(ShareVerbs, PresetUseRefusesNamesThatLeaveTheFolder) {
    Outcome o = run({"preset", "list"});
    EXPECT_EQ(o.out, "zembrio: no presets yet\n");
    o = run({"preset", "save", "mine"});
    ASSERT_EQ(o.exit, 0) << o.err;
    const fs::path saved = profile.config() / "presets" / "mine.zembriopreset";
    EXPECT_EQ(o.out, "zembrio: preset saved to " + path_text(saved) + "\n");
    const std::string config = read_file(profile.file());

    // A preset file outside the presets folder that a joined name would reach.
    fs::copy_file(saved, profile.config() / "outside.zembriopreset");
    const std::pair<std::string, std::string> refused[] = {
        {"../outside", "\"../outside\""},
        {"..\\..\\x", "\"..\\\\..\\\\x\""},
        {path_text(profile.config() / "outside"), format("{:?}", path_text(profile.config() / "outside"))},
        {"  ", "\"\""},
    };
    for (const auto& [name, quoted] : refused) {
        o = run({"preset", "use", name});
        EXPECT_EQ(o.exit, 1) << name;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "zembrio: could not read the preset: illegal preset name " + quoted + "\n");
    }
    o = run({"preset", "use", "absent"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: could not read the preset: ")) << o.err;
    EXPECT_EQ(read_file(profile.file()), config);

    // Names are trimmed by the rule, as `save` trims them.
    o = run({"preset", "use", " mine "});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: preset  mine  applied\n");
}

// `preset save` takes the slot names as the file holds them, as every reader reads them:
// trimmed, a blank one unassigned, one naming art not drawn yet kept. A name that no art
// can have is refused rather than left out, and no preset is written.
TEST_F(ShareVerbs, PresetSaveTakesTheNamesAsTheFileHoldsThem) {
    const struct {
        const char* literal;
        std::optional<std::string> read;
    } cases[] = {
        {"\" foo \"", "foo"},
        {"\"\"", std::nullopt},
        {"\"not_drawn_yet\"", "not_drawn_yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        testing::write_file(profile.file(),
                            format("[assignments]\nbig_1 = \"hero\"\nsmall_1 = {}\n", c.literal));
        Outcome o = run({"preset", "save", "mine"});
        ASSERT_EQ(o.exit, 0) << o.err;
        EXPECT_EQ(o.err, "");
        testing::write_file(profile.file(), "");
        o = run({"preset", "use", "mine"});
        ASSERT_EQ(o.exit, 0) << o.err;
        const auto applied = config_edit::load_file(profile.file());
        ASSERT_TRUE(applied) << applied.error().text();
        EXPECT_EQ(applied->assignments.big_1, std::optional<std::string>("hero"));
        EXPECT_EQ(applied->assignments.small_1, c.read);
    }
    fs::remove(profile.config() / "presets" / "mine.zembriopreset");
    testing::write_file(profile.file(), "[assignments]\nsmall_1 = \"Foo\"\n");
    const Outcome o = run({"preset", "save", "mine"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: could not save the preset: illegal asset name \"Foo\" in the manifest\n");
    EXPECT_TRUE(fs::is_empty(profile.config() / "presets"));
}

// `import` writes the assignments and the look: the user's text outside the keys it sets
// stays, an inline table keeps its entries and takes the new one at its end, and
// config.toml.bak is the file from before the verb; with no file, an older backup stays as it was.
TEST_F(ShareVerbs, ImportKeepsOneBackupOfTheFileBeforeIt) {
    Config look = Config::defaults();
    look.assignments.big_1 = "hero";
    look.sky.enabled = false;
    const auto folders = share_folders();
    ASSERT_TRUE(folders);
    const fs::path pkg = work / "look.zembrio";
    ASSERT_TRUE(package::export_to(pkg, look, "zembrio package", *folders));
    const std::string mine =
        "# mine\nassignments = { small_1 = \"x\" } # inline\nunknown = 'kept'\n\n"
        "[sky]\n# my sky\nenabled = true\n";
    testing::write_file(profile.file(), mine);
    Outcome o = run({"import", path_text(pkg)});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);
    const std::string text = read_file(profile.file());
    EXPECT_TRUE(
        text.starts_with("# mine\nassignments = { small_1 = \"x\", big_1 = \"hero\" } # inline\n"
                         "unknown = 'kept'\n\n[sky]\n# my sky\nenabled = false\n"))
        << text;

    fs::remove(profile.file());
    o = run({"import", path_text(pkg)});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);
    EXPECT_EQ(config_edit::load_file(profile.file())->assignments.big_1, "hero");
}

// A message whose text has a line that starts with '[' is a value, not a header.
TEST_F(ShareVerbs, ImportAndPresetUseEditAroundAMultiLineMessage) {
    Config look = Config::defaults();
    look.assignments.big_1 = "hero";
    look.message.text = "a\n[hotkey]\nb";
    const auto folders = share_folders();
    ASSERT_TRUE(folders);
    const fs::path pkg = work / "look.zembrio";
    ASSERT_TRUE(package::export_to(pkg, look, "zembrio package", *folders));
    ASSERT_TRUE(preset::save(profile.config() / "presets", "lines", look));
    for (const std::string quote : {"\"\"\"", "'''"}) {
        const std::string mine =
            "fps_cap = 30\n[message]\ntext = " + quote + "x\n[hotkey]\ny" + quote + " # two\n";
        for (const std::vector<std::string>& verb :
             {std::vector<std::string>{"import", path_text(pkg)}, {"preset", "use", "lines"}}) {
            SCOPED_TRACE(mine + verb[0]);
            testing::write_file(profile.file(), mine);
            const Outcome o = run(verb);
            ASSERT_EQ(o.exit, 0) << o.err;
            const auto config = config_edit::load_file(profile.file());
            ASSERT_TRUE(config) << config.error().text();
            EXPECT_EQ(config->message.text, "a\n[hotkey]\nb");
            EXPECT_EQ(config->assignments.big_1, "hero");
            EXPECT_TRUE(read_file(profile.file()).starts_with("fps_cap = 30\n[message]\ntext = "))
                << read_file(profile.file());
        }
    }
}

// On a file that does not read, `preset use` gives the reader's error with its line, the
// text `import` gives, and leaves the file as it was.
TEST_F(ShareVerbs, PresetUseOnAFileThatDoesNotReadSaysWhere) {
    ASSERT_TRUE(preset::save(profile.config() / "presets", "plain", Config::defaults()));
    const std::string broken = "# mine\nfps_cap = 30\n[sky\nenabled = true\n";
    testing::write_file(profile.file(), broken);
    const Outcome o = run({"preset", "use", "plain"});
    EXPECT_EQ(o.exit, 1);
    const std::string head = "zembrio: could not apply the preset: failed to parse " +
                             path_text(profile.file()) + ": TOML parse error at line 3, column ";
    EXPECT_TRUE(o.err.starts_with(head)) << o.err;
    EXPECT_EQ(o.err, "zembrio: could not apply the preset: " +
                         config_edit::load_file(profile.file()).error().text() + "\n");
    EXPECT_EQ(read_file(profile.file()), broken);
    EXPECT_FALSE(fs::exists(profile.config() / "config.toml.bak"));
}

// Names in several scripts (one outside the Basic Multilingual Plane) are saved, listed and
// used: the file `use` opens is the one `save` wrote, on every platform.
TEST_F(ShareVerbs, PresetNamesInAnyScript) {
    const char8_t* const names[] = {u8"caf\u00e9", u8"\u0401\u043b\u043a\u0430",
                                    u8"\u03a9\u03bc\u03ad\u03b3\u03b1", u8"\u685c\u306e\u591c",
                                    u8"\U0001f986 duck"};
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string name(reinterpret_cast<const char*>(names[i]));
        SCOPED_TRACE(name);
        testing::write_file(profile.file(), format("[message]\ntext = \"LOOK {}\"\n", i));
        Outcome o = run({"preset", "save", name});
        ASSERT_EQ(o.exit, 0) << o.err;
        const fs::path saved =
            profile.config() / "presets" / fs::path(std::u8string(names[i]) + u8".zembriopreset");
        EXPECT_TRUE(fs::is_regular_file(saved));
        EXPECT_EQ(o.out, "zembrio: preset saved to " + path_text(saved) + "\n");
        listed.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    std::string list;
    for (const auto& name : listed) list += "  " + name + "\n";
    EXPECT_EQ(run({"preset", "list"}).out, list);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string name(reinterpret_cast<const char*>(names[i]));
        SCOPED_TRACE(name);
        const Outcome o = run({"preset", "use", name});
        ASSERT_EQ(o.exit, 0) << o.err;
        EXPECT_EQ(o.out, "zembrio: preset " + name + " applied\n");
        EXPECT_NE(read_file(profile.file()).find(format("LOOK {}", i)), std::string::npos);
    }
}

}  // namespace
}  // namespace zembrio::cli
