// A link inside the balloons tree, made by Linux under wine, is never followed by the walk
// once the platform's link test is installed; the standard library alone misses them.
#include "src/platform/file_links_win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "src/balloons/balloon_sources.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/linux_side.hpp"

namespace zembrio::platform {
namespace {

namespace fs = std::filesystem;
using zembrio::testing::TempDir;
using zembrio::testing::unix_path;

std::vector<std::string> found_names(const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::path& p : balloon_sources::walk(root)) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileLinks, TheWalkSkipsALinkedFolder) {
    TempDir dir;
    const fs::path balloons = dir / "balloons";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(balloons);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "far.ans") << "far\n";
    std::ofstream(balloons / "near.ans") << "near\n";
    const auto from = unix_path(elsewhere);
    const auto to = unix_path(balloons);
    if (!from || !to) GTEST_SKIP() << "not running under wine";
    // Wine shows a Linux link to a folder as a reparse point; one to a file it shows as the
    // file itself, so only the folder case can be made here.
    ASSERT_TRUE(zembrio::testing::run_linux("ln -s '" + *from + "' '" + *to + "/linked'",
                                            [&] { return fs::exists(balloons / "linked"); }));

    EXPECT_TRUE(is_name_surrogate(balloons / "linked"));
    EXPECT_FALSE(is_name_surrogate(balloons / "near.ans"));
    EXPECT_FALSE(is_name_surrogate(elsewhere));

    install_link_test();
    EXPECT_EQ(found_names(balloons), std::vector<std::string>{"near.ans"});
    balloon_sources::install_link_test(nullptr);
    // What the standard library's answer alone gives here: the link followed.
    EXPECT_EQ(found_names(balloons), (std::vector<std::string>{"far.ans", "near.ans"}));
}

}  // namespace
}  // namespace zembrio::platform
