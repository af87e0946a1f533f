// A drawn-asset worker's answer applied to the running scene: the art comes from the answer's
// list with the scene's own checks, and only what the configuration changed is redone.
#include "src/popup/parade_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/trace_capture.hpp"

namespace zembrio::popup {
namespace {

Sprite filled(std::uint64_t cols, std::uint64_t rows, char32_t c) {
    Sprite s = Sprite::blank(cols, rows);
    for (auto& ch : s.chars) ch = c;
    return s;
}

DrawnAsset sprite_asset(std::optional<SizeClass> size, char32_t ink) {
    const bool big = size == SizeClass::Big;
    return {{filled(big ? 150 : 75, big ? 70 : 35, ink)}, std::nullopt, size, AssetKind::Sprite};
}

bool has_line(std::string_view line) {
    const auto lines = test::trace_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ParadeAssetsReply, TakesTheArtFromTheListWithTheScenesChecks) {
    Scene scene(Config::defaults(), 960, 360, 2, 3, AssetFolders{});
    Config c = Config::defaults();
    c.assignments.big_1 = "tall";
    c.assignments.big_2 = "tiny";      // small art in a big slot
    c.assignments.small_1 = "plain";   // no size class
    c.assignments.small_2 = "absent";  // not in the list
    c.assignments.balloon_3 = "empty";
    AssetsReply reply{c, 1, {}};
    reply.assets.push_back({"tall", AssetKind::Sprite, sprite_asset(SizeClass::Big, U'#')});
    reply.assets.push_back({"tiny", AssetKind::Sprite, sprite_asset(SizeClass::Small, U'o')});
    reply.assets.push_back({"plain", AssetKind::Sprite, sprite_asset(std::nullopt, U'p')});
    reply.assets.push_back({"empty", AssetKind::Balloon, DrawnAsset{{}, std::nullopt, std::nullopt, AssetKind::Balloon}});
    test::clear_trace();
    apply_assets_reply(scene, reply, AssetFolders{});

    ASSERT_TRUE(scene.duck_art[0].has_value());
    EXPECT_EQ(scene.duck_art[0]->frames.front().chars.front(), U'#');
    EXPECT_FALSE(scene.duck_art[1].has_value());
    EXPECT_FALSE(scene.duck_art[2].has_value());
    EXPECT_FALSE(scene.duck_art[3].has_value());
    EXPECT_FALSE(scene.balloon_art[2].has_value());
    EXPECT_TRUE(has_line("scene: assigned sprite tiny ignored: it is a small sprite, the slot wants a big one"));
    EXPECT_TRUE(has_line("scene: assigned sprite plain ignored: it is a sizeless sprite, the slot wants a small one"));
    EXPECT_TRUE(has_line("scene: assigned sprite absent ignored: no drawn asset named \"absent\""));
    EXPECT_TRUE(has_line("config.reload applied with 4 drawn assets"));
    EXPECT_EQ(scene.config.assignments.big_1, c.assignments.big_1);
    // The scene's own source and folders are left as they were for later direct loads.
    EXPECT_FALSE(scene.kind_folders.has_value());
    EXPECT_FALSE(scene.art_source.load_drawn);
}

TEST(ParadeAssetsReply, RopesFollowOnlyTheirBoundsAndTheMessageFadeOnlyItsText) {
    Scene scene(Config::defaults(), 960, 360, 2, 3, AssetFolders{});
    const auto ropes = scene.rope_lengths;
    scene.message_clock = 5.0;
    Config c = Config::defaults();
    c.loop_seconds = c.loop_seconds + 7.0f;
    apply_assets_reply(scene, AssetsReply{c, 1, {}}, AssetFolders{});
    EXPECT_EQ(scene.rope_lengths, ropes);
    EXPECT_EQ(scene.message_clock, 5.0);

    c.balloons.rope_max = c.balloons.rope_max + 10;
    c.message.text = "HELLO";
    apply_assets_reply(scene, AssetsReply{c, 2, {}}, AssetFolders{});
    EXPECT_NE(scene.rope_lengths, ropes);
    EXPECT_EQ(scene.message_clock, 0.0);
}

TEST(ParadeAssetsReply, AdoptsATracksFolderOnlyWhenTheSceneHasNone) {
    Scene scene(Config::defaults(), 960, 360, 2, 3, AssetFolders{});
    Config c = Config::defaults();
    c.audio.track = "tune";
    AssetFolders folders;
    folders.tracks = std::filesystem::path("first");
    apply_assets_reply(scene, AssetsReply{c, 1, {}}, folders);
    EXPECT_EQ(scene.tracks_folder, std::filesystem::path("first"));
    folders.tracks = std::filesystem::path("second");
    apply_assets_reply(scene, AssetsReply{c, 2, {}}, folders);
    EXPECT_EQ(scene.tracks_folder, std::filesystem::path("first"));
}

}  // namespace
}  // namespace zembrio::popup
