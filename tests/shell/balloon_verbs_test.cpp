// The balloon verbs natively through cli::dispatch over a fake profile and a fake monitor
// probe: what lands in the balloons folder, the caches' stamps, the lines and exit codes.
#include "src/cli/balloon_verbs.hpp"

#include <gtest/gtest.h>

#include "core/blit.hpp"
#include "core/image_ascii.hpp"
#include "core/png.hpp"
#include "core/util/path_text.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::Outcome;
using testing::read_file;
using testing::TempDir;
using testing::WarningCapture;
using testing::write_file;

// Fixture that runs the real balloon handlers through the command dispatch, with only the profile
// and the monitor probe faked. A test lays out source pictures in `dir`, calls run(), then
// inspects the balloons folder inside the fake profile. The profile and folder persist between
// runs of one test, so later runs see what earlier ones left.
class BalloonVerbs : public ::testing::Test {
  protected:
    WarningCapture warnings;
    testing::FakeProfile profile;
    TempDir dir;
    // Read by the probe each time a verb asks for the monitor, so a test must set it before run().
    // An unexpected value plays a failed lookup.
    std::expected<MonitorGeometry, std::string> monitor = MonitorGeometry{0, 0, 1920, 1080, 1.0};

    Outcome run(std::vector<std::string> args) {
        return testing::run_verbs(
            [this](Handlers& h) {
                // The handlers take their path conversion and monitor probe as parameters. The
                // fake probe ignores which monitor is asked for and answers with the fixture's
                // value.
                install_balloon_handlers(
                    h, [](const OsString& s) { return fs::path(s); },
                    [this](MonitorChoice) { return monitor; });
            },
            std::move(args));
    }
    // The fixture does not create this folder, which lets the failure tests assert that it is
    // still absent.
    fs::path balloons() const { return profile.config() / "balloons"; }
    std::string at(const std::string& name) const { return path_text(dir / name); }
    std::string in_balloons(const std::string& name) const { return path_text(balloons() / name); }
    // Reads back the radii recorded in a cache file, column radius first, to show which size a
    // picture was converted for.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> stamp(const std::string& cache) const {
        return image_ascii::read_sprite_radii(balloons() / cache);
    }
};

// A PNG picture whose bytes differ with `red`; the file name need not say PNG.
void picture(const fs::path& path, std::uint8_t red) {
    Pixmap p(40, 30);
    // Four bytes a pixel, with alpha at 255 so that the whole picture is opaque.
    for (std::size_t i = 0; i < p.data.size(); i += 4) {
        p.data[i] = red;
        p.data[i + 1] = 90;
        p.data[i + 2] = 250;
        p.data[i + 3] = 255;
    }
    const auto bytes = png::encode_rgba(p.data, p.width, p.height);
    // A fatal assertion needs a void function and leaves only this helper, not the calling test.
    ASSERT_TRUE(bytes);
    write_file(path, std::string(bytes->begin(), bytes->end()));
}

