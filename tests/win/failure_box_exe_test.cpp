// The window roles of the real zembrio.exe on a config.toml that does not read. Started the
// way Explorer or a shortcut starts them (no standard handles, no console to attach to) or the
// way the daemon starts them (the null device's handles), they show the loader's text in a
// message box and end with its exit code once it is dismissed; with a standard error to write
// to, the text goes there and no box appears. The boxes are top-level windows that take the
// foreground, so these run alone (Desktop*).
#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <optional>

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
        const fs::path err_file = dir / (std::string(role.name) + ".err");
        std::string printed;
        {
            Launched redirected(role.args, err_file);
            ASSERT_TRUE(redirected.started());
            ASSERT_EQ(redirected.wait(60s), std::optional<DWORD>(1));
            printed = read_file(err_file);
        }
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

    const fs::path err_file = dir / "huge.err";
    std::string printed;
    {
        Launched redirected({}, err_file);
        ASSERT_TRUE(redirected.started());
        ASSERT_EQ(redirected.wait(60s), std::optional<DWORD>(1));
        printed = read_file(err_file);
    }
    EXPECT_LT(printed.size(), 1024u);
    ASSERT_TRUE(printed.starts_with("zembrio: config error: failed to parse ")) << printed;
    EXPECT_NE(printed.find("config.toml: " + header + quoted), std::string::npos) << printed;

    const auto launched = std::chrono::steady_clock::now();
    Launched bare({}, std::nullopt);
    ASSERT_TRUE(bare.started());
    HWND box = nullptr;
    ASSERT_TRUE(wait_until(60s, [&] { return (box = box_of(bare.pid())) != nullptr || !bare.running(); }));
    ASSERT_NE(box, nullptr) << "the role ended without a box";
    EXPECT_LT(std::chrono::steady_clock::now() - launched, 10s);
    EXPECT_EQ(box_text(box), plain(printed));
    press_ok(box);
    EXPECT_EQ(bare.wait(30s), std::optional<DWORD>(1));
}

}  // namespace
}  // namespace zembrio::testing
