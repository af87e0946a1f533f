// The render verbs through the real zembrio.exe: the frames and pictures it writes, checked by
// reading their PNG headers and comparing bytes, and the lines and exit codes it answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/config.hpp"
#include "core/config_schema.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "src/platform/wide.hpp"
#include "tests/support/png_header.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::png_size;
using testing::PngSize;
using testing::read_file;
using testing::run_child;
using testing::TempDir;

constexpr PngSize kFullHd{1920, 1080};

using testing::arg;
using testing::Profile;

std::vector<std::string> frame_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(format("frame_{:04}.png", i));
    return names;
}

TEST(ExeRenderVerbs, SelftestWritesThirtyFramesThatRepeatExactly) {
    TempDir dir;
    Profile profile;
    // No options: 30 frames into ./selftest_out of the working folder.
    const auto first = profile.run({"selftest"}, dir.path());
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "zembrio: selftest rendered 30 frames to ./selftest_out\n");
    EXPECT_EQ(first.err, "");
    ASSERT_EQ(names_in(dir / "selftest_out"), frame_names(30));

    const auto again = profile.run({"selftest", "--frames", "30", "--out", arg(dir / "again")});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "zembrio: selftest rendered 30 frames to " + arg(dir / "again") + "\n");
    ASSERT_EQ(names_in(dir / "again"), frame_names(30));
    for (const auto& name : frame_names(30)) {
        const std::string bytes = read_file(dir / "selftest_out" / name);
        EXPECT_EQ(png_size(bytes), kFullHd) << name;
        EXPECT_TRUE(bytes == read_file(dir / "again" / name)) << name << " differs between the runs";
    }
    // Not every frame is the same picture: the parade moves.
    EXPECT_NE(read_file(dir / "again" / "frame_0000.png"), read_file(dir / "again" / "frame_0029.png"));
}

TEST(ExeRenderVerbs, SelftestOverTheLimitReadsAndCreatesNothing) {
    TempDir dir;
    Profile profile;
    std::ofstream(dir / "slow.toml", std::ios::binary) << "fps_cap = 0\n";
    for (const char* frames : {"3601", "4294967295"}) {
        const auto r = profile.run({"selftest", "--frames", frames, "--out", arg(dir / "frames"), "--config",
                                    arg(dir / "slow.toml")});
        EXPECT_EQ(r.exit_code, 2) << frames;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("zembrio: ") + frames + " frames is over the 3600 frame limit\n");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"slow.toml"});
    EXPECT_FALSE(fs::exists(profile.config()));
}

