// The asset and backdrop workers driven as the parade window drives them: requests on
// one channel, generation-numbered replies on the other, stale replies dropped.
#include "src/assets/workers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/image_decode.hpp"
#include "core/png.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/files.hpp"
#include "store_test_support.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/drawn_samples.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using namespace std::chrono_literals;

DrawnAsset asset(AssetKind kind, std::optional<SizeClass> size, char32_t ink) {
    return testing::sample_asset(kind, size, ink);
}

// The four kind folders with a few documents, and one sprite saved among the balloons.
struct Library {
    TempDir dir;
    AssetFolders folders;
    Library() {
        std::array<fs::path, 4> kinds{dir / "sprites", dir / "balloons", dir / "grass", dir / "decorations"};
        folders.kinds = kinds;
        save(AssetKind::Sprite, "duck", asset(AssetKind::Sprite, SizeClass::Big, U'D'));
        save(AssetKind::Sprite, "tiny", asset(AssetKind::Sprite, SizeClass::Small, U't'));
        save(AssetKind::Balloon, "red", asset(AssetKind::Balloon, std::nullopt, U'r'));
        save(AssetKind::Grass, "lawn", asset(AssetKind::Grass, std::nullopt, U'w'));
        save(AssetKind::Decoration, "flag", asset(AssetKind::Decoration, SizeClass::Big, U'f'));
        save(AssetKind::Decoration, "bush", asset(AssetKind::Decoration, SizeClass::Small, U'b'));
        EXPECT_TRUE(drawn::save(kinds[1], asset(AssetKind::Sprite, SizeClass::Small, U'm'), AssetKind::Sprite, "moon"));
    }
    void save(AssetKind kind, const char* name, const DrawnAsset& a) {
        ASSERT_TRUE(drawn::save((*folders.kinds)[static_cast<std::size_t>(kind)], a, kind, name));
    }
};

using Named = std::pair<std::string, AssetKind>;
std::vector<Named> names_of(const std::vector<LoadedAsset>& assets) {
    std::vector<Named> out;
    for (const auto& a : assets) out.emplace_back(a.name, a.kind);
    return out;
}

AssetsReply receive(Receiver<AssetsReply>& replies) {
    auto reply = replies.recv_for(30s);
    EXPECT_TRUE(reply.has_value());
    return reply ? std::move(*reply) : AssetsReply{};
}

TEST(AssetsWorker, LoadsTheNineteenKeysInOrderAndTracesWhatFails) {
    Library lib;
    Config config = Config::defaults();
    auto& a = config.assignments;
    a.big_1 = "duck", a.big_2 = "ghost", a.small_1 = "tiny", a.small_2 = "tiny", a.small_3 = "duck";
    a.small_4 = "tiny", a.small_5 = "gone", a.small_6 = "tiny", a.small_7 = "tiny", a.small_8 = "tiny";
    a.small_9 = "tiny", a.balloon_1 = "red", a.balloon_2 = "moon", a.balloon_3 = "red", a.balloon_4 = "nope";
    a.balloon_5 = "red";
    config.grass.tile = "lawn";
    config.decorations.big = "flag";
    config.decorations.small = "bush";

    auto link = assets_worker::start();
    test::clear_trace();
    ASSERT_TRUE(link.requests.send({config, 7, lib.folders}));
    const AssetsReply reply = receive(link.replies);
    EXPECT_EQ(reply.generation, 7u);
    EXPECT_EQ(reply.configuration, config);
    using K = AssetKind;
    const std::vector<Named> want = {
        {"duck", K::Sprite},  {"tiny", K::Sprite},  {"tiny", K::Sprite},       {"duck", K::Sprite},
        {"tiny", K::Sprite},  {"tiny", K::Sprite},  {"tiny", K::Sprite},       {"tiny", K::Sprite},
        {"tiny", K::Sprite},  {"red", K::Balloon},  {"red", K::Balloon},       {"red", K::Balloon},
        {"lawn", K::Grass},   {"flag", K::Decoration}, {"bush", K::Decoration},
    };
    EXPECT_EQ(names_of(reply.assets), want);
    EXPECT_EQ(reply.assets[0].asset, asset(K::Sprite, SizeClass::Big, U'D'));
    EXPECT_EQ(reply.assets[14].asset, asset(K::Decoration, SizeClass::Small, U'b'));
    EXPECT_EQ(test::trace_lines(), (std::vector<std::string>{
                                       "assets: Sprite ghost ignored: no drawn asset named \"ghost\"",
                                       "assets: Sprite gone ignored: no drawn asset named \"gone\"",
                                       "assets: Balloon moon ignored: expected a balloon asset but found a sprite one",
                                       "assets: Balloon nope ignored: no drawn asset named \"nope\"",
                                   }));

    // What the parade window then looks up.
    const LoadedAssets loaded{reply.assets};
    EXPECT_EQ(loaded.find(K::Balloon, "red"), asset(K::Balloon, std::nullopt, U'r'));
    EXPECT_EQ(loaded.find(K::Sprite, "red").error().message(), "no drawn asset named \"red\"");
    EXPECT_EQ(loaded.find(K::Sprite, "Duck").error().message(), "no drawn asset named \"Duck\"");
}

