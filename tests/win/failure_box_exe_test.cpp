// The window roles of the real zembrio.exe on a config.toml that does not read. Started the
// way Explorer or a shortcut starts them (no standard handles, no console to attach to) or the
// way the daemon starts them (the null device's handles), they show the loader's text in a
// message box and end with its exit code once it is dismissed; with a standard error to write
// to, the text goes there and no box appears. The boxes are top-level windows that take the
// foreground, so these run alone (Desktop*).
#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "src/platform/handle.hpp"
#include "tests/win/daemon_test_support.hpp"
#include "tests/win/exe_profile.hpp"
#include "tests/win/failure_box.hpp"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines that read to a missing `]` at line 1, column 10 (as python's tomllib reports it).
const char* kBroken = "[browsers\nrestore_on_close = true\n";
const char* kWhere = "config.toml: TOML parse error at line 1, column 10\n";

struct Role {
    const char* name;
    std::vector<std::string> args;
};

const Role kRoles[] = {
    {"bare", {}},
    {"help", {"help"}},
    {"popup", {"popup", "--origin", "0,0", "--size", "640,480", "--scale", "1"}},
    {"editor", {"editor", "--origin", "0,0", "--size", "640,480"}},
};

class DesktopFailureBox : public ::testing::Test {
  protected:
    void SetUp() override {
        profile.write(kBroken);
        env.set("APPDATA", arg(profile.root()));
        env.set("ZEMBRIO_TRACE", std::nullopt);
        env.set("ZEMBRIO_TRACE_FILE", std::nullopt);
    }

    Profile profile;
    EnvScope env;
    TempDir dir;
};

TEST_F(DesktopFailureBox, EachWindowRoleShowsTheLoadersTextInABoxOnlyWithoutStandardError) {
    for (const Role& role : kRoles) {
        SCOPED_TRACE(role.name);
        // With standard error in a file the text goes there. A box would hold the role until
        // someone closed it, so ending by itself within the bound means none appeared.
        const auto run = printed_alone(role.args, dir / (std::string(role.name) + ".err"), 60s);
        ASSERT_TRUE(run);
        const std::string& printed = *run;
        ASSERT_TRUE(printed.starts_with("zembrio: config error: failed to parse ")) << printed;
        EXPECT_NE(printed.find(kWhere), std::string::npos) << printed;

        // Without standard handles, and with the null device's as the daemon starts its
        // children, the same text is in the box, and the role ends with the loader's code
        // once the box is dismissed.
        Launched bare(role.args, std::nullopt);
        Background detached(zembrio_exe(), role.args);
        expect_box_then_exit(bare, printed, "no handles");
        expect_box_then_exit(detached, printed, "null device");
    }
}

// A one-line file of 50 MiB that does not read: the text quotes 80 characters of the line
// around the error, so standard error gets well under 1 KB and the box (with no standard
// handles at all) is up within 10 s, where the whole line once kept it from appearing at all.
TEST_F(DesktopFailureBox, AHugeOneLineFileGivesABoundedTextAndABoxWithinTenSeconds) {
    constexpr std::size_t kLine = std::size_t{50} << 20;
    // `note = "`, the a's, `" x`: the x, where a line end belongs, is character kLine + 10.
    profile.write("note = \"" + std::string(kLine, 'a') + "\" x\n");
    const std::string header = "TOML parse error at line 1, column " + std::to_string(kLine + 11) + "\n";
    // The last 79 characters after an ellipsis, the caret under the x.
    const std::string quoted = "  |\n1 | \u2026" + std::string(76, 'a') + "\" x\n  |" + std::string(80, ' ') +
                               "^\nexpected a newline after a value, found `x`\n";

    const auto run = printed_alone({}, dir / "huge.err", 60s);
    ASSERT_TRUE(run);
    const std::string& printed = *run;
    EXPECT_LT(printed.size(), 1024u);
    ASSERT_TRUE(printed.starts_with("zembrio: config error: failed to parse ")) << printed;
    EXPECT_NE(printed.find("config.toml: " + header + quoted), std::string::npos) << printed;

    Launched bare({}, std::nullopt);
    expect_box_then_exit(bare, printed, "no handles", 10s);
}

