// The render verbs natively, through cli::dispatch with their real handlers, over a fake
// profile: the configuration folder, its config.toml, drawn art and backdrop pictures all
// live in a temporary folder.
#include "src/cli/render_verbs.hpp"

#include <gtest/gtest.h>

#include "core/blit.hpp"
#include "core/config_schema.hpp"
#include "core/util/path_text.hpp"
#include "src/cli/unbuilt.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/support/png_header.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::png_size;
using testing::PngSize;
using testing::read_file;
using testing::TempDir;
using testing::WarningCapture;
using testing::write_file;

constexpr PngSize kFullHd{1920, 1080};

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

// A big sprite of four solid frames, as the editor would save it.
DrawnAsset big_sprite() {
    DrawnAsset a{{}, std::nullopt, SizeClass::Big, AssetKind::Sprite};
    for (int i = 0; i < 4; ++i) {
        Sprite s = Sprite::blank(150, 70);
        for (auto& ch : s.chars) ch = U'#';
        for (auto& co : s.colors) co = Rgb{255, 40, 200};
        a.frames.push_back(std::move(s));
    }
    return a;
}

// A small picture in a solid colour, written by the program's own encoder.
void write_picture(const fs::path& path) {
    Pixmap p(64, 32);
    for (std::size_t i = 0; i < p.data.size(); i += 4) {
        p.data[i] = 30;
        p.data[i + 1] = 90;
        p.data[i + 2] = 250;
        p.data[i + 3] = 255;
    }
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(p.write_png(path));
}

class RenderVerbs : public ::testing::Test {
  protected:
    WarningCapture warnings;
    testing::FakeProfile profile;
    TempDir dir;

    Outcome run(std::vector<std::string> args) {
        Handlers handlers = unbuilt_handlers();
        install_render_handlers(handlers, [](const OsString& s) { return fs::path(s); });
        args.insert(args.begin(), "zembrio");
        Outcome o;
        Console console([&](std::string_view s) { o.out += s; }, [&](std::string_view s) { o.err += s; });
        o.exit = dispatch(args, handlers, console);
        return o;
    }

    std::string at(const std::string& name) const { return path_text(dir / name); }

    // Frame 0 of a selftest run into its own folder, as bytes.
    std::string first_frame(const std::string& folder, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"selftest", "--frames", "1", "--out", at(folder)};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.exit, 0) << o.err;
        return read_file(dir / folder / "frame_0000.png");
    }

    void save_sprite(const std::string& name) {
        auto folder = host::sprites_dir();
        ASSERT_TRUE(folder);
        ASSERT_TRUE(drawn::save(*folder, big_sprite(), AssetKind::Sprite, name));
    }
};

TEST_F(RenderVerbs, FrameLimitIsCheckedBeforeAnythingIsRead) {
    write_file(dir / "c.toml", "fps_cap = 0\n");
    for (const std::string frames : {"3601", "4294967295"}) {
        const Outcome o =
            run({"selftest", "--frames", frames, "--out", at("frames"), "--config", at("c.toml")});
        EXPECT_EQ(o.exit, 2) << frames;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "zembrio: " + frames + " frames is over the 3600 frame limit\n");
    }
    EXPECT_TRUE(warnings.lines().empty());  // the file was not read
    EXPECT_FALSE(fs::exists(dir / "frames"));
    EXPECT_FALSE(fs::exists(profile.config()));

    // 3600 is within the limit: the verb goes on to read the file, here to its failure.
    const Outcome o =
        run({"selftest", "--frames", "3600", "--out", at("frames"), "--config", at("gone.toml")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "zembrio: config error: io error at " + at("gone.toml") + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "frames"));
}

