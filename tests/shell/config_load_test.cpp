#include "src/host/config_load.hpp"

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "core/config_schema.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"

namespace zembrio {
namespace {

using namespace zembrio::testing;
namespace fs = std::filesystem;

std::vector<std::string> warning_texts() {
    std::vector<std::string> out;
    for (std::string line : WarningCapture::lines()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const auto last =
            line.find(' ', line.find(' ', line.find(' ') + 1) + 1);  // "ZEMBRIO_TRACE WARN <ms> "
        out.push_back(line.substr(last + 1));
    }
    return out;
}

TEST(ConfigLoad, FirstLoadWritesExactlyTheDefaultFile) {
    WarningCapture warnings;
    FakeProfile profile;
    auto config = host::try_load_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, Config::defaults());
    EXPECT_EQ(read_file(profile.file()), *config_to_toml(Config::defaults()));
    EXPECT_EQ(entries(profile.config()), (std::vector<std::string>{"config.toml"}));
    EXPECT_TRUE(warning_texts().empty());
}

TEST(ConfigLoad, RepairIsSplicedBackKeepingEveryOtherByte) {
    WarningCapture warnings;
    FakeProfile profile;
    // Notepad saves "UTF-8 with BOM": the mark stays in front of the repaired file.
    for (const auto& [mark, le] : {std::pair<std::string, std::string>{"", "\n"},
                                   {"", "\r\n"},
                                   {"\xEF\xBB\xBF", "\n"},
                                   {"\xEF\xBB\xBF", "\r\n"}}) {
        SCOPED_TRACE(std::string(mark.empty() ? "" : "BOM ") + (le == "\n" ? "LF" : "CRLF"));
        WarningCapture::lines().clear();
        const std::string old = mark + "# my settings" + le + le + "fps_cap = 0  # mine" + le +
                                "loop_seconds = 12.5" + le + "[sky]" + le + "# night owl" + le +
                                "time_of_day = 0.1" + le + "extra = 'kept'" + le;
        write_file(profile.file(), old);
        auto config = host::try_load_config();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->fps_cap, 30u);
        EXPECT_EQ(warning_texts(), (std::vector<std::string>{"config fps_cap 0 invalid, using 30"}));
        std::string want = old;
        want.replace(want.find("fps_cap = 0"), 11, "fps_cap = 30");
        EXPECT_EQ(read_file(profile.file()), want);
        EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), old);

        WarningCapture::lines().clear();
        ASSERT_TRUE(host::try_load_config());
        EXPECT_TRUE(warning_texts().empty());
        EXPECT_EQ(read_file(profile.file()), want);
        EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), old);  // nothing written the second time
    }
}

TEST(ConfigLoad, ErrorPositionsAfterAByteOrderMarkAreThoseOfTheTextAfterIt) {
    FakeProfile profile;
    const std::string broken =
        "\xEF\xBB\xBF"
        "fps_cap = 30 x\n";
    write_file(profile.file(), broken);
    const auto r = host::try_load_config();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "failed to parse " + store::path_text(profile.file()) +
                                    ": TOML parse error at line 1, column 14\n"
                                    "  |\n"
                                    "1 | fps_cap = 30 x\n"
                                    "  |              ^\n"
                                    "expected a newline after a value, found `x`\n");
    EXPECT_EQ(read_file(profile.file()), broken);
}