TEST(AssetsWorker, NothingAssignedOrNoFoldersGivesAnEmptyListWithoutTrace) {
    Library lib;
    Config named = Config::defaults();
    named.assignments.big_1 = "duck";
    auto link = assets_worker::start();
    test::clear_trace();
    ASSERT_TRUE(link.requests.send({Config::defaults(), 1, lib.folders}));
    ASSERT_TRUE(link.requests.send({named, 2, AssetFolders{}}));
    EXPECT_TRUE(receive(link.replies).assets.empty());
    EXPECT_TRUE(receive(link.replies).assets.empty());
    EXPECT_TRUE(test::trace_lines().empty());
}

TEST(AssetsWorker, ANewerRequestSupersedesAnOlderOneByGeneration) {
    Library lib;
    Config first = Config::defaults();
    first.assignments.big_1 = "duck";
    Config second = Config::defaults();
    second.grass.tile = "lawn";
    auto link = assets_worker::start();

    // The parade window's side: raise the generation per request, apply only the last.
    std::uint64_t generation = 0;
    ASSERT_TRUE(link.requests.send({first, ++generation, lib.folders}));
    ASSERT_TRUE(link.requests.send({second, ++generation, lib.folders}));
    std::vector<std::uint64_t> seen;
    std::optional<AssetsReply> applied;
    while (seen.size() < 2) {
        AssetsReply reply = receive(link.replies);
        seen.push_back(reply.generation);
        if (reply.generation == generation) applied = std::move(reply);
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->configuration, second);
    EXPECT_EQ(names_of(applied->assets), (std::vector<Named>{{"lawn", AssetKind::Grass}}));
}

TEST(AssetsWorker, EndsWhenEitherSideOfTheParadeWindowIsGone) {
    Library lib;
    Config config = Config::defaults();
    config.assignments.big_1 = "duck";
    {
        // Idle, and every request sender dropped: the worker returns at once.
        auto [tx, rx] = make_channel<AssetsRequest>();
        auto [reply_tx, reply_rx] = make_channel<AssetsReply>();
        std::thread worker(assets_worker::run, std::move(rx), std::move(reply_tx));
        tx.reset();
        worker.join();
        EXPECT_FALSE(reply_rx.recv().has_value());
    }
    {
        // A request in hand when the replies are dropped: it is finished, the reply fails
        // and the worker returns, so its request end is gone too.
        auto [tx, rx] = make_channel<AssetsRequest>();
        auto [reply_tx, reply_rx] = make_channel<AssetsReply>();
        ASSERT_TRUE(tx.send({config, 1, lib.folders}));
        reply_rx.reset();
        std::thread worker(assets_worker::run, std::move(rx), std::move(reply_tx));
        worker.join();
        EXPECT_FALSE(tx.send({config, 2, lib.folders}));
    }
}

TEST(AssetFolders, KindFoldersAreAllOrNoneAndTheTrackFolderOnlyWhenNamed) {
    std::vector<std::string> asked;
    auto dirs = [&](int fail_at, bool tracks_fail) {
        return LibraryDirs{[&asked, fail_at](AssetKind kind) -> std::expected<fs::path, std::string> {
                               asked.emplace_back(asset_kind_name(kind));
                               if (static_cast<int>(kind) == fail_at) return std::unexpected("denied");
                               return fs::path("lib") / std::string(asset_kind_name(kind));
                           },
                           [&asked, tracks_fail]() -> std::expected<fs::path, std::string> {
                               asked.emplace_back("tracks");
                               if (tracks_fail) return std::unexpected("gone");
                               return fs::path("lib/tracks");
                           }};
    };
    testing::WarningCapture warnings;
    Config config = Config::defaults();
    const AssetFolders all = host::asset_folders(config, dirs(-1, false));
    ASSERT_TRUE(all.kinds);
    EXPECT_EQ((*all.kinds)[3], fs::path("lib") / "decoration");
    EXPECT_FALSE(all.tracks);
    EXPECT_EQ(asked, (std::vector<std::string>{"sprite", "balloon", "grass", "decoration"}));

    asked.clear();
    const AssetFolders none = host::asset_folders(config, dirs(0, false));
    EXPECT_FALSE(none.kinds);
    EXPECT_EQ(asked, std::vector<std::string>{"sprite"});
    EXPECT_EQ(warnings.lines().size(), 1u);
    EXPECT_TRUE(warnings.saw("the drawn sprite folder is unavailable: denied"));

    config.audio.track = "tune";
    asked.clear();
    const AssetFolders late = host::asset_folders(config, dirs(3, true));
    EXPECT_FALSE(late.kinds);
    EXPECT_FALSE(late.tracks);
    EXPECT_EQ(asked, (std::vector<std::string>{"sprite", "balloon", "grass", "decoration", "tracks"}));
    EXPECT_TRUE(warnings.saw("the drawn decoration folder is unavailable: denied"));
    EXPECT_TRUE(warnings.saw("the track folder is unavailable: gone"));

    const AssetFolders tracked = host::asset_folders(config, dirs(-1, false));
    EXPECT_TRUE(tracked.kinds);
    EXPECT_EQ(tracked.tracks, fs::path("lib/tracks"));
    EXPECT_EQ(load_scene_asset(AssetFolders{}.kinds, host::scene_art_source(), AssetKind::Grass, "lawn").error().message(), "no drawn asset named \"lawn\"");
}

