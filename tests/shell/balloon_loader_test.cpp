// The balloon loader's answers to typed names, over a balloons folder whose pictures
// carry sprite caches that mark which file was chosen.
#include "src/balloons/balloon_loader.hpp"

#include <gtest/gtest.h>

#include "core/image_ascii.hpp"
#include "core/png.hpp"
#include "core/util/text.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/files.hpp"
#include "store_test_support.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t RX = 3, RY = 2;

Sprite marked(char32_t mark) {
    Sprite s = Sprite::blank(2 * RX + 1, 2 * RY + 1);
    for (auto& c : s.chars) c = mark;
    return s;
}

// A stand-in picture whose cache, stamped with the test's radii, holds a sprite of marks.
void picture(const fs::path& path, char32_t mark) {
    write_file(path, "not decoded: the cache answers");
    ASSERT_TRUE(image_ascii::write_sprite_cache(marked(mark), *balloon_sources::cache_path(path), RX, RY));
}

// A sprite's mark, or the notice.
std::string outcome(const BalloonReply& reply) {
    if (const auto* s = std::get_if<Sprite>(&reply.result)) return text::encode_utf8(std::u32string(1, s->chars[0]));
    return std::get<std::string>(reply.result);
}

std::string not_found(const std::string& upper) {
    return "CANNOT LOAD " + upper + ": NOT FOUND - CTRL O FOR THE ART FOLDER";
}

struct Folders {
    TempDir dir;
    fs::path balloons = dir / "balloons";
    fs::path drawn = dir / "drawn-balloons";
    DrawnBalloonsDir drawn_dir = [this]() -> std::expected<fs::path, std::string> { return drawn; };

    Folders() {
        picture(balloons / "sunset.jpg", U'J');
        picture(balloons / "deep" / "sunset.png", U'P');
        picture(balloons / "a" / "moonrise.png", U'A');
        picture(balloons / "b" / "moonrise.png", U'B');
        picture(balloons / "Sunrise.png", U'S');
        picture(balloons / "pic.png.png", U'D');
        picture(balloons / "my.art.png", U'M');
        picture(balloons / "sub" / "inside.png", U'I');
        picture(balloons / "1/2/3/4/5/6/7" / "seven.ans", U'7');
        picture(balloons / "1/2/3/4/5/6/7/8" / "eight.ans", U'8');
        picture(balloons / ".hidden" / "veiled.png", U'H');
        picture(balloons / ".dot.png", U'.');
        write_file(balloons / "tilde.png~", "x");
#ifndef _WIN32
        // On Windows these names are the devices, not files.
        picture(balloons / "nul.png", U'N');
        picture(balloons / "con", U'C');
#endif
        const DrawnAsset moon{{marked(U'o')}, std::nullopt, std::nullopt, AssetKind::Balloon};
        EXPECT_TRUE(drawn::save(drawn, moon, AssetKind::Balloon, "moon"));
        DrawnAsset star{{Sprite::blank(75, 35)}, std::nullopt, SizeClass::Small, AssetKind::Sprite};
        star.frames[0].chars[0] = U'*';
        EXPECT_TRUE(drawn::save(drawn, star, AssetKind::Sprite, "star"));
    }
    BalloonReply ask(const std::string& text) const {
        return balloon_loader::resolve({text, balloons, RX, RY}, drawn_dir);
    }
};