// Bytes that are not UTF-8 are refused on the one reading path of the file, by the loader,
// the plain reader and the writers alike: UTF-16 (Notepad's "Unicode") said as such, NUL
// bytes said as such, any other fault at its first byte with its line and column. The file
// is left as it is.
TEST(ConfigLoad, TextThatIsNotUtf8IsRefusedWithItsLineOrAsUtf16) {
    FakeProfile profile;
    const std::string path = store::path_text(profile.file());
    const std::string utf16 = "failed to parse " + path + ": the file is UTF-16 and must be saved as UTF-8\n";
    const auto at = [&](int line, int column, const std::string& quoted, const std::string& byte) {
        const std::string number = std::to_string(line);
        return "failed to parse " + path + ": TOML parse error at line " + number + ", column " +
               std::to_string(column) + "\n  |\n" + number + " | " + quoted + "\n  |" +
               std::string(column, ' ') + "^\ninvalid UTF-8 (byte 0x" + byte +
               "): the file must be saved as UTF-8\n";
    };
    const auto widen = [](std::string_view ascii, bool big_endian) {
        std::string out;
        for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string ascii = "fps_cap = 30\r\n";
    const auto zeros = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "\\0";
        return out;
    };
    // A NUL byte at the start of line `line`, the line quoted as `quoted`.
    const auto nul_at = [&](int line, const std::string& quoted) {
        const std::string number = std::to_string(line);
        return "failed to parse " + path + ": TOML parse error at line " + number + ", column 1\n  |\n" +
               number + " | " + quoted +
               "\n  | ^^\nthe file holds NUL bytes, the first one marked above: it must be UTF-8 "
               "text without them\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + widen(ascii, false), utf16},
        {"UTF-16 BE with its mark", "\xFE\xFF" + widen(ascii, true), utf16},
        {"UTF-16 LE without a mark", widen(ascii, false), utf16},
        {"UTF-16 BE without a mark", widen(ascii, true), utf16},
        // `# 設定` and a line end, as python's str.encode('utf-16-le') gives them.
        {"UTF-16 LE without a mark, opening with no ASCII pair",
         std::string("#\0 \0-\x8a\x9a[\r\0\n\0", 12) + widen(ascii, false), utf16},
        // NUL bytes, said as such at the first of them: a file a crash left zero-filled, a
        // good one behind two of them.
        {"zero-filled", std::string(4096, '\0'), nul_at(1, zeros(39) + "\u2026")},
        {"a good file behind two NUL bytes", std::string(2, '\0') + ascii,
         nul_at(1, zeros(2) + "fps_cap = 30")},
        {"a Latin-1 byte on line 3", "# mine\nfps_cap = 30\ntext = \"caf\xE9\"\n",
         at(3, 12, "text = \"caf\uFFFD\"", "E9")},
        {"an overlong sequence at the end", "fps_cap = 30\n# \xC0\xAF", at(2, 3, "# \uFFFD\uFFFD", "C0")},
        {"a sequence cut short at the end", "fps_cap = 30\n# \xE2\x82", at(2, 3, "# \uFFFD\uFFFD", "E2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(profile.file(), c.bytes);
        const auto loaded = host::try_load_config();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(), c.error);
        EXPECT_EQ(host::read_config().error().text(), c.error);
        const auto set = config_edit::set_key_in_file(profile.file(), "", "fps_cap", "60");
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().text(), c.error);
        EXPECT_EQ(read_file(profile.file()), c.bytes);
        EXPECT_EQ(entries(profile.config()), (std::vector<std::string>{"config.toml"}));
    }
}

TEST(ConfigLoad, EmptyFileReadsAsDefaultsAndStaysUntouched) {
    FakeProfile profile;
    write_file(profile.file(), "");
    EXPECT_EQ(host::try_load_config(), Config::defaults());
    EXPECT_EQ(entries(profile.config()), (std::vector<std::string>{"config.toml"}));
}

TEST(ConfigLoad, FailuresPrintTheConfigErrorAndWriteNothing) {
    FakeProfile profile;
    fs::create_directories(profile.file());  // a folder where the file should be
    std::vector<std::string> err;
    EXPECT_EQ(host::load_config([&](std::string_view line) { err.emplace_back(line); }), std::nullopt);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(
        err[0].starts_with("zembrio: config error: io error at " + store::path_text(profile.file()) + ": "))
        << err[0];
    fs::remove(profile.file());

    const std::string broken = "fps_cap = \"fast\"\n";
    write_file(profile.file(), broken);
    const auto r = host::try_load_config();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ConfigError::Kind::Parse);
    EXPECT_TRUE(r.error().text().starts_with("failed to parse " + store::path_text(profile.file()) + ": "));
    EXPECT_EQ(read_file(profile.file()), broken);

    const auto previous = host::set_folder_lookup({});
    EXPECT_EQ(host::try_load_config().error().text(), "could not determine platform config dir");
    host::set_folder_lookup(previous);
}

