#include "src/help/readme.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/run_child.hpp"

namespace zembrio::help {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Readme, CandidatesBesideAndAboveBuildFolders) {
    const fs::path root = fs::path("/r") / "proj";
    EXPECT_EQ(readme_candidates(root / "bin" / "zembrio.exe"), (std::vector<fs::path>{root / "bin" / "README.md"}));
    EXPECT_EQ(readme_candidates(root / "target" / "release" / "zembrio.exe"),
              (std::vector<fs::path>{root / "target" / "release" / "README.md", root / "README.md"}));
    EXPECT_EQ(readme_candidates(root / "target" / "debug" / "deps" / "zembrio.exe"),
              (std::vector<fs::path>{root / "target" / "debug" / "deps" / "README.md", root / "README.md"}));
    EXPECT_EQ(readme_candidates(root / "Release" / "zembrio.exe").size(), 1u);  // case-sensitive
    EXPECT_TRUE(readme_candidates("zembrio.exe").empty());
}

TEST(Readme, FirstUsableAndRestoreOnlyWhenMissingOrEmpty) {
    TempDir dir;
    const fs::path exe = dir / "target" / "release" / "zembrio.exe";
    const fs::path beside = dir / "target" / "release" / "README.md";
    write(dir / "README.md", "above");
    EXPECT_EQ(readme_text(exe, "built-in"), "above");  // nothing beside: the one above, no restore
    EXPECT_FALSE(fs::exists(beside));

    write(beside, "");
    write(dir / "README.md", "\xFF\xFE");  // not UTF-8: skipped
    EXPECT_EQ(readme_text(exe, "built-in"), "built-in");  // the empty one is restored and read
    EXPECT_EQ(testing::read_file(beside), "built-in");
    EXPECT_FALSE(fs::exists(dir / "target" / "release" / "README.zembrio-tmp"));

    // A README that is there but not UTF-8 is the user's: shown from the built-in copy, kept.
    write(beside, "caf\xE9");
    write(dir / "README.md", "");
    EXPECT_EQ(readme_text(exe, "built-in"), "built-in");
    EXPECT_EQ(testing::read_file(beside), "caf\xE9");
}

}  // namespace
}  // namespace zembrio::help