TEST(BalloonLoader, TypedNamesFindPicturesAndDrawnBalloons) {
    Folders f;
    const std::string top = store::path_text(f.balloons / "sunset.jpg");
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"", "TYPE A NAME FIRST"},
        // The stem match prefers png anywhere in the tree to jpg at the top; then the path.
        {"sunset", "P"},
        {"SUNSET", "P"},
        {"sunset.jpg", "J"},
        {"moonrise", "A"},
        {"sunrise.PNG", "S"},
        {"sunrise", "S"},
        {"inside", "I"},
        // A typed extension turns the stem match off.
        {"pic.png", not_found("PIC.PNG")},
        {"my.art", not_found("MY.ART")},
        // Seven levels below the folder are walked, eight are not.
        {"seven", "7"},
        {"eight", not_found("EIGHT")},
        {"veiled", not_found("VEILED")},
        {".dot", not_found(".DOT")},
        {"tilde", not_found("TILDE")},
        // Drawn balloons: the exact name fails the name rule, the listed "moon" loads.
        {"MOON", "o"},
        {"moon", "o"},
        {"star", not_found("STAR")},
        // An absolute text is used as typed.
        {top, "J"},
        {store::path_text(f.dir / "nothing.png"), not_found(text::ascii_upper(store::path_text(f.dir / "nothing.png")))},
        // Only a bare file name joins onto the folder.
        {"sub/inside.png", not_found("SUB/INSIDE.PNG")},
        {"sub\\inside.png", not_found("SUB\\INSIDE.PNG")},
        {"..\\sunset.jpg", not_found("..\\SUNSET.JPG")},
        {"deep/../sunset.jpg", not_found("DEEP/../SUNSET.JPG")},
        {"\\sunset.jpg", not_found("\\SUNSET.JPG")},
        {"C:sunset.jpg", not_found("C:SUNSET.JPG")},
        {"sunset.jpg:stream", not_found("SUNSET.JPG:STREAM")},
        // Reserved device names never become files, even where such a file exists.
        {"nul.png", not_found("NUL.PNG")},
        {"con", not_found("CON")},
        {"COM1", not_found("COM1")},
        {"\\\\.\\NUL", not_found("\\\\.\\NUL")},
        // Upper-casing in notices is Unicode's.
        {"straße", not_found("STRASSE")},
        {"élan", not_found("ÉLAN")},
    };
    for (const Case& c : cases) {
        const BalloonReply reply = f.ask(c.text);
        EXPECT_EQ(outcome(reply), c.want) << c.text;
        EXPECT_EQ(reply.name, c.text);
        EXPECT_EQ(reply.rx, RX);
        EXPECT_EQ(reply.ry, RY);
    }
}

TEST(BalloonLoader, UnicodeNamesMatchCaseInsensitively) {
    Folders f;
    picture(f.balloons / store::utf8_path("Ünïcode.png"), U'U');
    EXPECT_EQ(outcome(f.ask("ÜNÏCODE")), "U");
    EXPECT_EQ(outcome(f.ask("ünïcode")), "U");
}

TEST(BalloonLoader, DotDotNeverReachesTheDrawnBalloonsButMissesDo) {
    Folders f;
    test::clear_trace();
    EXPECT_EQ(outcome(f.ask("..\\moon")), not_found("..\\MOON"));
    EXPECT_TRUE(test::trace_lines().empty());
    EXPECT_EQ(outcome(f.ask("ghost")), not_found("GHOST"));
    EXPECT_EQ(outcome(f.ask("star")), not_found("STAR"));
    EXPECT_EQ(test::trace_lines(),
              (std::vector<std::string>{
                  "balloon_resolve: no drawn balloon ghost: no drawn asset named \"ghost\"",
                  "balloon_resolve: drawn balloon star ignored: expected a balloon asset but found a sprite one",
              }));
}

TEST(BalloonLoader, ConvertsWithoutWritingAndReportsWhatCannotConvert) {
    Folders f;
    // A real text picture with a cache made for other radii: converted, cache untouched.
    write_file(f.balloons / "face.ans", "(o_o)\n");
    const fs::path cache = f.balloons / "face.sprite.json";
    ASSERT_TRUE(image_ascii::write_sprite_cache(marked(U'x'), cache, 9, 9));
    const std::string before = testing::read_file(cache);
    const BalloonReply face = f.ask("face");
    ASSERT_TRUE(std::holds_alternative<Sprite>(face.result)) << outcome(face);
    EXPECT_EQ(std::get<Sprite>(face.result), *image_ascii::sprite_from_text("(o_o)\n", RX, RY, image_ascii::TEXT_ART_INK));
    EXPECT_EQ(testing::read_file(cache), before);

    // An absolute path is converted whatever its extension.
    const fs::path junk = f.dir / "notes.txt";
    write_file(junk, "no picture");
    const std::string shown = store::path_text(junk);
    const std::string got = outcome(f.ask(shown));
    EXPECT_TRUE(got.starts_with("CANNOT LOAD " + text::ascii_upper(shown) + ": image decode failed: ")) << got;

    // Without the configuration folder every request fails first, an empty one too.
    const DrawnBalloonsDir none = []() -> std::expected<fs::path, std::string> {
        return std::unexpected("could not determine platform config dir");
    };
    EXPECT_EQ(outcome(balloon_loader::resolve({"", f.balloons, RX, RY}, none)),
              "CANNOT LOAD : could not determine platform config dir");
    EXPECT_EQ(outcome(balloon_loader::resolve({"sunset", f.balloons, RX, RY}, none)),
              "CANNOT LOAD SUNSET: could not determine platform config dir");
}