// Without --config the built-in defaults, whatever config.toml says; nothing is created in
// the profile and config.toml is not changed.
TEST_F(RenderVerbs, SelftestWithoutConfigLeavesConfigTomlAlone) {
    const Outcome o = run({"selftest", "--frames", "2", "--out", at("fresh")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: selftest rendered 2 frames to " + at("fresh") + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(names_in(dir / "fresh"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
    EXPECT_EQ(png_size(read_file(dir / "fresh" / "frame_0000.png")), kFullHd);
    EXPECT_EQ(names_in(profile.root()), std::vector<std::string>{});

    save_sprite("hero");
    const std::string mine = "# mine\nfps_cap = 0\n[assignments]\nbig_1 = \"hero\"\n";
    write_file(profile.file(), mine);
    const std::string defaults = read_file(dir / "fresh" / "frame_0000.png");
    EXPECT_EQ(first_frame("again"), defaults);
    EXPECT_EQ(read_file(profile.file()), mine);
    EXPECT_TRUE(warnings.lines().empty());
    // The same file named with --config is rendered, with its sprite.
    EXPECT_NE(first_frame("given", {"--config", path_text(profile.file())}), defaults);
    EXPECT_EQ(read_file(profile.file()), mine);
}

// --config FILE: repaired in memory without drawn-asset checks, the repairs printed before
// the frames, the file itself untouched.
TEST_F(RenderVerbs, SelftestConfigFileIsRepairedWithoutArtChecks) {
    const std::string text = "max_cols = 100\nfps_cap = 0 # too slow\n[assignments]\nbig_1 = \" ghost \"\n";
    write_file(dir / "c.toml", text);
    const Outcome o = run({"selftest", "--frames", "1", "--out", at("frames"), "--config", at("c.toml")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out,
              "zembrio: repaired max_cols = 4096\n"
              "zembrio: repaired fps_cap = 30\n"
              "zembrio: selftest rendered 1 frames to " +
                  at("frames") + "\n");
    EXPECT_TRUE(warnings.saw("config max_cols 100 below 960, using 4096"));
    EXPECT_TRUE(warnings.saw("config fps_cap 0 invalid, using 30"));
    EXPECT_EQ(warnings.lines().size(), 2u);  // nothing about the missing sprite
    EXPECT_EQ(read_file(dir / "c.toml"), text);
    // max_cols came back to 4096: the full 960 columns.
    EXPECT_EQ(png_size(read_file(dir / "frames" / "frame_0000.png")), kFullHd);
    // A sprite that is not in the library is skipped by the scene: the default picture.
    EXPECT_EQ(read_file(dir / "frames" / "frame_0000.png"), first_frame("defaults"));

    // A parse failure ends the verb before anything is rendered.
    write_file(dir / "bad.toml", "max_cols = [\n");
    const Outcome bad = run({"selftest", "--frames", "1", "--out", at("bad"), "--config", at("bad.toml")});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("zembrio: config error: failed to parse " + at("bad.toml") +
                                    ": TOML parse error at line 2, column 1\n"))
        << bad.err;
    EXPECT_FALSE(fs::exists(dir / "bad"));
}

// Backdrops named by bare file name are found in the backdrops folder; drawn art comes from
// the library where it has it; no folder of the library is created, not even for a track.
TEST_F(RenderVerbs, SelftestReachesTheProfilesFolders) {
    const fs::path picture = profile.config() / "backdrops" / "hills.png";
    write_picture(picture);
    write_file(dir / "bare.toml", "[[backdrop]]\nimage = \"hills.png\"\n");
    write_file(dir / "full.toml", "[[backdrop]]\nimage = '" + path_text(picture) + "'\n");
    const std::string defaults = first_frame("defaults");
    const std::string bare = first_frame("bare", {"--config", at("bare.toml")});
    EXPECT_NE(bare, defaults);
    EXPECT_EQ(bare, first_frame("full", {"--config", at("full.toml")}));
    EXPECT_FALSE(fs::exists(profile.config() / "tracks"));

    save_sprite("hero");
    write_file(dir / "hero.toml", "[assignments]\nbig_1 = \"hero\"\n[audio]\ntrack = \"march\"\n");
    EXPECT_NE(first_frame("hero", {"--config", at("hero.toml")}), defaults);
    EXPECT_EQ(names_in(profile.config()), (std::vector<std::string>{"backdrops", "drawn"}));
    EXPECT_EQ(names_in(profile.config() / "drawn" / "drawn"), std::vector<std::string>{"sprites"});
}

TEST_F(RenderVerbs, SelftestEdges) {
    // No frames: no folder, the line still comes.
    Outcome o = run({"selftest", "--frames", "0", "--out", at("none")});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: selftest rendered 0 frames to " + at("none") + "\n");
    EXPECT_FALSE(fs::exists(dir / "none"));

    // An output folder that is a file.
    write_file(dir / "taken", "x");
    o = run({"selftest", "--frames", "1", "--out", at("taken")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("zembrio: selftest failed: io error: " + at("taken") + ": ")) << o.err;

    // Without a profile the drawn-asset folders are only warned about.
    host::set_folder_lookup({});
    EXPECT_EQ(run({"selftest", "--frames", "1", "--out", at("bare")}).exit, 0);
    EXPECT_TRUE(
        warnings.saw("the drawn sprite folder is unavailable: could not determine platform config dir"));
}

// A first shot writes the default config.toml and shows the defaults: the first selftest frame.
TEST_F(RenderVerbs, ShotWritesTheDefaultConfigOnFirstUse) {
    const Outcome shot = run({"shot", at("shot.png")});
    EXPECT_EQ(shot.exit, 0) << shot.err;
    EXPECT_EQ(shot.out, "zembrio: shot written to " + at("shot.png") + "\n");
    EXPECT_EQ(shot.err, "");
    EXPECT_EQ(read_file(profile.file()), *config_to_toml(Config::defaults()));
    const std::string picture = read_file(dir / "shot.png");
    EXPECT_EQ(png_size(picture), kFullHd);
    EXPECT_EQ(picture, first_frame("frames"));
}

// The user's own file: repaired with the library's art, the repairs spliced back in.
TEST_F(RenderVerbs, ShotRendersTheUsersRepairedConfig) {
    save_sprite("hero");
    write_file(profile.file(),
               "fps_cap = 0 # too slow\n[assignments]\nbig_1 = \"hero\"\nsmall_1 = \"ghost\"\n");
    const Outcome shot = run({"shot", at("shot.png")});
    EXPECT_EQ(shot.exit, 0) << shot.err;
    EXPECT_EQ(shot.err, "");
    EXPECT_TRUE(warnings.saw("config fps_cap 0 invalid, using 30"));
    EXPECT_TRUE(warnings.saw("config assignments: \"ghost\" in slot small_1 does not exist, dropped"));
    EXPECT_EQ(read_file(profile.file()),
              "fps_cap = 30 # too slow\n[assignments]\nbig_1 = \"hero\"\nsmall_1 = \"ghost\"\n");
    // The same frame as the self-test of that (now repaired) file, and not the defaults.
    const std::string picture = read_file(dir / "shot.png");
    EXPECT_EQ(picture, first_frame("same", {"--config", path_text(profile.file())}));
    EXPECT_NE(picture, first_frame("defaults"));
}

TEST_F(RenderVerbs, ShotFailures) {
    const std::string missing = at("no-such-folder/out.png");
    Outcome o = run({"shot", missing});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("zembrio: could not write the shot: io error writing " + missing + ": "))
        << o.err;

    o = run({"shot", at("out.tga")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: could not write the shot: no picture format for " + at("out.tga") +
                         ": the extension must be .png, .jpg, .jpeg, .bmp or .gif\n");
    EXPECT_FALSE(fs::exists(dir / "out.tga"));

    // The loader prints its own line; nothing is written over a file that does not parse.
    write_file(profile.file(), "max_cols = [\n");
    o = run({"shot", at("out.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(
        o.err.starts_with("zembrio: config error: failed to parse " + path_text(profile.file()) + ": "))
        << o.err;
    EXPECT_EQ(read_file(profile.file()), "max_cols = [\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));

    host::set_folder_lookup({});
    o = run({"shot", at("out.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: config error: could not determine platform config dir\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

}  // namespace
}  // namespace zembrio::cli