TEST(ExeRenderVerbs, SelftestRendersAGivenConfigFile) {
    TempDir dir;
    Profile profile;
    std::ofstream(dir / "narrow.toml", std::ios::binary) << "max_cols = 960\n";
    auto r = profile.run(
        {"selftest", "--frames", "1", "--out", arg(dir / "frames"), "--config", arg(dir / "narrow.toml")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(png_size(read_file(dir / "frames" / "frame_0000.png")), kFullHd);

    r = profile.run(
        {"selftest", "--frames", "1", "--out", arg(dir / "other"), "--config", arg(dir / "missing.toml")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: io error at " + arg(dir / "missing.toml") + ": "))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "other"));
}

// fps_cap 0 is warned about on standard error and its repair printed before the frames; an
// assignment of art the library lacks is left to the scene, without a word.
TEST(ExeRenderVerbs, SelftestRepairsAGivenFileInMemory) {
    TempDir dir;
    Profile profile;
    const std::string text = "fps_cap = 0\n[assignments]\nbig_1 = \"ghost\"\n";
    std::ofstream(dir / "slow.toml", std::ios::binary) << text;
    const auto r = profile.run(
        {"selftest", "--frames", "1", "--out", arg(dir / "frames"), "--config", arg(dir / "slow.toml")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: repaired fps_cap = 30\nzembrio: selftest rendered 1 frames to " +
                         arg(dir / "frames") + "\n");
    EXPECT_TRUE(r.err.starts_with("ZEMBRIO_TRACE WARN ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" config fps_cap 0 invalid, using 30\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_file(dir / "slow.toml"), text);
    EXPECT_EQ(names_in(profile.root()), std::vector<std::string>{});
}

// Without --config the defaults, whatever the user's config.toml says; the file stays as it
// was, and nothing is created in the profile.
TEST(ExeRenderVerbs, SelftestLeavesTheUsersConfigAlone) {
    TempDir dir;
    Profile fresh;
    ASSERT_EQ(fresh.run({"selftest", "--frames", "2", "--out", arg(dir / "fresh")}).exit_code, 0);
    EXPECT_EQ(names_in(fresh.root()), std::vector<std::string>{});

    Profile user;
    const std::string mine = "# mine\nfps_cap = 0\n[message]\ntext = \"HELLO\"\n";
    user.write(mine);
    auto r = user.run({"selftest", "--frames", "1", "--out", arg(dir / "user")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(user.file()), mine);
    EXPECT_EQ(names_in(user.config()), std::vector<std::string>{"config.toml"});
    EXPECT_TRUE(read_file(dir / "user" / "frame_0000.png") == read_file(dir / "fresh" / "frame_0000.png"));
}

// shot loads the user's configuration: a first run writes the default file; a file of the
// user's is repaired, spliced back and rendered.
TEST(ExeRenderVerbs, ShotWritesAndReadsTheUsersConfig) {
    TempDir dir;
    Profile profile;
    auto r = profile.run({"shot", arg(dir / "first.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(profile.file()), *config_to_toml(Config::defaults()));
    ASSERT_EQ(profile.run({"selftest", "--frames", "1", "--out", arg(dir / "defaults")}).exit_code, 0);
    const std::string defaults = read_file(dir / "defaults" / "frame_0000.png");
    EXPECT_TRUE(read_file(dir / "first.png") == defaults);

    profile.write("fps_cap = 0 # slow\n[message]\ntext = \"HELLO\"\n");
    r = profile.run({"shot", arg(dir / "mine.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: shot written to " + arg(dir / "mine.png") + "\n");
    EXPECT_TRUE(r.err.ends_with(" config fps_cap 0 invalid, using 30\n")) << r.err;
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30 # slow\n[message]\ntext = \"HELLO\"\n");
    const std::string mine = read_file(dir / "mine.png");
    EXPECT_EQ(png_size(mine), kFullHd);
    EXPECT_FALSE(mine == defaults);
    ASSERT_EQ(
        profile
            .run({"selftest", "--frames", "1", "--out", arg(dir / "same"), "--config", arg(profile.file())})
            .exit_code,
        0);
    EXPECT_TRUE(mine == read_file(dir / "same" / "frame_0000.png"));

    // Saved by Notepad as "UTF-8 with BOM": read, repaired in place, mark and all kept.
    const std::string bom = "\xEF\xBB\xBF";
    profile.write(bom + "# mine\r\nfps_cap = 0 # slow\r\n[message]\r\ntext = \"HELLO\"\r\n");
    r = profile.run({"shot", arg(dir / "marked.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(profile.file()),
              bom + "# mine\r\nfps_cap = 30 # slow\r\n[message]\r\ntext = \"HELLO\"\r\n");
    EXPECT_TRUE(read_file(dir / "marked.png") == mine);

    profile.write("max_cols = [\n");
    r = profile.run({"shot", arg(dir / "bad.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: failed to parse " + arg(profile.file()) + ": "))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

TEST(ExeRenderVerbs, ShotWritesOneFrame) {
    TempDir dir;
    Profile profile;
    auto r = profile.run({"shot", "out.png"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: shot written to out.png\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.png"});
    EXPECT_EQ(png_size(read_file(dir / "out.png")), kFullHd);

    r = profile.run({"shot", "missing\\out.png"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: could not write the shot: io error writing missing\\out.png: "))
        << r.err;
}

// Path arguments reach the system as typed; messages show what cannot be shown (an unpaired
// surrogate) as the replacement character.
TEST(ExeRenderVerbs, PathArgumentsKeepTheirCharacters) {
    TempDir dir;
    Profile profile;
    const std::wstring name = L"caf\u00e9 \U0001F986.png";
    auto r = profile.run({"shot", platform::wide_to_wtf8(name)}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: shot written to caf\xC3\xA9 \xF0\x9F\xA6\x86.png\n");
    EXPECT_EQ(png_size(read_file(dir / name)), kFullHd);

    // Wine's file system refuses names with an unpaired surrogate, so the folder is never
    // created here: no frames, only the line that shows the name.
    std::wstring odd = L"odd";
    odd += wchar_t(0xD800);
    r = profile.run({"selftest", "--frames", "0", "--out", platform::wide_to_wtf8(odd)}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: selftest rendered 0 frames to odd\xEF\xBF\xBD\n");
}

}  // namespace
}  // namespace zembrio
