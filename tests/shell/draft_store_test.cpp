#include "src/store/draft_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.hpp"

namespace zembrio {
namespace {

using testing::entries;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

void set_time(const fs::path& p, std::int64_t seconds_since_1970) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(seconds_since_1970));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// A load that is expected to succeed, draft or none.
std::optional<DraftDoc> loaded(const fs::path& folder, AssetKind kind, std::string_view name) {
    auto r = draft::load(folder, kind, name);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
}

std::vector<std::string> names(const std::vector<DraftEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

TEST(DraftStore, ListsOneKindNewestFirst) {
    TempDir dir;
    for (const char* f :
         {"sprite-b.draft.json", "sprite-a.draft.json", "sprite-old.draft.json", "sprite-Big Name.draft.json",
          "balloon-x.draft.json", "sprite-.draft.json", "sprite-c.json", "sprite-d.draft.json.bak"}) {
        write_file(dir / f, "{}");
    }
    set_time(dir / "sprite-b.draft.json", 1'700'000'000);
    set_time(dir / "sprite-a.draft.json", 1'700'000'000);  // same second: by name
    set_time(dir / "sprite-Big Name.draft.json", 1'700'000'500);
    // Before 1970 counts as 0 (where the platform lets a file carry such a time; the
    // Windows C runtime refuses it, and the file then stays the newest).
    set_time(dir / "sprite-old.draft.json", -5);
    const bool before_1970 = fs::last_write_time(dir / "sprite-old.draft.json") <
                             std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{});
    const auto list = draft::list(dir.path(), AssetKind::Sprite);
    ASSERT_EQ(list.size(), 4u);
    if (before_1970) {
        EXPECT_EQ(names(list), (std::vector<std::string>{"Big Name", "a", "b", "old"}));
        EXPECT_EQ(list[3].modified, 0u);
    } else {
        EXPECT_EQ(names(list), (std::vector<std::string>{"old", "Big Name", "a", "b"}));
    }
    const std::size_t first = before_1970 ? 0 : 1;
    EXPECT_EQ(list[first].modified, 1'700'000'500u);
    EXPECT_EQ(list[first + 1].modified, 1'700'000'000u);
    EXPECT_EQ(list[first + 1].path, dir / "sprite-a.draft.json");
    EXPECT_TRUE(draft::list(dir / "missing", AssetKind::Sprite).empty());

    // Listed, but the name rule refuses loading and removing it.
    EXPECT_TRUE(draft::load(dir.path(), AssetKind::Sprite, "Big Name").error().is<DrawnError::IllegalName>());
    EXPECT_TRUE(
        draft::remove(dir.path(), AssetKind::Sprite, "Big Name").error().is<DrawnError::IllegalName>());
}

TEST(DraftStore, LoadsDefaultsAndRefusesBadDrafts) {
    TempDir dir;
    EXPECT_EQ(loaded(dir.path(), AssetKind::Grass, "none"), std::optional<DraftDoc>());
    write_file(dir / "grass-empty.draft.json", "{}");
    EXPECT_EQ(loaded(dir.path(), AssetKind::Grass, "empty"), std::optional<DraftDoc>(DraftDoc{}));
    write_file(dir / "grass-extra.draft.json", "{\"reaction\": {\"x\": 1}, \"name\": \"lawn\"}");
    EXPECT_EQ(loaded(dir.path(), AssetKind::Grass, "extra")->name, "lawn");

    const auto error_of = [&](const char* name) {
        return draft::load(dir.path(), AssetKind::Grass, name).error().message();
    };
    const auto path_of = [&](const char* name) {
        return store::path_text(dir / format("grass-{}.draft.json", name));
    };
    write_file(dir / "grass-v2.draft.json", "{\"version\": 2}");
    EXPECT_EQ(error_of("v2"), "unsupported drawn-document version 2 (this build supports version 1)");
    write_file(dir / "grass-tail.draft.json", "{} {}");
    EXPECT_EQ(error_of("tail"),
              format("invalid json at {}: trailing characters at line 1 column 4", path_of("tail")));
    write_file(dir / "grass-arr.draft.json", "[]");
    EXPECT_EQ(error_of("arr"),
              format("invalid json at {}: invalid type: sequence, expected struct DraftDoc at line 1 "
                     "column 1",
                     path_of("arr")));
    write_file(dir / "grass-bytes.draft.json", "{\"name\": \"\xff\"}");
    EXPECT_EQ(error_of("bytes"),
              format("io error at {}: stream did not contain valid UTF-8", path_of("bytes")));
    write_file(dir / "grass-huge.draft.json", "{}" + std::string(4194304 - 1, ' '));
    EXPECT_EQ(error_of("huge"),
              format("drawn document at {} is 4194305 bytes (the limit is 4194304)", path_of("huge")));
}

TEST(DraftStore, SavesReplacesAndRemoves) {
    TempDir dir;
    const fs::path drafts = dir / "drawn/drafts";
    DraftDoc doc;
    doc.name = "first";
    auto path = draft::save(drafts, doc, AssetKind::Balloon, "red");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, drafts / "balloon-red.draft.json");
    doc.name = "second";
    doc.kind = AssetKind::Grass;  // the file name comes from the arguments, not the document
    ASSERT_TRUE(draft::save(drafts, doc, AssetKind::Balloon, "red"));
    EXPECT_EQ(entries(drafts), std::vector<std::string>{"balloon-red.draft.json"});
    EXPECT_EQ(read_file(*path), doc.to_json());
    EXPECT_EQ(loaded(drafts, AssetKind::Balloon, "red"), std::optional<DraftDoc>(doc));

    EXPECT_TRUE(draft::save(drafts, doc, AssetKind::Balloon, "a.b").error().is<DrawnError::IllegalName>());
    EXPECT_EQ(draft::remove(drafts, AssetKind::Balloon, "red"), true);
    EXPECT_EQ(draft::remove(drafts, AssetKind::Balloon, "red"), false);
    EXPECT_EQ(draft::remove(dir / "missing", AssetKind::Balloon, "red"), false);
    EXPECT_TRUE(entries(drafts).empty());
}

}  // namespace
}  // namespace zembrio