using Stamp = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(BalloonVerbs, AddCopiesThePictureAndWritesItsCache) {
    picture(dir / "cat.png", 10);
    Outcome o = run({"add", at("cat.png")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons("cat.png") + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(names_in(balloons()), (std::vector<std::string>{"cat.png", "cat.sprite.json"}));
    // The copy is byte for byte, not encoded again.
    EXPECT_EQ(read_file(balloons() / "cat.png"), read_file(dir / "cat.png"));
    EXPECT_EQ(stamp("cat.sprite.json"), (Stamp{{54, 36}}));
    // The cache the parade's loader and watcher take for those radii instead of converting.
    const auto cached = balloon_sources::load_cache(balloons() / "cat.png", 54, 36);
    ASSERT_TRUE(cached);
    // Converting the source afresh must give the same sprite, so the cache belongs to the copied
    // picture at exactly these radii.
    EXPECT_EQ(*cached, *balloon_sources::convert(dir / "cat.png", 54, 36));
    EXPECT_TRUE(fs::exists(profile.file()));  // the start-up loader wrote the defaults

    // The same picture again: the same name, no numbered copy.
    o = run({"add", at("cat.png")});
    EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons("cat.png") + "\n");
    EXPECT_EQ(names_in(balloons()), (std::vector<std::string>{"cat.png", "cat.sprite.json"}));

    // Different pictures of the taken name: numbered; numbered candidates are never compared.
    picture(dir / "b" / "cat.png", 20);
    picture(dir / "c" / "cat.png", 30);
    // cat.png is taken by other bytes (red 10 against 20), so the search for a free name starts at
    // 2.
    EXPECT_EQ(run({"add", at("b/cat.png")}).out, "zembrio: added balloon " + in_balloons("cat-2.png") + "\n");
    EXPECT_EQ(run({"add", at("c/cat.png")}).out, "zembrio: added balloon " + in_balloons("cat-3.png") + "\n");
    // cat-3.png already holds these very bytes, yet the picture gets a further copy as cat-4.png.
    EXPECT_EQ(run({"add", at("c/cat.png")}).out, "zembrio: added balloon " + in_balloons("cat-4.png") + "\n");
    EXPECT_EQ(read_file(balloons() / "cat-3.png"), read_file(dir / "c" / "cat.png"));
    EXPECT_EQ(stamp("cat-4.sprite.json"), (Stamp{{54, 36}}));

    // Without an extension the numbered name has none either.
    picture(dir / "meadow", 40);
    picture(dir / "d" / "meadow", 50);
    EXPECT_EQ(run({"add", at("meadow")}).out, "zembrio: added balloon " + in_balloons("meadow") + "\n");
    EXPECT_EQ(run({"add", at("d/meadow")}).out, "zembrio: added balloon " + in_balloons("meadow-2") + "\n");
    EXPECT_TRUE(fs::exists(balloons() / "meadow-2.sprite.json"));
}

// Two pictures of one stem would share "<stem>.sprite.json": the incoming one takes a free stem.
TEST_F(BalloonVerbs, AddNeverSharesACacheBetweenTwoPictures) {
    picture(balloons() / "sunset.jpg", 60);  // any content: the name is what clashes
    // Stems clash whatever their case and extension: sunset.jpg takes "sunset" and this file takes
    // "sunset-2", which leaves 3 as the first free number.
    picture(balloons() / "Sunset-2.GIF", 61);
    picture(dir / "sunset.png", 70);
    const Outcome o = run({"add", at("sunset.png")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons("sunset-3.png") + "\n");
    // The two older pictures gain no caches, since the verb converts only the picture it was
    // given. The expected order puts the capital S first.
    EXPECT_EQ(names_in(balloons()),
              (std::vector<std::string>{"Sunset-2.GIF", "sunset-3.png", "sunset-3.sprite.json", "sunset.jpg"}));

    // Files that are no balloon source do not count.
    write_file(balloons() / "dawn.txt", "notes");
    // dawn.txt has the same stem but would never own dawn.sprite.json, so the plain name stays
    // free.
    picture(dir / "dawn.png", 80);
    EXPECT_EQ(run({"add", at("dawn.png")}).out, "zembrio: added balloon " + in_balloons("dawn.png") + "\n");
}

TEST_F(BalloonVerbs, AddInsideTheBalloonsFolderCopiesNothing) {
    picture(balloons() / "sub" / "owl.png", 90);
    // The detour through ".." checks that the path is recognised as inside the folder however it
    // is spelled, and that the message repeats it as typed.
    const std::string given = path_text(balloons() / "sub" / ".." / "sub" / "owl.png");
    const Outcome o = run({"add", given});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: added balloon " + given + "\n");
    EXPECT_EQ(names_in(balloons() / "sub"), (std::vector<std::string>{"owl.png", "owl.sprite.json"}));
    // The cache goes beside the picture in "sub", and nothing appears at the top level.
    EXPECT_EQ(names_in(balloons()), std::vector<std::string>{"sub"});
}

// A hard link outside the folder to a picture inside it names the same file: it is left whole.
TEST_F(BalloonVerbs, AddNeverCopiesAFileOntoItself) {
    picture(balloons() / "owl.png", 90);
    // Taken before the run, because copying a file onto itself could truncate it and both names
    // would then show the same damage.
    const std::string bytes = read_file(balloons() / "owl.png");
    std::error_code ec;
    fs::create_hard_link(balloons() / "owl.png", dir / "owl.png", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    const Outcome o = run({"add", at("owl.png")});
    EXPECT_EQ(o.exit, 0) << o.err;
    // The message names the picture in the folder, not the link that was given.
    EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons("owl.png") + "\n");
    EXPECT_EQ(read_file(balloons() / "owl.png"), bytes);
    EXPECT_EQ(names_in(balloons()), (std::vector<std::string>{"owl.png", "owl.sprite.json"}));
}

TEST_F(BalloonVerbs, ConversionFailuresCopyNothing) {
    write_file(dir / "broken.png", "not a picture");
    Outcome o = run({"add", at("broken.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    // Only the beginning is compared, as the rest is the decoder's own message.
    EXPECT_TRUE(o.err.starts_with("zembrio: cannot convert " + at("broken.png") + ": image decode failed: "))
        << o.err;
    // The picture is converted before the folder is created, so a failure leaves no empty folder
    // behind.
    EXPECT_FALSE(fs::exists(balloons()));

    // A missing source: the configuration is loaded (and written) first.
    o = run({"add", at("gone.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: cannot convert " + at("gone.png") + ": ")) << o.err;
    EXPECT_TRUE(fs::exists(profile.file()));

    // The unclosed table header makes the configuration unparsable. The picture itself is good, so
    // the exit code comes from the configuration alone.
    write_file(profile.file(), "[balloons\n");
    picture(dir / "ok.png", 1);
    o = run({"add", at("ok.png")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: config error: failed to parse ")) << o.err;
    EXPECT_FALSE(fs::exists(balloons()));
}

// Rows stored from the top (a negative height) are a picture like any other.
TEST_F(BalloonVerbs, AddTakesATopDownBitmap) {
    const fs::path pictures = fs::path(ZEMBRIO_SOURCE_DIR) / "tests" / "data" / "pictures";
    for (const char* name : {"top_down_24bit.bmp", "bottom_up_24bit.bmp"}) {
        const Outcome o = run({"add", path_text(pictures / name)});
        EXPECT_EQ(o.exit, 0) << o.err;
        EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons(name) + "\n");
        EXPECT_EQ(o.err, "");
    }
    // Both files must yield the same sprite; reading the rows in the wrong order would turn one of
    // them upside down.
    const auto top_down = image_ascii::read_sprite_cache(balloons() / "top_down_24bit.sprite.json");
    const auto bottom_up = image_ascii::read_sprite_cache(balloons() / "bottom_up_24bit.sprite.json");
    ASSERT_TRUE(top_down && bottom_up);
    // A radius of 54 columns makes a sprite 2 * 54 + 1 = 109 columns wide.
    EXPECT_EQ(top_down->cols, 109u);
    EXPECT_EQ(*top_down, *bottom_up);
}

TEST_F(BalloonVerbs, AddFromTextConvertsTextArt) {
    write_file(dir / "art.ans", " /\\\n/__\\\n");
    const Outcome o = run({"add-from-text", at("art.ans")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: added balloon " + in_balloons("art.ans") + "\n");
    const auto sprite = image_ascii::read_sprite_cache(balloons() / "art.sprite.json");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->cols, 109u);
    // Likewise 2 * 36 + 1 = 73 rows: two short lines of text are scaled up to the full sprite
    // size.
    EXPECT_EQ(sprite->rows, 73u);
}

TEST_F(BalloonVerbs, RadiiFollowTheMonitor) {
    struct Case {
        std::uint32_t height;
        std::uint32_t rows;
        Stamp stamp;
    };
    // The row radius is kept as configured and the column radius varies with the monitor: 36 rows
    // give 54 columns at height 1080 but 48 at 1440. At 1080 the factor is 1.5, so 5 rows give
    // 7.5, rounded to 8.
    const Case cases[] = {
        {1080, 36, {{54, 36}}}, {720, 36, {{54, 36}}},  {1440, 36, {{48, 36}}},
        {1800, 36, {{60, 36}}}, {2160, 36, {{54, 36}}}, {1080, 5, {{8, 5}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        monitor = MonitorGeometry{0, 0, 2 * c.height, c.height, 1.0};
        // Rewritten for each case; every run loads the configuration again and picks up the new
        // value.
        write_file(profile.file(), "[balloons]\nballoon_radius_rows = " + std::to_string(c.rows) + "\n");
        // A fresh name for each case avoids numbered copies, so the cache name can be derived
        // below: "p0.png" less its last four characters gives "p0.sprite.json".
        const std::string name = "p" + std::to_string(n++) + ".png";
        picture(dir / name, static_cast<std::uint8_t>(n));
        ASSERT_EQ(run({"add", at(name)}).exit, 0);
        EXPECT_EQ(stamp(name.substr(0, name.size() - 4) + ".sprite.json"), c.stamp) << c.height;
    }
}

TEST_F(BalloonVerbs, WithoutAMonitorTheFullHdCells) {
    // A failed probe is no error for the verb: it warns, assumes a size and still exits with 0.
    monitor = std::unexpected(std::string("no usable monitor found"));
    picture(dir / "cat.png", 10);
    const Outcome o = run({"add", at("cat.png")});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_TRUE(warnings.saw("cli.add no monitor resolved (no usable monitor found), assuming 1920x1080"));
    EXPECT_EQ(stamp("cat.sprite.json"), (Stamp{{54, 36}}));

    Config config = Config::defaults();
    config.balloons.balloon_radius_rows = 0;  // counted as 1
    // One row at the factor 1.5 gives 1.5 columns, rounded up to 2.
    EXPECT_EQ(balloon_radii_for_target(config, [](MonitorChoice) { return MonitorGeometry{0, 0, 1920, 1080, 1.0}; }),
              (BalloonRadii{2, 1}));
}

TEST(NumberedName, WithAndWithoutExtension) {
    EXPECT_EQ(numbered_name("cat", "png", 2), "cat-2.png");
    // Only the last extension is split off, so the number goes before ".gz" and after ".tar".
    EXPECT_EQ(numbered_name("cat.tar", "gz", 999), "cat.tar-999.gz");
    EXPECT_EQ(numbered_name("meadow", std::nullopt, 3), "meadow-3");
    // A leading dot belongs to the stem and does not start an extension.
    EXPECT_EQ(numbered_name(".hidden", std::nullopt, 2), ".hidden-2");
}

}  // namespace
}  // namespace zembrio::cli