// Only "not found" counts as missing: a file whose metadata cannot be read is an input or
// output error and no default is written over it.
TEST(ConfigLoad, UnreadableMetadataIsAnErrorNotAMissingFile) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
    FakeProfile profile;
    fs::create_directories(profile.config());
    fs::create_symlink("config.toml", profile.file());  // a link to itself: ELOOP
    const auto loaded = host::try_load_config();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Io);
    EXPECT_EQ(host::read_config().error().kind, ConfigError::Kind::Io);
    EXPECT_TRUE(fs::is_symlink(profile.file()));
    EXPECT_EQ(entries(profile.config()), (std::vector<std::string>{"config.toml"}));
#endif
}

TEST(ConfigLoad, ReadConfigNeitherCreatesNorRepairs) {
    FakeProfile profile;
    EXPECT_EQ(host::read_config(), Config::defaults());
    EXPECT_FALSE(fs::exists(profile.file()));
    write_file(profile.file(), "fps_cap = 0\n");
    EXPECT_EQ(host::read_config()->fps_cap, 0u);
    write_file(profile.file(), "fps_cap = -1\n");
    EXPECT_EQ(host::read_config().error().kind, ConfigError::Kind::Parse);
}

TEST(Folders, FolderSetAndKindFolders) {
    FakeProfile profile;
    EXPECT_EQ(host::project_config_dir(), profile.config());
    EXPECT_FALSE(fs::exists(profile.config()));
    EXPECT_EQ(host::sprites_dir(), profile.config() / "drawn" / "drawn" / "sprites");
    EXPECT_TRUE(fs::is_directory(profile.config() / "drawn" / "drawn" / "sprites"));
    EXPECT_EQ(host::balloons_dir(), profile.config() / "balloons");
    EXPECT_EQ(host::config_path(), profile.config() / "config.toml");
    const auto f = host::AppFolders::of("base");
    EXPECT_EQ(f.drafts, fs::path("base") / "drawn" / "drafts");
    EXPECT_EQ(f.backdrops, fs::path("base") / "backdrops");

    // A file where a folder should be: Io with that folder's path.
    write_file(profile.config() / "tracks", "x");
    const auto tracks = host::tracks_dir();
    ASSERT_FALSE(tracks);
    EXPECT_TRUE(
        tracks.error().text().starts_with("io error at " + store::path_text(profile.config() / "tracks")));
}

// The repair pass asks the drawn-asset library of the configuration folder: only a
// document that reads counts, and one saved since the last load is seen at once.
TEST(ConfigLoad, AssignmentsAreCheckedAgainstTheDrawnLibrary) {
    WarningCapture warnings;
    FakeProfile profile;
    const fs::path balloons = profile.config() / "drawn" / "drawn" / "balloons";
    Sprite moon = Sprite::blank(7, 5);
    moon.chars[17] = U'o';
    const DrawnAsset asset{{moon}, std::nullopt, std::nullopt, AssetKind::Balloon};
    write_file(balloons / "junk.json", "{ not a document");
    const std::string text = "[assignments]\nballoon_1 = \"moon\"\nballoon_2 = \"junk\"\n";
    write_file(profile.file(), text);
    auto first = host::try_load_config();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->assignments.balloon_1, std::nullopt);
    EXPECT_EQ(first->assignments.balloon_2, std::nullopt);

    ASSERT_TRUE(drawn::save(balloons, asset, AssetKind::Balloon, "moon"));
    write_file(profile.file(), text);
    WarningCapture::lines().clear();
    auto second = host::try_load_config();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->assignments.balloon_1, "moon");
    EXPECT_EQ(second->assignments.balloon_2, std::nullopt);
    EXPECT_EQ(
        warning_texts(),
        (std::vector<std::string>{"config assignments: \"junk\" in slot balloon_2 does not exist, dropped"}));
}

