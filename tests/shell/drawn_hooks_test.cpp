// The store hooks over resolvable and failing kind folders, and the listing cache's
// refresh rule.
#include "src/assets/drawn_hooks.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "store_test_support.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

DrawnAsset balloon() {
    Sprite s = Sprite::blank(7, 5);
    s.chars[17] = U'o';
    return {{s}, std::nullopt, std::nullopt, AssetKind::Balloon};
}

LibraryDirs library(const fs::path& root, std::optional<AssetKind> failing = std::nullopt) {
    return {[root, failing](AssetKind kind) -> std::expected<fs::path, std::string> {
                if (kind == failing) return std::unexpected("denied");
                const fs::path dir = root / std::string(asset_kind_name(kind));
                fs::create_directories(dir);
                return dir;
            },
            []() -> std::expected<fs::path, std::string> { return std::unexpected("unused"); }};
}

TEST(DrawnHooks, SaveListLoadAndTheExistenceTest) {
    TempDir dir;
    const LibraryDirs dirs = library(dir.path());
    EXPECT_EQ(host::default_drawn_name(dirs, AssetKind::Balloon), "balloon-1");
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Balloon, "moon"));
    ASSERT_TRUE(host::save_drawn(dirs, balloon(), AssetKind::Balloon, "moon"));
    // Seen at once, though the folder changed within the same second as the last listing.
    EXPECT_TRUE(host::drawn_exists(dirs, AssetKind::Balloon, "moon"));
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Balloon, "Moon"));
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Balloon, " moon"));
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Sprite, "moon"));
    EXPECT_EQ(host::load_drawn(dirs, AssetKind::Balloon, "moon"), balloon());
    EXPECT_EQ(host::default_drawn_name(dirs, AssetKind::Balloon), "balloon-1");
    ASSERT_TRUE(host::save_drawn(dirs, balloon(), AssetKind::Balloon, "balloon-1"));
    EXPECT_EQ(host::default_drawn_name(dirs, AssetKind::Balloon), "balloon-2");

    // Documents that are too large or do not parse are not listed.
    write_file(dir / "balloon" / "junk.json", "{not json");
    write_file(dir / "balloon" / "huge.json", std::string(drawn::max_document_bytes + 1, ' '));
    EXPECT_EQ(host::list_drawn(dirs, AssetKind::Balloon),
              (std::vector<drawn::DocEntry>{{"balloon-1", std::nullopt}, {"moon", std::nullopt}}));
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Balloon, "junk"));
}

TEST(DrawnHooks, AFolderThatCannotBeResolvedCostsOnlyItsKind) {
    TempDir dir;
    testing::WarningCapture warnings;
    const LibraryDirs dirs = library(dir.path(), AssetKind::Sprite);
    EXPECT_EQ(host::default_drawn_name(dirs, AssetKind::Sprite), "sprite-1");
    EXPECT_TRUE(host::list_drawn(dirs, AssetKind::Sprite).empty());
    EXPECT_FALSE(host::drawn_exists(dirs, AssetKind::Sprite, "duck"));
    EXPECT_EQ(host::load_drawn(dirs, AssetKind::Sprite, "duck").error().message(),
              "could not resolve the drawn-asset folder: denied");
    EXPECT_EQ(host::save_drawn(dirs, balloon(), AssetKind::Sprite, "duck").error().message(),
              "could not resolve the drawn-asset folder: denied");
    EXPECT_TRUE(warnings.lines().empty());
    EXPECT_TRUE(host::save_drawn(dirs, balloon(), AssetKind::Balloon, "fine"));
}

TEST(DrawnListingCache, KeepsItsListingWhileTheFolderIsUnchanged) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    ASSERT_TRUE(drawn::save(folder, balloon(), AssetKind::Balloon, "moon"));
    // The folder must look older than the two seconds in which it is always listed. The
    // Windows runtime cannot set a folder's time, so there the test waits them out.
    auto old = fs::last_write_time(folder) - std::chrono::hours(1);
    std::error_code ec;
    fs::last_write_time(folder, old, ec);
    if (ec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        old = fs::last_write_time(folder);
    }

    // A listing noted at the folder's current time stands until that time changes.
    DrawnListingCache cache{folder, std::vector<drawn::DocEntry>{{"ghost", std::nullopt}}, old};
    cache.refresh(folder);
    EXPECT_EQ(cache.names->front().name, "ghost");
    ASSERT_TRUE(drawn::save(folder, balloon(), AssetKind::Balloon, "sun"));
    cache.refresh(folder);
    EXPECT_EQ(cache.names, (std::vector<drawn::DocEntry>{{"moon", std::nullopt}, {"sun", std::nullopt}}));

    // An unreadable folder: listed once (empty), then kept until it can be read again.
    const fs::path missing = dir / "missing";
    DrawnListingCache gone;
    gone.refresh(missing);
    EXPECT_TRUE(gone.names && gone.names->empty());
    EXPECT_FALSE(gone.stamp);
    gone.names = std::vector<drawn::DocEntry>{{"ghost", std::nullopt}};
    gone.refresh(missing);
    EXPECT_EQ(gone.names->size(), 1u);
    ASSERT_TRUE(drawn::save(missing, balloon(), AssetKind::Balloon, "back"));
    gone.refresh(missing);
    EXPECT_EQ(gone.names, (std::vector<drawn::DocEntry>{{"back", std::nullopt}}));
}

}  // namespace
}  // namespace zembrio
