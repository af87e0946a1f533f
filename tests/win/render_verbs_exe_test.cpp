// The render verbs through the real zembrio.exe: the frames and pictures it writes, checked by
// reading their PNG headers and comparing bytes, and the lines and exit codes it answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "src/platform/wide.hpp"
#include "tests/support/png_header.hpp"
#include "tests/support/run_child.hpp"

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

fs::path exe() { return testing::test_binary_dir() / "zembrio.exe"; }

// A path as a command-line argument: the system's UTF-16 form in WTF-8.
std::string arg(const fs::path& p) { return platform::wide_to_wtf8(p.native()); }

std::vector<std::string> frame_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(format("frame_{:04}.png", i));
    return names;
}

TEST(ExeRenderVerbs, SelftestWritesThirtyFramesThatRepeatExactly) {
    TempDir dir;
    // No options: 30 frames into ./selftest_out of the working folder.
    const auto first = run_child(exe(), {"selftest"}, {}, dir.path());
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "zembrio: selftest rendered 30 frames to ./selftest_out\n");
    EXPECT_EQ(first.err, "");
    ASSERT_EQ(names_in(dir / "selftest_out"), frame_names(30));

    const auto again = run_child(exe(), {"selftest", "--frames", "30", "--out", arg(dir / "again")});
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
    for (const char* frames : {"3601", "4294967295"}) {
        const auto r = run_child(exe(), {"selftest", "--frames", frames, "--out", arg(dir / "frames"),
                                         "--config", arg(dir / "missing.toml")});
        EXPECT_EQ(r.exit_code, 2) << frames;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("zembrio: ") + frames + " frames is over the 3600 frame limit\n");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExeRenderVerbs, SelftestRendersAGivenConfigFile) {
    TempDir dir;
    std::ofstream(dir / "narrow.toml") << "max_cols = 100\n";
    auto r = run_child(exe(), {"selftest", "--frames", "1", "--out", arg(dir / "frames"), "--config",
                               arg(dir / "narrow.toml")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(png_size(read_file(dir / "frames" / "frame_0000.png")), (PngSize{200, 1080}));

    r = run_child(exe(), {"selftest", "--frames", "1", "--out", arg(dir / "other"), "--config",
                          arg(dir / "missing.toml")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: io error at " + arg(dir / "missing.toml") + ": "))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(ExeRenderVerbs, ShotWritesOneFrame) {
    TempDir dir;
    auto r = run_child(exe(), {"shot", "out.png"}, {}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: shot written to out.png\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.png"});
    const std::string picture = read_file(dir / "out.png");
    EXPECT_EQ(png_size(picture), kFullHd);

    ASSERT_EQ(run_child(exe(), {"selftest", "--frames", "1", "--out", arg(dir / "frames")}).exit_code, 0);
    EXPECT_TRUE(picture == read_file(dir / "frames" / "frame_0000.png"));

    r = run_child(exe(), {"shot", "missing\\out.png"}, {}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: could not write the shot: io error writing missing\\out.png: "))
        << r.err;
}

// Path arguments reach the system as typed; messages show what cannot be shown (an unpaired
// surrogate) as the replacement character.
TEST(ExeRenderVerbs, PathArgumentsKeepTheirCharacters) {
    TempDir dir;
    const std::wstring name = L"caf\u00e9 \U0001F986.png";
    auto r = run_child(exe(), {"shot", platform::wide_to_wtf8(name)}, {}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: shot written to caf\xC3\xA9 \xF0\x9F\xA6\x86.png\n");
    EXPECT_EQ(png_size(read_file(dir / name)), kFullHd);

    // Wine's file system refuses names with an unpaired surrogate, so the folder is never
    // created here: no frames, only the line that shows the name.
    std::wstring odd = L"odd";
    odd += wchar_t(0xD800);
    r = run_child(exe(), {"selftest", "--frames", "0", "--out", platform::wide_to_wtf8(odd)}, {}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: selftest rendered 0 frames to odd\xEF\xBF\xBD\n");
}

}  // namespace
}  // namespace zembrio
