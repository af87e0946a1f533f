// The render verbs natively, through cli::dispatch with their real handlers over fake
// configuration services that record what the verbs ask of them.
#include "src/cli/render_verbs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/util/path_text.hpp"
#include "src/cli/unbuilt.hpp"
#include "tests/support/png_header.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::png_size;
using testing::PngSize;
using testing::TempDir;

constexpr PngSize kFullHd{1920, 1080};

struct Calls {
    std::vector<fs::path> config_files;
    int user_configs = 0;
    std::vector<std::string> backdrops;
    std::vector<bool> folder_requests;
};

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

class RenderVerbs : public ::testing::Test {
  protected:
    // What the fake loaders hand out.
    std::expected<Config, std::string> file_config = Config::defaults();
    std::expected<Config, int> user_config = Config::defaults();
    Calls calls;
    TempDir dir;

    RenderServices services() {
        return {
            .load_config_file =
                [this](const fs::path& p, Console&) {
                    calls.config_files.push_back(p);
                    return file_config;
                },
            .load_user_config =
                [this](Console&) {
                    ++calls.user_configs;
                    return user_config;
                },
            // Records the entry and blanks it, so the scene skips the layer without a word.
            .resolve_backdrop_image =
                [this](BackdropConfig& b) {
                    calls.backdrops.push_back(b.image);
                    b.image.clear();
                },
            .asset_folders =
                [this](bool tracks) {
                    calls.folder_requests.push_back(tracks);
                    return AssetFolders{};
                },
        };
    }

    Outcome run(std::vector<std::string> args) {
        Handlers handlers = unbuilt_handlers();
        install_render_handlers(handlers, services(), [](const OsString& s) { return fs::path(s); });
        args.insert(args.begin(), "zembrio");
        Outcome o;
        Console console([&](std::string_view s) { o.out += s; }, [&](std::string_view s) { o.err += s; });
        o.exit = dispatch(args, handlers, console);
        return o;
    }

    std::string at(const std::string& name) const { return path_text(dir / name); }
};