// `fps_cap` as a 50 MiB string: the message quotes 40 characters of the value and 80 of the
// line, on every path that shows it: standard error, the box with no standard handles at all
// (up within 10 s), `start`, `config validate` and the daemon's exit reason.
TEST_F(DesktopFailureBox, AHugeValueIsQuotedShortOnEveryPath) {
    profile.write("fps_cap = \"" + std::string(std::size_t{50} << 20, 'a') + "\"\n");
    // The line's first 79 characters, the carets from the opening quote to the cut.
    const std::string quoted = "config.toml: TOML parse error at line 1, column 11\n  |\n1 | fps_cap = \"" +
                               std::string(68, 'a') + "\u2026\n  |" + std::string(11, ' ') +
                               std::string(69, '^') + "\ninvalid type: string \"" + std::string(40, 'a') +
                               "\u2026\", expected u32\n";

    const auto run = printed_alone({}, dir / "huge-value.err", 30s);
    ASSERT_TRUE(run);
    const std::string& printed = *run;
    EXPECT_LT(printed.size(), 1024u);
    ASSERT_TRUE(printed.starts_with("zembrio: config error: failed to parse ")) << printed;
    EXPECT_NE(printed.find(quoted), std::string::npos) << printed;

    Launched bare({}, std::nullopt);
    expect_box_then_exit(bare, printed, "no handles", 10s);

    for (const char* verb : {"start", "validate", "--daemon"}) {
        SCOPED_TRACE(verb);
        const std::vector<std::string> args = std::string_view(verb) == "validate"
                                                  ? std::vector<std::string>{"config", "validate"}
                                                  : std::vector<std::string>{verb};
        const auto r = profile.run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_LT(r.out.size() + r.err.size(), 1024u) << r.err.substr(0, 2048);
        EXPECT_NE(r.err.find(quoted), std::string::npos) << r.err.substr(0, 2048);
    }
    const std::string reason = read_file(profile.config() / "run" / "exit-reason.txt");
    EXPECT_LT(reason.size(), 1024u);
    EXPECT_TRUE(reason.starts_with("config error: failed to parse ")) << reason.substr(0, 2048);
}

// A 2,000-character value in a folder whose name is one run of 150 wide letters: the box
// stays within the screen (its first line too), the run broken where the screen ends, and
// nothing but line ends added to the text.
TEST_F(DesktopFailureBox, ABoxOfALongRunStaysWithinTheScreen) {
    const fs::path deep = dir / std::string(150, 'W');
    fs::create_directories(deep / "ZEmbrio" / "ZEmbrio" / "config");
    env.set("APPDATA", arg(deep));
    std::ofstream(deep / "ZEmbrio" / "ZEmbrio" / "config" / "config.toml", std::ios::binary)
        << "fps_cap = \"" << std::string(2000, 'W') << "\"\n";

    const auto run = printed_alone({}, dir / "long.err", 30s);
    ASSERT_TRUE(run);
    const std::string& printed = *run;
    ASSERT_TRUE(printed.starts_with("zembrio: config error: failed to parse ")) << printed;

    Launched bare({}, std::nullopt);
    ASSERT_TRUE(bare.started());
    HWND box = wait_for_box(bare);
    ASSERT_NE(box, nullptr) << "the role ended without a box";
    RECT r{};
    ASSERT_TRUE(GetWindowRect(box, &r));
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    const auto without_line_ends = [](std::string text) {
        std::erase(text, '\n');
        return text;
    };
    const std::string shown = box_text(box);
    EXPECT_EQ(without_line_ends(shown), without_line_ends(plain(printed)));
    const std::string unbroken = plain(printed);
    EXPECT_GT(std::count(shown.begin(), shown.end(), '\n'),
              std::count(unbroken.begin(), unbroken.end(), '\n'))
        << "the run was not broken";
    press_ok(box);
    EXPECT_EQ(bare.wait(30s), std::optional<DWORD>(1));
}

// A file a crash left zero-filled and a good one behind two NUL bytes: the box and standard
// error say why, with no NUL byte that would end the box's text early.
TEST_F(DesktopFailureBox, NulBytesAreSaidAsSuchInTheBoxAndOnStandardError) {
    const std::string why =
        "the file holds NUL bytes, the first one marked above: it must be UTF-8 text without them";
    struct Case {
        const char* name;
        std::string bytes;
        std::string quoted;
    };
    const Case cases[] = {
        {"zero-filled", std::string(4096, '\0'),
         "1 | " +
             [] {
                 std::string s;
                 for (int i = 0; i < 39; ++i) s += "\\0";
                 return s;
             }() +
             "\u2026\n  | ^^\n"},
        {"behind two NUL bytes", std::string(2, '\0') + kBroken, "1 | \\0\\0[browsers\n  | ^^\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile.write(c.bytes);
        const auto run = printed_alone({}, dir / (std::string(c.name) + ".err"), 30s);
        ASSERT_TRUE(run);
        const std::string& printed = *run;
        EXPECT_EQ(printed.find('\0'), std::string::npos);
        EXPECT_NE(
            printed.find("config.toml: TOML parse error at line 1, column 1\n  |\n" + c.quoted + why + "\n"),
            std::string::npos)
            << printed;
        Launched bare({}, std::nullopt);
        expect_box_then_exit(bare, printed, "no handles");
    }
}

}  // namespace
}  // namespace zembrio::testing
