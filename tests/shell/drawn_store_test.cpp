#include "src/store/drawn_store.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "src/store/files.hpp"
#include "store_test_support.hpp"

namespace zembrio {

// A failing comparison shows the asset's outline, not every cell of its frames.
void PrintTo(const DrawnAsset& a, std::ostream* os) {
    *os << format("{} asset, {} frames", a.kind, a.frames.size());
    for (const Sprite& f : a.frames) *os << format(" {}x{}", f.cols, f.rows);
    if (a.reaction) *os << " + reaction";
}

namespace {

using testing::entries;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

Sprite filled(std::uint64_t cols, std::uint64_t rows, char32_t c, Rgb color) {
    Sprite s = Sprite::blank(cols, rows);
    for (auto& ch : s.chars) ch = c;
    for (auto& co : s.colors) co = color;
    return s;
}

DrawnAsset big_sprite(char32_t ink) {
    DrawnAsset a{{}, std::nullopt, SizeClass::Big, AssetKind::Sprite};
    for (std::uint8_t i = 0; i < 4; ++i)
        a.frames.push_back(filled(150, 70, ink, {255, static_cast<std::uint8_t>(100 + i), 128}));
    a.frames[2].chars[7] = U' ';
    return a;
}

DrawnAsset balloon() {
    return {{filled(11, 7, U'o', {255, 220, 150})}, std::nullopt, std::nullopt, AssetKind::Balloon};
}

std::string pid() { return std::to_string(store::process_id()); }

TEST(DrawnStore, LibraryRoundTripWithBackup) {
    TempDir dir;
    const fs::path sprites = dir / "drawn/sprites";
    const fs::path balloons = dir / "drawn/balloons";
    const DrawnAsset first = big_sprite(U'X');
    auto path = drawn::save(sprites, first, AssetKind::Sprite, "duck-1");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, sprites / "duck-1.json");
    EXPECT_EQ(entries(sprites), std::vector<std::string>{"duck-1.json"});  // a new name makes no backup
    ASSERT_TRUE(drawn::save(balloons, balloon(), AssetKind::Balloon, "red"));

    const std::string first_bytes = read_file(sprites / "duck-1.json");
    EXPECT_EQ(first_bytes, DrawnDoc::from_asset(first).to_json());
    const DrawnAsset second = big_sprite(U'Y');
    ASSERT_TRUE(drawn::save(sprites, second, AssetKind::Sprite, "duck-1"));
    EXPECT_EQ(read_file(sprites / "duck-1.json.bak"), first_bytes);
    const DrawnAsset third = big_sprite(U'Z');
    ASSERT_TRUE(drawn::save(sprites, third, AssetKind::Sprite, "duck-1"));
    EXPECT_EQ(read_file(sprites / "duck-1.json.bak"), DrawnDoc::from_asset(second).to_json());
    EXPECT_EQ(entries(sprites), (std::vector<std::string>{"duck-1.json", "duck-1.json.bak"}));

    EXPECT_EQ(drawn::load(sprites, AssetKind::Sprite, "duck-1"), third);
    EXPECT_EQ(drawn::load(balloons, AssetKind::Balloon, "red"), balloon());
    EXPECT_EQ(drawn::list_docs(sprites), (std::vector<drawn::DocEntry>{{"duck-1", SizeClass::Big}}));
}

TEST(DrawnStore, GrassDocumentBytesOnDisk) {
    TempDir dir;
    Sprite tile = Sprite::blank(2, 1);
    tile.chars[0] = U'w';
    tile.colors[0] = {80, 255, 80};
    ASSERT_TRUE(drawn::save(dir.path(), {{tile}, std::nullopt, std::nullopt, AssetKind::Grass},
                            AssetKind::Grass, "lawn"));
    EXPECT_EQ(read_file(dir / "lawn.json"),
              "{\n  \"version\": 1,\n  \"kind\": \"grass\",\n  \"size\": null,\n  \"frames\": [\n    {\n"
              "      \"cols\": 2,\n      \"rows\": 1,\n      \"chars\": [\n        \"w\",\n        \" \"\n   "
              "   ],\n"
              "      \"colors\": [\n        [\n          80,\n          255,\n          80\n        ],\n"
              "        [\n          255,\n          255,\n          255\n        ]\n      ]\n    }\n  ]\n}");
}

TEST(DrawnStore, SizeLimit) {
    TempDir dir;
    const std::string doc = DrawnDoc::from_asset(balloon()).to_json();
    const auto padded = [&](std::size_t total) { return doc + std::string(total - doc.size(), ' '); };
    write_file(dir / "exact.json", padded(4194304));
    write_file(dir / "over.json", padded(4194305));
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Balloon, "exact"), balloon());
    auto over = drawn::load(dir.path(), AssetKind::Balloon, "over");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), format("drawn document at {} is 4194305 bytes (the limit is 4194304)",
                                             store::path_text(dir / "over.json")));
    EXPECT_EQ(drawn::list_docs(dir.path()), (std::vector<drawn::DocEntry>{{"exact", std::nullopt}}));
}