TEST(BalloonLoader, AnOverlongArrayInTheCacheIsABadCache) {
    Folders f;
    // A stamp of eight values (and a colour of five) once wrote past the reader's fixed
    // arrays; now the cache is ignored and the picture beside it converted afresh.
    const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    const auto png = png::encode_rgba(white, 4, 4);
    ASSERT_TRUE(png.has_value());
    write_file(f.balloons / "snow.png", std::string(png->begin(), png->end()));
    const std::string hostile[] = {
        R"({"cols":1,"rows":1,"chars":["x"],"colors":[[1,2,3]],"radii":[1,1,4702111234474983745,)"
        R"(4702111234474983745,4702111234474983745,4702111234474983745,4702111234474983745,)"
        R"(4702111234474983745]})",
        R"({"cols":7,"rows":5,"chars":["x"],"colors":[[1,2,3,4,5]],"radii":[3,2]})",
    };
    for (const std::string& doc : hostile) {
        write_file(f.balloons / "snow.sprite.json", doc);
        const BalloonReply reply = f.ask("snow");
        ASSERT_TRUE(std::holds_alternative<Sprite>(reply.result)) << outcome(reply);
        EXPECT_EQ(std::get<Sprite>(reply.result), *image_ascii::sprite_from_image_bytes(*png, RX, RY));
    }
}

TEST(BalloonLoader, WithoutABalloonsFolderTheWorkingFolderIsNeverRead) {
    Folders f;
    // A parade window that could not resolve the folder sends an empty path; a join onto
    // it would read relative to the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(f.balloons);
    const std::string got = outcome(balloon_loader::resolve({"sunset.jpg", {}, RX, RY}, f.drawn_dir));
    const std::string stem = outcome(balloon_loader::resolve({"sunset", {}, RX, RY}, f.drawn_dir));
    fs::current_path(before);
    EXPECT_EQ(got, not_found("SUNSET.JPG"));
    EXPECT_EQ(stem, not_found("SUNSET"));
    EXPECT_EQ(outcome(balloon_loader::resolve({"moon", {}, RX, RY}, f.drawn_dir)), "o");
}

TEST(BalloonLoader, TheThreadAnswersInOrderAndEndsWithItsRequests) {
    Folders f;
    auto link = balloon_loader::start(f.drawn_dir);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->requests.send({"sunset", f.balloons, RX, RY}));
    ASSERT_TRUE(link->requests.send({"moon", f.balloons, 5, 4}));
    auto first = link->replies.recv_for(30s);
    auto second = link->replies.recv_for(30s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "sunset");
    EXPECT_EQ(outcome(*first), "P");
    EXPECT_EQ(second->name, "moon");
    EXPECT_EQ(std::make_pair(second->rx, second->ry), std::make_pair(std::uint64_t{5}, std::uint64_t{4}));
    link->requests.reset();
    EXPECT_FALSE(link->replies.recv_for(30s).has_value());
}

TEST(BalloonSources, SourceRulesRanksAndCachePaths) {
    TempDir dir;
    fs::create_directories(dir / "folder.png");
    const std::pair<const char*, bool> names[] = {
        {"a.png", true},  {"a.JPEG", true},       {"a.Ans", true},       {"a.bmp", true},   {"a.gif", true},
        {".png", false},  {".a.png", false},      {"a.png~", false},     {"a.txt", false},  {"png", false},
        {"a.", false},    {"a.png.part", false},  {"a.png.crdownload", false},  {"a.tmp", false},
    };
    for (const auto& [name, source] : names) EXPECT_EQ(balloon_sources::is_source(dir / name), source) << name;
    EXPECT_FALSE(balloon_sources::is_source(dir / "folder.png"));
    EXPECT_EQ(balloon_sources::extension_rank("x/a.PNG"), 0u);
    EXPECT_EQ(balloon_sources::extension_rank("a.jpeg"), 2u);
    EXPECT_EQ(balloon_sources::extension_rank("a.ans"), 5u);
    EXPECT_EQ(balloon_sources::extension_rank("a"), UINT64_MAX);
    EXPECT_EQ(balloon_sources::cache_path(fs::path("x") / "sunset.png"), fs::path("x") / "sunset.sprite.json");
    EXPECT_EQ(balloon_sources::cache_path("my.art.png"), fs::path("my.art.sprite.json"));
}

}  // namespace
}  // namespace zembrio
