#include "core/scene_art.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/scene.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

char32_t at(const Grid& g, std::int64_t x, std::int64_t y) {
    return g.chars[static_cast<std::size_t>(y) * g.cols + static_cast<std::size_t>(x)];
}

bool has_line(const std::string& line) {
    const auto lines = test::trace_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A sprite of cols × rows holding `ch` everywhere.
Sprite filled(std::uint64_t cols, std::uint64_t rows, char32_t ch) {
    Sprite s = Sprite::blank(cols, rows);
    std::fill(s.chars.begin(), s.chars.end(), ch);
    return s;
}

DrawnAsset asset(AssetKind kind, std::optional<SizeClass> size, std::vector<Sprite> frames) {
    DrawnAsset a;
    a.kind = kind;
    a.size = size;
    a.frames = std::move(frames);
    return a;
}

struct Library {
    std::map<std::pair<AssetKind, std::string>, DrawnAsset> assets;
    std::vector<std::pair<std::filesystem::path, AssetKind>> asked;

    SceneArtSource source() {
        SceneArtSource s;
        s.load_drawn = [this](const std::filesystem::path& folder, AssetKind kind,
                              std::string_view name) -> std::expected<DrawnAsset, DrawnError> {
            asked.emplace_back(folder, kind);
            if (auto it = assets.find({kind, std::string(name)}); it != assets.end()) return it->second;
            return std::unexpected(DrawnError{DrawnError::NotFound{std::string(name)}});
        };
        return s;
    }
};

AssetFolders folders() {
    AssetFolders f;
    f.kinds = std::array<std::filesystem::path, 4>{"/d/sprites", "/d/balloons", "/d/grass", "/d/decorations"};
    return f;
}

const std::string NOT_FOUND_HERO = DrawnError{DrawnError::NotFound{"hero"}}.message();

TEST(SceneArt, WithoutFoldersEveryNameIsNotFound) {
    Config c = Config::defaults();
    c.assignments.big_1 = "hero";
    test::clear_trace();
    Library lib;
    Scene s(c, 960, 360, 2, 3, {}, lib.source());
    EXPECT_TRUE(has_line("scene: assigned sprite hero ignored: " + NOT_FOUND_HERO));
    EXPECT_FALSE(s.duck_art[0]);
    EXPECT_TRUE(lib.asked.empty());
    // An empty kind path counts as no folder; so does a source without a loader.
    AssetFolders empty_sprites = folders();
    (*empty_sprites.kinds)[0].clear();
    EXPECT_TRUE(load_scene_asset(empty_sprites.kinds, lib.source(), AssetKind::Sprite, "hero")
                    .error()
                    .is<DrawnError::NotFound>());
    EXPECT_TRUE(load_scene_asset(folders().kinds, SceneArtSource{}, AssetKind::Sprite, "hero")
                    .error()
                    .is<DrawnError::NotFound>());
    EXPECT_TRUE(lib.asked.empty());
}

TEST(SceneArt, LoadersAskTheKindFolderAndCheckSizes) {
    Library lib;
    lib.assets[{AssetKind::Sprite, "bigone"}] =
        asset(AssetKind::Sprite, SizeClass::Big, {filled(150, 70, U'B')});
    lib.assets[{AssetKind::Sprite, "tiny"}] =
        asset(AssetKind::Sprite, SizeClass::Small, {filled(75, 35, U's')});
    lib.assets[{AssetKind::Sprite, "blob"}] = asset(AssetKind::Sprite, std::nullopt, {filled(75, 35, U'b')});
    lib.assets[{AssetKind::Balloon, "round"}] =
        asset(AssetKind::Balloon, std::nullopt, {filled(4, 4, U'1'), filled(4, 4, U'2')});
    lib.assets[{AssetKind::Balloon, "hollow"}] = asset(AssetKind::Balloon, std::nullopt, {});
    lib.assets[{AssetKind::Grass, "meadow"}] = asset(AssetKind::Grass, std::nullopt, {filled(3, 2, U'w')});
    lib.assets[{AssetKind::Decoration, "hat"}] =
        asset(AssetKind::Decoration, SizeClass::Big, {filled(10, 10, U'h')});

    Config c = Config::defaults();
    c.assignments.big_1 = "bigone";
    c.assignments.big_2 = "tiny";
    c.assignments.small_1 = "tiny";
    c.assignments.small_4 = "blob";
    c.assignments.small_9 = "bigone";
    c.assignments.balloon_3 = "round";
    c.assignments.balloon_4 = "hollow";
    c.assignments.balloon_5 = "missing";
    c.grass.tile = "meadow";
    c.decorations.big = "hat";
    c.decorations.small = "hat";
    test::clear_trace();
    Scene s(c, 960, 360, 2, 3, folders(), lib.source());

    EXPECT_TRUE(s.duck_art[0]);
    EXPECT_FALSE(s.duck_art[1]);
    EXPECT_TRUE(s.duck_art[2]);
    EXPECT_FALSE(s.duck_art[5]);
    EXPECT_FALSE(s.duck_art[10]);
    EXPECT_TRUE(
        has_line("scene: assigned sprite tiny ignored: it is a small sprite, the slot wants a big one"));
    EXPECT_TRUE(
        has_line("scene: assigned sprite blob ignored: it is a sizeless sprite, the slot wants a small one"));
    EXPECT_TRUE(
        has_line("scene: assigned sprite bigone ignored: it is a big sprite, the slot wants a small one"));
    ASSERT_TRUE(s.balloon_art[2]);
    EXPECT_EQ(s.balloon_art[2]->chars[0], U'1');  // the first frame only
    EXPECT_FALSE(s.balloon_art[3]);               // no frames: empty, silently
    EXPECT_FALSE(s.balloon_art[4]);
    EXPECT_TRUE(has_line("scene: assigned balloon missing ignored: " +
                         DrawnError{DrawnError::NotFound{"missing"}}.message()));
    ASSERT_TRUE(s.grass_tile);
    EXPECT_EQ(s.grass_tile->cols, 3u);
    ASSERT_TRUE(s.decorations[0]);
    EXPECT_FALSE(s.decorations[1]);
    EXPECT_TRUE(
        has_line("scene: decoration hat ignored: it is a big decoration, the slot wants a small one"));
    // Each kind asked its own folder.
    for (const auto& [folder, kind] : lib.asked) {
        EXPECT_EQ(folder, (*folders().kinds)[static_cast<std::size_t>(kind)]);
    }
}

TEST(SceneArt, ABigSpriteOnBothBigSlotsFillsBothAndAnEmptyTableWritesNothing) {
    Library lib;
    lib.assets[{AssetKind::Sprite, "bigone"}] =
        asset(AssetKind::Sprite, SizeClass::Big, {filled(150, 70, U'B')});
    Config c = Config::defaults();
    c.assignments.big_1 = "bigone";
    c.assignments.big_2 = "bigone";
    Scene s(c, 960, 360, 2, 3, folders(), lib.source());
    EXPECT_TRUE(s.duck_art[0]);
    EXPECT_TRUE(s.duck_art[1]);
    test::clear_trace();
    s.apply_config(Config::defaults(), folders());
    for (const auto& art : s.duck_art) EXPECT_FALSE(art);
    for (const auto& art : s.balloon_art) EXPECT_FALSE(art);
    for (const std::string& line : test::trace_lines()) EXPECT_NE(line.rfind("scene: ", 0), 0u) << line;
}

TEST(SceneArt, DrawnDucksPickTheirFrameFromThePhase) {
    Library lib;
    std::vector<Sprite> frames{filled(75, 35, U'0'), filled(75, 35, U'1'), filled(75, 35, U'2')};
    lib.assets[{AssetKind::Sprite, "tri"}] = asset(AssetKind::Sprite, SizeClass::Small, frames);
    lib.assets[{AssetKind::Decoration, "cap"}] =
        asset(AssetKind::Decoration, SizeClass::Small, {filled(2, 1, U'c'), filled(2, 1, U'C')});
    Config c = Config::defaults();
    c.assignments.small_1 = "tri";
    c.decorations.small = "cap";
    Scene s(c, 960, 360, 2, 3, folders(), lib.source());
    s.parade.head_x = 100.0f;
    struct Case {
        float phase;
        char32_t frame;
        char32_t decoration;
    };
    // Phase 7.9: floor 7, 7 mod 3 = 1; −0.5: floor −1, mod 3 = 2. The decoration takes
    // that frame number modulo its own count.
    for (const Case k : {Case{7.9f, U'1', U'C'}, Case{-0.5f, U'2', U'c'}, Case{2.0f, U'2', U'c'}}) {
        s.snow_freeze = SnowFreeze{2, k.phase};  // pins the phase of place 2
        s.render_grids();
        const DuckBox b = s.duck_box(2);
        EXPECT_EQ(at(s.grid, b.x + 10, b.y + 10), k.frame) << k.phase;
        EXPECT_EQ(at(s.grid, b.x, b.y), k.decoration) << k.phase;
    }
}

TEST(SceneArt, DrawnDucksSquashOnLandingAndShowTheirReactionFrame) {
    Library lib;
    Sprite frame = Sprite::blank(75, 35);
    frame.chars[0] = U'T';  // top-left corner
    lib.assets[{AssetKind::Sprite, "plain"}] = asset(AssetKind::Sprite, SizeClass::Small, {frame});
    DrawnAsset reacting = asset(AssetKind::Sprite, SizeClass::Small, {frame});
    reacting.reaction = filled(75, 35, U'R');
    lib.assets[{AssetKind::Sprite, "reacting"}] = reacting;
    Config c = Config::defaults();
    c.assignments.small_1 = "plain";
    c.assignments.small_2 = "reacting";
    Scene s(c, 960, 360, 2, 3, folders(), lib.source());
    s.parade.head_x = 100.0f;
    s.poke_duck(2, true);
    s.poke_duck(3, true);
    s.reactions[2].t = 0.38f;  // full squash: the top row sinks by round(34 / 4) = 9 rows
    s.reactions[3].t = 0.38f;
    s.render_grids();
    const DuckBox b2 = s.duck_box(2);
    EXPECT_EQ(at(s.grid, b2.x, b2.y + 9), U'T');
    EXPECT_EQ(at(s.grid, b2.x, b2.y), U' ');
    const DuckBox b3 = s.duck_box(3);
    EXPECT_EQ(at(s.grid, b3.x + 5, b3.y), U'R');  // the reaction frame, unsquashed
    // Once the reaction has ended the walk frame is back.
    s.reactions[3] = DuckReaction{};
    s.render_grids();
    EXPECT_EQ(at(s.grid, b3.x, b3.y), U'T');
    EXPECT_EQ(at(s.grid, b3.x + 5, b3.y), U' ');
}

TEST(SceneArt, AGrassTileReplacesTheBand) {
    Library lib;
    Sprite tile = Sprite::blank(3, 6);
    tile.chars[0] = U'w';
    tile.chars[1] = U'\\';
    tile.chars[5 * 3 + 2] = U'z';
    lib.assets[{AssetKind::Grass, "meadow"}] = asset(AssetKind::Grass, std::nullopt, {tile});
    Config c = Config::defaults();
    c.grass.tile = "meadow";
    c.weather.mode = WeatherMode::Snow;
    Scene s(c, 960, 360, 2, 3, folders(), lib.source());
    s.render_grids();
    EXPECT_EQ(at(s.grid, 0, 288), U'w');
    EXPECT_EQ(at(s.grid, 3, 288), U'w');
    EXPECT_EQ(at(s.grid, 2, 288 + 5), U'z');
    EXPECT_EQ(at(s.grid, 5, 288 + 5), U'z');
    EXPECT_EQ(at(s.grid, 2, 289), U' ');
    // Snow recolours all six tile rows of the band.
    EXPECT_EQ(s.grid.colors[(288 + 5) * 960 + 2], (Rgb{235, 240, 245}));
}

}  // namespace
}  // namespace zembrio
