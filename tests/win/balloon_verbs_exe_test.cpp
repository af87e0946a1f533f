// The balloon verbs through the real zembrio.exe: one session of add and add-from-text into
// the balloons folder, with the caches the parade reuses.
#include <gtest/gtest.h>

#include <cwctype>

#include "core/png.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::arg;
using testing::names_in;
using testing::Profile;
using testing::read_file;
using testing::TempDir;

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A PNG picture in stripes whose colours depend on `seed`.
void picture(const fs::path& path, std::uint8_t seed) {
    std::vector<std::uint8_t> rgba(48 * 32 * 4, 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(seed * 40 + (i / 4 % 48) * 5);
        rgba[i + 1] = static_cast<std::uint8_t>(i / 4 / 48 * 8);
    }
    const auto bytes = png::encode_rgba(rgba, 48, 32);
    ASSERT_TRUE(bytes);
    write_bytes(path, std::string(bytes->begin(), bytes->end()));
}

TEST(ExeBalloonVerbs, Session) {
    Profile profile;
    TempDir dir;
    const fs::path balloons = profile.config() / "balloons";
    picture(dir / "picture.png", 1);
    auto r = profile.run({"add", arg(dir / "picture.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: added balloon " + arg(balloons / "picture.png") + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(balloons), (std::vector<std::string>{"picture.png", "picture.sprite.json"}));
    EXPECT_EQ(read_file(balloons / "picture.png"), read_file(dir / "picture.png"));
    // The harness display is 1280 x 720: cells of 2 x 3 pixels, so radii 54 by 36, which is
    // what the parade asks the cache for there.
    const auto cached = balloon_sources::load_cache(balloons / "picture.png", 54, 36);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->cols, 109u);
    EXPECT_EQ(cached->rows, 73u);
    EXPECT_TRUE(fs::exists(profile.file()));

    // The same picture again: no numbered copy.
    r = profile.run({"add", arg(dir / "picture.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: added balloon " + arg(balloons / "picture.png") + "\n");
    EXPECT_EQ(names_in(balloons), (std::vector<std::string>{"picture.png", "picture.sprite.json"}));

    // The installed picture by its path in other letters: the same file, never copied onto
    // itself (which would empty it).
    std::wstring upper = (balloons / "picture.png").native();
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    r = profile.run({"add", platform::wide_to_wtf8(upper)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(balloons / "picture.png"), read_file(dir / "picture.png"));
    EXPECT_EQ(names_in(balloons), (std::vector<std::string>{"picture.png", "picture.sprite.json"}));

    // Another picture of a stem in use (sunset.jpg beside an incoming sunset.png) gets a stem
    // of its own, so the two never share sunset.sprite.json.
    picture(balloons / "sunset.jpg", 2);
    picture(dir / "sunset.png", 3);
    r = profile.run({"add", arg(dir / "sunset.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: added balloon " + arg(balloons / "sunset-2.png") + "\n");
    EXPECT_TRUE(fs::exists(balloons / "sunset-2.sprite.json"));
    EXPECT_FALSE(fs::exists(balloons / "sunset.sprite.json"));

    write_bytes(dir / "art.ans", "  /\\\n /  \\\n/____\\\n");
    r = profile.run({"add-from-text", arg(dir / "art.ans")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: added balloon " + arg(balloons / "art.ans") + "\n");
    EXPECT_TRUE(balloon_sources::load_cache(balloons / "art.ans", 54, 36));

    // A corrupt picture: nothing copied.
    write_bytes(dir / "corrupt.png", "\x89PNG\r\n\x1a\nnot really");
    r = profile.run({"add", arg(dir / "corrupt.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: cannot convert " + arg(dir / "corrupt.png") + ": image decode failed: "))
        << r.err;
    EXPECT_FALSE(fs::exists(balloons / "corrupt.png"));
    EXPECT_FALSE(fs::exists(balloons / "corrupt.sprite.json"));
}

}  // namespace
}  // namespace zembrio