TEST(DrawnStore, LoadErrors) {
    TempDir dir;
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Sprite, "nope").error().message(),
              "no drawn asset named \"nope\"");
    EXPECT_EQ(drawn::load(dir / "missing/folder", AssetKind::Sprite, "nope").error().message(),
              "no drawn asset named \"nope\"");
    // The name rule comes before any file: even an existing "Bad.json" is not read.
    write_file(dir / "Bad.json", "{}");
    EXPECT_TRUE(drawn::load(dir.path(), AssetKind::Sprite, "Bad").error().is<DrawnError::IllegalName>());

    ASSERT_TRUE(drawn::save(dir.path(), balloon(), AssetKind::Balloon, "red"));
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Sprite, "red").error().message(),
              "expected a sprite asset but found a balloon one");

    write_file(dir / "broken.json", "{\"kind\": \"grass\",}");
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Grass, "broken").error().message(),
              format("invalid json at {}: trailing comma at line 1 column 18",
                     store::path_text(dir / "broken.json")));

    // Wrong kind is reported even when the version is wrong too; the version before shapes.
    write_file(dir / "v2.json",
               "{\"version\": 2, \"kind\": \"grass\", \"frames\": "
               "[{\"cols\":0,\"rows\":0,\"chars\":[],\"colors\":[]}]}");
    EXPECT_TRUE(drawn::load(dir.path(), AssetKind::Sprite, "v2").error().is<DrawnError::WrongKind>());
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Grass, "v2").error().message(),
              "unsupported drawn-document version 2 (this build supports version 1)");
    // Listing reads without validating.
    const auto docs = drawn::list_docs(dir.path());
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0].name, "Bad");
    EXPECT_EQ(docs[1].name, "red");
    EXPECT_EQ(docs[2].name, "v2");

    write_file(dir / "folder.json/x", "");
    EXPECT_TRUE(drawn::load(dir.path(), AssetKind::Sprite, "folder").error().is<DrawnError::Io>());
}

TEST(DrawnStore, SaveChecksBeforeWriting) {
    TempDir dir;
    EXPECT_TRUE(
        drawn::save(dir.path(), balloon(), AssetKind::Balloon, "Red").error().is<DrawnError::IllegalName>());
    EXPECT_EQ(drawn::save(dir.path(), balloon(), AssetKind::Grass, "red").error().message(),
              "expected a grass asset but found a balloon one");
    DrawnAsset sizeless = big_sprite(U'X');
    sizeless.size.reset();
    EXPECT_EQ(drawn::save(dir.path(), sizeless, AssetKind::Sprite, "a").error().message(),
              "bad drawn-document dimensions: a sprite document needs a size (big or small)");
    DrawnAsset empty = balloon();
    empty.frames.clear();
    EXPECT_EQ(drawn::save(dir.path(), empty, AssetKind::Balloon, "a").error().message(),
              "bad drawn-document dimensions: the asset has no frames");
    DrawnAsset bad_reaction = balloon();
    bad_reaction.reaction = filled(9, 7, U'o', {});
    EXPECT_EQ(
        drawn::save(dir.path(), bad_reaction, AssetKind::Balloon, "a").error().message(),
        "bad drawn-document dimensions: the reaction frame is 9x7, but this kind needs an authoring disc "
        "frame (2rx+1 by 2ry+1 cells, rx = 1.5 ry)");
    EXPECT_TRUE(entries(dir.path()).empty());

    write_file(dir / "file", "x");
    auto blocked = drawn::save(dir / "file/sub", balloon(), AssetKind::Balloon, "a");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(
        blocked.error().message().starts_with(format("io error at {}: ", store::path_text(dir / "file/sub"))))
        << blocked.error().message();
}

TEST(DrawnStore, BackupFailureOnlyWarns) {
    testing::WarningCapture warnings;
    TempDir dir;
    ASSERT_TRUE(drawn::save(dir.path(), balloon(), AssetKind::Balloon, "red"));
    fs::create_directories(dir / "red.json.bak/in-the-way");
    DrawnAsset changed = balloon();
    changed.frames[0].chars[0] = U'*';
    auto saved = drawn::save(dir.path(), changed, AssetKind::Balloon, "red");
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Balloon, "red"), changed);
    ASSERT_EQ(testing::WarningCapture::lines().size(), 1u);
    EXPECT_NE(testing::WarningCapture::lines()[0].find(
                  format("drawn: could not write the backup {}: ", store::path_text(dir / "red.json.bak"))),
              std::string::npos);
}

