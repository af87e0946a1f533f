// The stores below a folder whose name is not ASCII, as a Windows user profile may be:
// every file operation must go through the wide path, and messages show it as UTF-8.
#include <gtest/gtest.h>

#include "core/util/path_text.hpp"
#include "src/store/draft_store.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/stats_store.hpp"
#include "src/store/track_store.hpp"
#include "store_test_support.hpp"

namespace zembrio {
namespace {

using testing::entries;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view folder_name = "Zo\xc3\xab \xf0\x9f\xa6\x86";

TEST(StorePaths, FoldersWithNonAsciiNames) {
    TempDir dir;
    const fs::path base = dir / store::utf8_path(folder_name);

    Sprite disc = Sprite::blank(5, 3);
    disc.chars[2] = U'\u00e9';
    DrawnAsset balloon{{disc}, std::nullopt, std::nullopt, AssetKind::Balloon};
    ASSERT_TRUE(drawn::save(base / "balloons", balloon, AssetKind::Balloon, "red"));
    balloon.frames[0].chars[0] = U'o';
    ASSERT_TRUE(drawn::save(base / "balloons", balloon, AssetKind::Balloon, "red"));
    EXPECT_EQ(entries(base / "balloons"), (std::vector<std::string>{"red.json", "red.json.bak"}));
    EXPECT_EQ(drawn::load(base / "balloons", AssetKind::Balloon, "red"), balloon);
    EXPECT_EQ(drawn::list_docs(base / "balloons"), (std::vector<drawn::DocEntry>{{"red", std::nullopt}}));
    write_file(base / "balloons" / "broken.json", "[");
    const std::string message =
        drawn::load(base / "balloons", AssetKind::Balloon, "broken").error().message();
    EXPECT_NE(message.find(std::string(folder_name)), std::string::npos) << message;

    ASSERT_TRUE(track::save(base / "tracks", "tune", {{4, {50, 1, 100}}}));
    ASSERT_TRUE(track::save(base / "tracks", "tune", {{5, {50, 1, 100}}}));
    EXPECT_EQ(track::load(base / "tracks", "tune"), (NoteMap{{5, {50, 1, 100}}}));
    EXPECT_EQ(track::list(base / "tracks"), std::vector<std::string>{"tune"});

    ASSERT_TRUE(draft::save(base / "drafts", DraftDoc{}, AssetKind::Grass, "lawn"));
    EXPECT_EQ(draft::list(base / "drafts", AssetKind::Grass).size(), 1u);
    auto loaded = draft::load(base / "drafts", AssetKind::Grass, "lawn");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, std::optional<DraftDoc>(DraftDoc{}));

    Stats s;
    s.record_parade("2026-03-09", stats::builtin_achievements());
    ASSERT_TRUE(stats::save(s, base / "stats.json"));
    // The next parade reads the file back through the same path.
    auto counted = stats::count_parade(base / "stats.json", "2026-03-09", stats::builtin_achievements());
    ASSERT_TRUE(counted) << counted.error().message();
    s.record_parade("2026-03-09", stats::builtin_achievements());
    EXPECT_EQ(counted->stats, s);
}

// A name that is not valid Unicode (an unpaired surrogate on Windows, bytes that are
// not UTF-8 elsewhere) has no exact text, and messages show U+FFFD in its place.
TEST(StorePaths, NamesThatAreNotUnicode) {
#ifdef _WIN32
    const fs::path odd(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});
    const fs::path duck(std::wstring{static_cast<wchar_t>(0xD83E), static_cast<wchar_t>(0xDD86)});
    EXPECT_EQ(path_text(odd),
              "a\xef\xbf\xbd"
              "b");
#else
    const fs::path odd(
        std::string("a\xff"
                    "b"));
    const fs::path duck(std::string("\xf0\x9f\xa6\x86"));
    EXPECT_EQ(path_text(odd),
              "a\xff"
              "b");  // the bytes as they are
#endif
    EXPECT_EQ(path_text_strict(odd), std::nullopt);
    EXPECT_EQ(store::utf8_text(odd), std::nullopt);
    EXPECT_EQ(store::path_text(odd),
              "a\xef\xbf\xbd"
              "b");
    for (const auto& text :
         {path_text(duck), *path_text_strict(duck), store::path_text(duck), *store::utf8_text(duck)})
        EXPECT_EQ(text, "\xf0\x9f\xa6\x86");
}

}  // namespace
}  // namespace zembrio