TEST_F(RenderVerbs, FrameLimitIsCheckedBeforeAnythingIsRead) {
    struct Case {
        std::string frames;
        std::string err;
    };
    const Case over[] = {
        {"3601", "zembrio: 3601 frames is over the 3600 frame limit\n"},
        {"4294967295", "zembrio: 4294967295 frames is over the 3600 frame limit\n"},
    };
    for (const auto& c : over) {
        const Outcome o =
            run({"selftest", "--frames", c.frames, "--out", at("frames"), "--config", at("c.toml")});
        EXPECT_EQ(o.exit, 2) << c.frames;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_TRUE(calls.config_files.empty());
    EXPECT_TRUE(calls.folder_requests.empty());
    EXPECT_FALSE(fs::exists(dir / "frames"));

    // 3600 is within the limit: the verb goes on to read the file, here to its failure.
    file_config = std::unexpected(std::string("io error at c.toml: gone"));
    const Outcome o = run({"selftest", "--frames", "3600", "--out", at("frames"), "--config", "c.toml"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "zembrio: config error: io error at c.toml: gone\n");
    EXPECT_EQ(calls.config_files, std::vector<fs::path>{"c.toml"});
    EXPECT_FALSE(fs::exists(dir / "frames"));
}

TEST_F(RenderVerbs, SelftestWithoutConfigRendersTheDefaults) {
    user_config = std::unexpected(1);  // the user's own configuration must not matter
    const Outcome o = run({"selftest", "--frames", "2", "--out", at("frames")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: selftest rendered 2 frames to " + at("frames") + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(calls.config_files.empty());
    EXPECT_EQ(calls.user_configs, 0);
    EXPECT_EQ(calls.folder_requests, std::vector<bool>{false});
    EXPECT_EQ(names_in(dir / "frames"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
    for (const char* name : {"frame_0000.png", "frame_0001.png"})
        EXPECT_EQ(png_size(testing::read_file(dir / "frames" / name)), kFullHd) << name;
}

TEST_F(RenderVerbs, SelftestRendersTheGivenConfig) {
    Config narrow = Config::defaults();
    narrow.max_cols = 100;
    narrow.audio.track = "march";
    narrow.backdrop = {BackdropConfig{.image = "hills.png"}, BackdropConfig{.image = "clouds.png"}};
    file_config = narrow;
    const Outcome o = run({"selftest", "--frames", "1", "--out", at("frames"), "--config", at("mine.toml")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: selftest rendered 1 frames to " + at("frames") + "\n");
    EXPECT_EQ(calls.config_files, std::vector<fs::path>{dir / "mine.toml"});
    EXPECT_EQ(calls.backdrops, (std::vector<std::string>{"hills.png", "clouds.png"}));
    EXPECT_EQ(calls.folder_requests, std::vector<bool>{true});  // a track is set
    EXPECT_EQ(png_size(testing::read_file(dir / "frames" / "frame_0000.png")), (PngSize{200, 1080}));
}

TEST_F(RenderVerbs, SelftestEdges) {
    // No frames: nothing is created, the line still comes.
    Outcome o = run({"selftest", "--frames", "0", "--out", at("none")});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: selftest rendered 0 frames to " + at("none") + "\n");
    EXPECT_FALSE(fs::exists(dir / "none"));

    // An output folder that is a file.
    std::ofstream(dir / "taken") << "x";
    o = run({"selftest", "--frames", "1", "--out", at("taken")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("zembrio: selftest failed: io error: ")) << o.err;
}

TEST_F(RenderVerbs, ShotIsTheFirstSelftestFrame) {
    const Outcome shot = run({"shot", at("shot.png")});
    EXPECT_EQ(shot.exit, 0) << shot.err;
    EXPECT_EQ(shot.out, "zembrio: shot written to " + at("shot.png") + "\n");
    EXPECT_EQ(shot.err, "");
    EXPECT_EQ(calls.user_configs, 1);
    EXPECT_EQ(calls.folder_requests, std::vector<bool>{false});

    ASSERT_EQ(run({"selftest", "--frames", "1", "--out", at("frames")}).exit, 0);
    const std::string picture = testing::read_file(dir / "shot.png");
    EXPECT_EQ(png_size(picture), kFullHd);
    EXPECT_EQ(picture, testing::read_file(dir / "frames" / "frame_0000.png"));
}

TEST_F(RenderVerbs, ShotUsesTheLoadedConfig) {
    Config config = Config::defaults();
    config.max_cols = 3;  // below the floor of 8 columns
    config.backdrop = {BackdropConfig{.image = "hills.png"}};
    user_config = config;
    ASSERT_EQ(run({"shot", at("narrow.png")}).exit, 0);
    EXPECT_EQ(png_size(testing::read_file(dir / "narrow.png")), (PngSize{16, 1080}));
    EXPECT_FALSE(calls.backdrops.empty());
    EXPECT_EQ(calls.backdrops.front(), "hills.png");
}

TEST_F(RenderVerbs, ShotFailures) {
    const std::string missing = at("no-such-folder/out.png");
    Outcome o = run({"shot", missing});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("zembrio: could not write the shot: io error writing " + missing + ": "))
        << o.err;

    o = run({"shot", at("out.bmp")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: could not write the shot: failed to encode png for " + at("out.bmp") +
                         ": the file extension names no image format\n");
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));

    // The loader has printed its own line; the verb adds nothing and writes nothing.
    user_config = std::unexpected(1);
    o = run({"shot", at("out.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(InterimRenderServices, ReadTheConfigFileAsWritten) {
    TempDir dir;
    const RenderServices services = interim_render_services();
    Console console([](std::string_view) {}, [](std::string_view) {});
    auto load = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return services.load_config_file(dir / name, console);
    };

    auto good = load("good.toml", "max_cols = 100\nfps_cap = 0\n");
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->max_cols, 100u);
    EXPECT_EQ(good->fps_cap, 0u);  // nothing repaired yet

    auto bad = load("bad.toml", "max_cols = [\n");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("failed to parse " + path_text(dir / "bad.toml") +
                                        ": TOML parse error at line 2, column 1\n"))
        << bad.error();
    EXPECT_FALSE(bad.error().ends_with("\n"));

    auto latin1 = load("latin1.toml", "exit_hint = \"caf\xE9\"\n");
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(),
              "io error at " + path_text(dir / "latin1.toml") + ": stream did not contain valid UTF-8");

    auto missing = services.load_config_file(dir / "missing.toml", console);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("io error at " + path_text(dir / "missing.toml") + ": "));

    auto user = services.load_user_config(console);
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, Config::defaults());
}

}  // namespace
}  // namespace zembrio::cli