// The loader holds the file's lock from the read that decides the repairs to their
// write. A value written in between is newer than the repair and stays: a zembrio writer
// waits for the lock and comes after the repair; a writer that takes no lock (a text
// editor) has its value seen, and the repairs are not written. The art lookup runs
// between the two, so it stands in for the other writer.
TEST(ConfigLoad, AValueWrittenBetweenTheReadAndTheRepairStays) {
    WarningCapture warnings;
    FakeProfile profile;
    const std::string old = "fps_cap = 0\n[assignments]\nbig_1 = \"duck\"\n";
    const std::string newer = "fps_cap = 60\n[assignments]\nbig_1 = \"duck\"\n";
    const std::string repaired = "fps_cap = 30\n[assignments]\nbig_1 = \"duck\"\n";
    const fs::path bak = profile.config() / "config.toml.bak";
    {
        SCOPED_TRACE("a zembrio writer");
        write_file(profile.file(), old);
        std::future<std::expected<void, ConfigError>> writer;
        const AssetLookup lookup{[&](AssetKind, std::string_view) {
            if (!writer.valid())
                writer = std::async(std::launch::async, [&] {
                    return config_edit::set_key_in_file(profile.file(), "", "fps_cap", "60");
                });
            return true;
        }};
        const auto config = host::load_config_from(profile.config(), lookup);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->fps_cap, 30u);
        ASSERT_TRUE(writer.valid());
        const auto written = writer.get();
        EXPECT_TRUE(written) << written.error().text();
        EXPECT_EQ(read_file(profile.file()), newer);
        EXPECT_EQ(read_file(bak), repaired);  // the repair was in first
    }
    {
        SCOPED_TRACE("a writer without the lock");
        fs::remove(bak);
        write_file(profile.file(), old);
        bool wrote = false;
        const AssetLookup lookup{[&](AssetKind, std::string_view) {
            if (!std::exchange(wrote, true)) write_file(profile.file(), newer);
            return true;
        }};
        const auto config = host::load_config_from(profile.config(), lookup);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->fps_cap, 30u);  // this process runs with what it read, repaired
        EXPECT_EQ(read_file(profile.file()), newer);
        EXPECT_FALSE(fs::exists(bak));
        EXPECT_TRUE(WarningCapture::saw("config: " + store::path_text(profile.file()) +
                                        " changed since it was read — its 1 repair(s) are not written"));
    }
}

TEST(Folders, BackdropImagesResolveAgainstTheBackdropsFolder) {
    FakeProfile profile;
    write_file(profile.config() / "backdrops" / "hills.png", "x");
    write_file(profile.config() / "backdrops" / "sub" / "a.png", "x");
    struct Case {
        std::string image, want;
    };
    const std::string hills = store::path_text(profile.config() / "backdrops" / "hills.png");
    const std::string missing_abs = store::path_text(profile.config() / "nowhere.png");
    // Whether the picture is there is the loader's question: a missing one is still named
    // by its place in the folder, so the loader's warning shows where it was looked for.
    const auto backdrops = host::backdrops_dir();
    EXPECT_EQ(backdrops, profile.config() / "backdrops");
    for (const Case& c :
         {Case{"hills.png", hills}, Case{"  hills.png ", hills},
          Case{"sub/a.png", store::path_text(profile.config() / "backdrops" / fs::path("sub/a.png"))},
          Case{"../backdrops/hills.png", "../backdrops/hills.png"}, Case{missing_abs, missing_abs},
          Case{"none.png", store::path_text(profile.config() / "backdrops" / "none.png")},
          Case{"   ", "   "}}) {
        BackdropConfig entry{c.image, 160, 18};
        host::resolve_backdrop_image(entry, backdrops);
        EXPECT_EQ(entry.image, c.want) << c.image;
    }
    const auto previous = host::set_folder_lookup({});
    EXPECT_EQ(host::backdrops_dir(), std::nullopt);
    host::set_folder_lookup(previous);
}

}  // namespace
}  // namespace zembrio