#ifndef _WIN32
// A save whose rename fails keeps the document and its backup as they were.
TEST(DrawnStore, AFailedSaveKeepsThePreviousBackup) {
    TempDir dir;
    DrawnAsset second = balloon();
    second.frames[0].chars[0] = U'2';
    ASSERT_TRUE(drawn::save(dir.path(), balloon(), AssetKind::Balloon, "red"));
    ASSERT_TRUE(drawn::save(dir.path(), second, AssetKind::Balloon, "red"));
    const std::string doc = read_file(dir / "red.json");
    const std::string backup = read_file(dir / "red.json.bak");
    {
        const testing::Immutable held(dir / "red.json");
        if (!held.set()) GTEST_SKIP() << "chattr +i is not available here";
        DrawnAsset third = balloon();
        third.frames[0].chars[0] = U'3';
        auto saved = drawn::save(dir.path(), third, AssetKind::Balloon, "red");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(),
                  format("io error at {}: Operation not permitted", store::path_text(dir / "red.json")));
    }
    EXPECT_EQ(read_file(dir / "red.json"), doc);
    EXPECT_EQ(read_file(dir / "red.json.bak"), backup);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"red.json", "red.json.bak"}));
}
#endif

// save_new takes a name only while it is free: over a document (or anything else) of that
// name it writes nothing and leaves no temporary file.
TEST(DrawnStore, SaveNewNeverReplaces) {
    TempDir dir;
    ASSERT_TRUE(drawn::save(dir.path(), balloon(), AssetKind::Balloon, "red"));
    const std::string mine = read_file(dir / "red.json");
    DrawnAsset other = balloon();
    other.frames[0].chars[0] = U'*';
    auto again = drawn::save_new(dir.path(), other, AssetKind::Balloon, "red");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(*again);
    EXPECT_EQ(read_file(dir / "red.json"), mine);
    fs::create_directories(dir / "blue.json");
    again = drawn::save_new(dir.path(), other, AssetKind::Balloon, "blue");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(*again);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"blue.json", "red.json"}));

    auto fresh = drawn::save_new(dir.path(), other, AssetKind::Balloon, "green");
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(*fresh, std::optional<fs::path>(dir / "green.json"));
    EXPECT_EQ(drawn::load(dir.path(), AssetKind::Balloon, "green"), other);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"blue.json", "green.json", "red.json"}));
    EXPECT_FALSE(drawn::save_new(dir.path(), other, AssetKind::Sprite, "x"));  // the checks of save
}

TEST(DrawnStore, ListingOrderAndDefaultNames) {
    TempDir dir;
    for (const char* f :
         {"b.json", "a.json", "Z.json", "f.JSON", "c.txt", "d.json.bak", ".json", "g.json.4.tmp"}) {
        write_file(dir / f, "{}");
    }
    fs::create_directories(dir / "e.json");
    EXPECT_EQ(drawn::list_names(dir.path()), (std::vector<std::string>{"Z", "a", "b", "e"}));
    EXPECT_TRUE(drawn::list_names(dir / "missing").empty());
    EXPECT_EQ(drawn::next_default_name(dir / "missing", AssetKind::Decoration), "decoration-1");
    write_file(dir / "s/sprite-1.json", "");
    write_file(dir / "s/sprite-3.json", "");
    EXPECT_EQ(drawn::next_default_name(dir / "s", AssetKind::Sprite), "sprite-2");
    EXPECT_EQ(drawn::next_default_name(dir / "s", AssetKind::Grass), "grass-1");
}

TEST(DrawnStore, AtomicWriteCleansUpAfterFailure) {
    TempDir dir;
    // The rename fails onto a non-empty folder: the temporary file goes and the error
    // names the target.
    fs::create_directories(dir / "target.json/keep");
    auto r = drawn::write_atomic(dir / "target.json", "abc");
    ASSERT_FALSE(r);
    EXPECT_TRUE(
        r.error().message().starts_with(format("io error at {}: ", store::path_text(dir / "target.json"))));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target.json"});

    // The temporary file cannot be created (a folder holds its name): the error names it
    // and that folder is not ours to remove.
    const std::string tmp = "x.json." + pid() + ".tmp";
    fs::create_directories(dir / tmp);
    auto w = drawn::write_atomic(dir / "x.json", "abc");
    ASSERT_FALSE(w);
    EXPECT_TRUE(w.error().message().starts_with(format("io error at {}: ", store::path_text(dir / tmp))));
    EXPECT_TRUE(fs::is_directory(dir / tmp));

    // Missing folders on the way are created; nothing but the target remains.
    ASSERT_TRUE(drawn::write_atomic(dir / "new/deeper/y.json", "hello"));
    EXPECT_EQ(read_file(dir / "new/deeper/y.json"), "hello");
    EXPECT_EQ(entries(dir / "new/deeper"), std::vector<std::string>{"y.json"});
}

TEST(DrawnStore, ConcurrentWritesOfOneTargetNeverRace) {
    TempDir dir;
    const fs::path target = dir / "same.json";
    constexpr int threads = 8;
    constexpr int rounds = 40;
    std::vector<std::string> contents;
    for (int t = 0; t < threads; ++t)
        contents.push_back(std::string(20000 + t * 1000, static_cast<char>('a' + t)));
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (!drawn::write_atomic(target, contents[t])) ++failures;
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final_bytes = read_file(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_bytes), contents.end());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"same.json"});
}

}  // namespace
}  // namespace zembrio