TEST(LoadedAssets, FindTakesTheAskedKindAndTheEarlierOfTwins) {
    const DrawnAsset first = asset(AssetKind::Sprite, SizeClass::Big, U'1');
    const DrawnAsset second = asset(AssetKind::Sprite, SizeClass::Big, U'2');
    const DrawnAsset round = asset(AssetKind::Balloon, std::nullopt, U'o');
    const LoadedAssets list{{{"x", AssetKind::Balloon, round}, {"x", AssetKind::Sprite, first},
                             {"x", AssetKind::Sprite, second}}};
    EXPECT_EQ(list.find(AssetKind::Sprite, "x"), first);
    EXPECT_EQ(list.find(AssetKind::Balloon, "x"), round);
}

TEST(BackdropWorker, EntriesResolveIntoTheBackdropsFolder) {
    const fs::path folder = fs::path("cfg") / "backdrops";
    const std::string abs =
#ifdef _WIN32
        "C:\\art\\sky.png";
#else
        "/art/sky.png";
#endif
    // On the native side the folder must itself be absolute for a join to be taken.
    TempDir dir;
    const fs::path backdrops = dir / "backdrops";
    const std::string in = store::path_text(backdrops / "sky.png");
    struct Case {
        std::string image;
        std::string want;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", "   "},
        {abs, abs},
        {"sky.png", in},
        {"  sky.png ", in},
        {"../sky.png", "../sky.png"},
        {"sub\\..\\sky.png", "sub\\..\\sky.png"},
        {"\\sky.png", "\\sky.png"},
        {"C:sky.png", "C:sky.png"},
    };
    for (const Case& c : cases) {
        BackdropConfig entry{c.image, 160, 18};
        host::resolve_backdrop_image(entry, backdrops);
        EXPECT_EQ(entry.image, c.want) << c.image;
    }
    BackdropConfig unknown{"sky.png", 160, 18};
    host::resolve_backdrop_image(unknown, std::nullopt);
    EXPECT_EQ(unknown.image, "sky.png");
    // A folder that is not absolute never yields a path to read.
    BackdropConfig relative{"sky.png", 160, 18};
    host::resolve_backdrop_image(relative, folder);
    EXPECT_EQ(relative.image, "sky.png");
}

TEST(BackdropWorker, ConvertsWhatLoadsAndWarnsAboutTheRest) {
    TempDir dir;
    const fs::path backdrops = dir / "backdrops";
    fs::create_directories(backdrops);
    const image::Rgba img{2, 1, {255, 255, 255, 255, 0, 0, 0, 0}};
    const auto bytes = *png::encode_rgba(img.pixels, img.width, img.height);
    write_file(backdrops / "sky.png", std::string(bytes.begin(), bytes.end()));

    testing::WarningCapture warnings;
    auto link = backdrop_worker::start([&] { return std::optional<fs::path>(backdrops); });
    ASSERT_TRUE(link.requests.send({3, {{"sky.png", 4, 1}, {"missing.png", 4, 1}, {"../up.png", 4, 1}, {" ", 4, 1}}}));
    ASSERT_TRUE(link.requests.send({4, {}}));
    auto reply = link.replies.recv_for(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->generation, 3u);
    ASSERT_EQ(reply->tiles.size(), 1u);
    EXPECT_EQ(reply->tiles[0].cols, 4u);
    const std::string missing = store::path_text(backdrops / "missing.png");
    EXPECT_EQ(warnings.lines().size(), 2u);
    EXPECT_TRUE(warnings.saw("backdrop: " + missing + ": the backdrop image " + missing + " could not be read: " +
                             store::error_text(std::make_error_code(std::errc::no_such_file_or_directory))))
        << (warnings.lines().empty() ? "" : warnings.lines()[0]);
    EXPECT_TRUE(warnings.saw("backdrop: ../up.png is not an absolute path, so the layer is skipped"));
    auto empty = link.replies.recv_for(30s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->generation, 4u);
    EXPECT_TRUE(empty->tiles.empty());
}

}  // namespace
}  // namespace zembrio
