// The pure halves of packages and presets: the look they carry, the archive a package
// is built into, the checks of an import before anything is saved, the merge of slot
// assignments, the preset name rule, the preset file and the edit that applies a look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_schema.hpp"
#include "core/package.hpp"
#include "core/preset.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

// The document has a single blank frame, so the kind, the size class and the frame's dimensions
// are all that a check can object to.
std::string doc_of(AssetKind kind, std::uint64_t cols, std::uint64_t rows,
                   std::optional<SizeClass> size = {}) {
    return DrawnDoc::from_asset(DrawnAsset{{Sprite::blank(cols, rows)}, std::nullopt, size, kind}).to_json();
}

std::string grass_doc() { return doc_of(AssetKind::Grass, 2, 1); }
// A balloon frame must be a disc of 2rx+1 by 2ry+1 cells with rx = 1.5 ry. With ry = 2 and rx = 3
// that gives 7 by 5.
std::string balloon_doc() { return doc_of(AssetKind::Balloon, 7, 5); }

// Both halves are filled on purpose: the first assignments belong to a look and the later ones do
// not. A test can then see what is carried and also what is held back.
Config live_look() {
    Config c = Config::defaults();
    c.message = {"HELLO", MessagePosition::BottomLeft, 4.0f};
    c.sky = {false, 0.5f};
    c.grass.tile = "meadow";
    c.backdrop = {{"hills.png", 100, 10}};
    c.weather = {WeatherMode::Rain, 1.5f, 7};
    c.decorations.big = "tree";
    c.assignments.big_1 = "hero";
    c.assignments.balloon_2 = "ball";
    c.personality = {{"small_1", 0.5f, 2.0f, 3, 0.25f, Rgb{1, 2, 3}}};
    // Not part of a look.
    c.hotkey.windows = "Ctrl+Q";
    c.browsers.names = {"firefox"};
    c.stats.show_days = true;
    c.audio.volume = 0.2f;
    c.exit_hint = "BYE";
    c.balloons.max = 2;
    return c;
}

TEST(PackageLook, CarriesOnlyTheLook) {
    const Config live = live_look();
    const Config look = package::look_config(live);
    // The expected config starts from the defaults and takes over eight groups one by one.
    // Comparing whole configs means that a hotkey, browser list or volume that slipped through
    // would fail the test as well.
    Config expected = Config::defaults();
    expected.message = live.message;
    expected.sky = live.sky;
    expected.grass = live.grass;
    expected.backdrop = live.backdrop;
    expected.weather = live.weather;
    expected.decorations = live.decorations;
    expected.assignments = live.assignments;
    expected.personality = live.personality;
    EXPECT_EQ(look, expected);

    // The manifest goes one step further than the look. The hotkey and browsers tables are absent
    // altogether, while stats, exit_hint and audio are present with their default values.
    const Manifest m = package::shared_manifest(look, "zembrio package");
    const auto& t = m.config_fragment.as_table();
    EXPECT_FALSE(t.contains("hotkey"));
    EXPECT_FALSE(t.contains("browsers"));
    EXPECT_FALSE(t.at("stats").as_table().at("show_days").as_bool());
    EXPECT_EQ(t.at("exit_hint").as_string(), "press ESC to exit");
    EXPECT_EQ(t.at("audio"), config_ser::config_fragment(Config::defaults())->at("audio"));
    EXPECT_EQ(m.assignments, (std::map<std::string, std::string>{{"balloon_2", "ball"}, {"big_1", "hero"}}));
    // Only the two assigned slots are written; empty slots leave no key behind.
    EXPECT_EQ(t.at("assignments").as_table().size(), 2u);
}

TEST(PackageBuild, EntriesAndRefusals) {
    Manifest m = package::shared_manifest(Config::defaults(), "p");
    auto alone = package::build(m, {});
    ASSERT_TRUE(alone.has_value());
    auto archive = ZipArchive::parse(*alone);
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->entries().size(), 1u);
    EXPECT_EQ(archive->entries()[0].name, "manifest.json");

    // The two documents share a name and are told apart by kind. Their contents are not JSON, and
    // both build() and open() accept them, because documents are examined only by
    // check_documents().
    const std::vector<PackageDocument> docs{{"hero", "S", AssetKind::Sprite},
                                            {"hero", "B", AssetKind::Balloon}};
    // Documents and asset lines must match in both directions. Here a document has no line;
    // further down the line for "lawn" has no document.
    EXPECT_EQ(package::build(m, docs).error().message(),
              "the asset \"hero\" is not described by the manifest");
    m.add_asset(AssetKind::Sprite, "hero");
    m.add_asset(AssetKind::Balloon, "hero");
    m.add_asset(AssetKind::Grass, "lawn");
    EXPECT_EQ(package::build(m, docs).error().message(),
              "the manifest describes the asset \"lawn\", but the package carries no document for it");
    // This removes "lawn", the last line added, so that the lines and the documents match.
    m.assets.pop_back();
    auto both = package::build(m, docs);
    ASSERT_TRUE(both.has_value());
    auto opened = package::open(*both);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(opened->archive.read("assets/sprite/hero.json").value_or(""), "S");
    EXPECT_EQ(opened->archive.read("assets/balloon/hero.json").value_or(""), "B");
    // "Lawn" has no document either, but the illegal name is reported: the manifest is validated
    // before it is matched against the documents.
    m.add_asset(AssetKind::Grass, "Lawn");
    EXPECT_EQ(package::build(m, docs).error().message(), "illegal asset name \"Lawn\" in the manifest");
}

// A package of the given documents under their asset lines, built by hand.
std::string package_of(const Manifest& m, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Writing the archive directly goes around the checks of package::build, so a test can make
    // packages that build() would refuse, such as one with a missing document or an illegal name.
    ZipWriter w;
    EXPECT_TRUE(w.add("manifest.json", m.to_json().value_or("")).has_value());
    for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data).has_value());
    // finish() is called on the moved writer, so nothing can be added after it. A failure gives an
    // empty string, which open() then has to refuse.
    return std::move(w).finish().value_or("");
}

TEST(PackageImport, OpenRefusesWhatIsNotAPackage) {
    EXPECT_EQ(package::open("not a zip at all, long enough").error().message(),
              "the file is not a zip archive (bad signature)");
    // From here on the archives are well formed, and each case gets one step further: no manifest
    // entry, a manifest that is not text, then one that parses but is not valid.
    ZipWriter w;
    ASSERT_TRUE(w.add("other.json", "{}").has_value());
    EXPECT_EQ(package::open(std::move(w).finish().value_or("")).error().message(),
              "the archive has no entry named manifest.json");
    ZipWriter bad;
    // The byte 0xff cannot occur in UTF-8. The encoding is checked before the JSON, so the message
    // names the encoding and not a parse error.
    ASSERT_TRUE(bad.add("manifest.json", "\xff{}").has_value());
    EXPECT_EQ(package::open(std::move(bad).finish().value_or("")).error().message(),
              "the manifest is not UTF-8");
    // open() validates what it has parsed, so a caller that gets a package also has a manifest
    // that passed the rules.
    Manifest m;
    m.name = "";
    EXPECT_EQ(package::open(package_of(m, {})).error().message(), "illegal manifest name \"\"");
}

TEST(PackageImport, ChecksEveryDocumentBeforeAnyIsKept) {
    Manifest m;
    m.name = "p";
    m.add_asset(AssetKind::Grass, "lawn");
    m.add_asset(AssetKind::Sprite, "ghost");
    m.add_asset(AssetKind::Balloon, "ball");
    ImportReport report;
    // The package differs from its manifest in two ways: "ghost" is listed without a document, and
    // "stray" is an entry that no asset line mentions. Neither stops the import.
    auto opened = package::open(package_of(m, {{"assets/grass/lawn.json", grass_doc()},
                                               {"assets/balloon/ball.json", balloon_doc()},
                                               {"stray", "x"}}));
    ASSERT_TRUE(opened.has_value());
    auto kept = package::check_documents(opened->archive, m.assets, report);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    // The kept documents follow the order of the asset lines. With "ghost" passed over, "ball"
    // moves from the third line to index 1.
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[1].asset.name, "ball");
    EXPECT_EQ(report.skipped, std::vector<std::string>{"ghost: the package carries no document for it"});

    // The document of "lawn" is good and comes first, yet one bad document after it makes the
    // whole call fail, so the caller gets nothing to save. "ghost" is missing here too, but that
    // only skips it. Every call has its own report, which keeps the cases apart.
    const auto refusal = [&](const std::string& ball_doc) {
        ImportReport r;
        auto o = package::open(
            package_of(m, {{"assets/grass/lawn.json", grass_doc()}, {"assets/balloon/ball.json", ball_doc}}));
        EXPECT_TRUE(o.has_value());
        auto k = package::check_documents(o->archive, m.assets, r);
        return k ? std::string("kept") : k.error().message();
    };
    // The text is 12 characters long and ends at the open bracket, which is the column reported.
    EXPECT_EQ(refusal("{\"frames\": ["),
              "the document of \"ball\" is not valid json: EOF while parsing a list at line 1 column 12");
    // No "kind": a sprite, which the manifest calls a balloon.
    EXPECT_EQ(refusal("{\"frames\": []}"), "the asset \"ball\" is a sprite, but the manifest says balloon");
    // Nine by five means rx = 4 and ry = 2, but ry = 2 calls for rx = 3.
    EXPECT_EQ(refusal(doc_of(AssetKind::Balloon, 9, 5)),
              "bad drawn-document dimensions: frame 0 is 9x5, but this kind needs an authoring disc frame "
              "(2rx+1 by 2ry+1 cells, rx = 1.5 ry)");
    // Above the drawn-document limit: refused from the directory's size, before it is read.
    EXPECT_EQ(refusal(std::string(4194305, ' ')),
              "drawn document at assets/balloon/ball.json is 4194305 bytes (the limit is 4194304)");
    // Spaces after the closing brace are valid JSON, so they can pad the document to exactly
    // 4194304 bytes. A document of that size is still accepted.
    EXPECT_EQ(refusal(balloon_doc() + std::string(4194304 - balloon_doc().size(), ' ')), "kept");
}

TEST(PackageImport, MergeKeepsTheUsersSlots) {
    Manifest m;
    // Capitals sort before small letters in the map, so "BIG1" is handled first and takes the free
    // slot, and "big_1" then finds it occupied. This is the opposite of slot_assignments(), where
    // the later spelling wins.
    m.assignments = {{"BIG1", "first"}, {"big_1", "second"}, {"small_2", "duck"}, {"balloon_1", "ball"}};
    AssignmentsConfig user;
    user.small_2 = "mine";
    user.balloon_1 = "";  // written empty: still assigned
    ImportReport report;
    auto merged = package::merge(m, user, report);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->big_1, "first");
    EXPECT_EQ(merged->small_2, "mine");
    EXPECT_EQ(merged->balloon_1, "");
    // Only "BIG1" filled a slot. The other three entries met one that was already set and count as
    // conflicts.
    EXPECT_EQ(report.assignments, 1u);
    // The conflicts come in key order. The second one arises within the package itself, since the
    // user had nothing in big_1.
    EXPECT_EQ(report.conflicts,
              (std::vector<std::string>{"balloon_1: keeps \"\" (the package wanted \"ball\")",
                                        "big_1: keeps \"first\" (the package wanted \"second\")",
                                        "small_2: keeps \"mine\" (the package wanted \"duck\")"}));
    // The text always gives the four counts here, zeros included, with the details indented below
    // their heading. Merging alone imports no documents, so that count stays at zero.
    EXPECT_EQ(report.text(),
              "IMPORTED 0\nSKIPPED 0\nASSIGNMENTS 1\nCONFLICTS 3\n"
              "  balloon_1: keeps \"\" (the package wanted \"ball\")\n"
              "  big_1: keeps \"first\" (the package wanted \"second\")\n"
              "  small_2: keeps \"mine\" (the package wanted \"duck\")\n");
}

TEST(PresetName, Rule) {
    // The result is the trimmed name, so callers should use the returned value and not their
    // input.
    EXPECT_EQ(preset::check_name("  sunset  ").value_or(""), "sunset");
    EXPECT_EQ(preset::check_name(std::string(48, 'a')).value_or(""), std::string(48, 'a'));
    std::string wide;
    // Sixteen characters of three bytes each make 48 bytes, the same length as the longest
    // accepted name of plain letters.
    for (int i = 0; i < 16; ++i) wide += "\xe2\x98\x80";  // 16 three-byte characters
    EXPECT_EQ(preset::check_name(wide).value_or(""), wide);
    // After the length, blank and first-character cases come characters that Windows forbids in
    // file names and two control characters, the tab and U+0085. The rest are Windows device
    // names, which are reserved in any case and with any extension. The superscript digits one and
    // three count as port numbers there, hence the last COM and LPT forms.
    for (const std::string& bad :
         {std::string(49, 'a'),         std::string(""),         std::string("   "),
          std::string(".hidden"),       std::string("-x"),       std::string(".."),
          std::string("a/b"),           std::string("a:b"),      std::string("a|b"),
          std::string("a\tb"),          std::string("a*b"),      std::string("a?"),
          std::string("a<b>"),          std::string("a\"b"),     std::string("a\\b"),
          std::string("a\xc2\x85z"),    std::string("con"),      std::string("NUL"),
          std::string("Com1.txt"),      std::string("lpt9"),     std::string("aux.tar.gz"),
          std::string("com0"),          std::string("LPT0.txt"), std::string("com\xc2\xb9"),
          std::string("Lpt\xc2\xb3.x"), std::string("conin$"),   std::string("CONOUT$.look")}) {
        auto r = preset::check_name(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        // The message quotes the trimmed name, so three spaces are reported as an empty string,
        // and {:?} escapes characters such as the tab.
        EXPECT_EQ(r.error().message(), format("illegal preset name {:?}", text::trim(bad))) << bad;
    }
    // A device name has to match the whole part before the first dot. "console" only begins with
    // one, and "com10" has two digits.
    EXPECT_TRUE(preset::check_name("console").has_value());
    EXPECT_TRUE(preset::check_name("com10").has_value());
}

TEST(PresetName, EntriesOfThePresetsFolder) {
    EXPECT_EQ(preset::name_of_entry("a.zembriopreset"), "a");
    // Only the final extension is removed, so a name may contain dots of its own.
    EXPECT_EQ(preset::name_of_entry("my look.v2.zembriopreset"), "my look.v2");
    // The extension must be in small letters, at the very end and behind a name that is not empty.
    // An entry that is not UTF-8 is passed over as well.
    for (const char* other : {"c.ZEMBRIOPRESET", ".zembriopreset", "d.zembriopreset.bak", "zembriopreset",
                              "x.json", "bad\xff.zembriopreset"})
        EXPECT_FALSE(preset::name_of_entry(other).has_value()) << other;
}

TEST(PresetFile, SavesTheLookAndLoadsItBack) {
    const Config live = live_look();
    auto bytes = preset::build("sunset", live);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    auto archive = ZipArchive::parse(*bytes);
    ASSERT_TRUE(archive.has_value());
    // A preset holds the look twice, as the fragment in the manifest and as config.toml. The asset
    // list stays empty even though the assignments name assets.
    ASSERT_EQ(archive->entries().size(), 2u);
    EXPECT_EQ(archive->entries()[0].name, "manifest.json");
    EXPECT_EQ(archive->entries()[1].name, "config.toml");
    const Manifest m = Manifest::from_json(archive->read("manifest.json").value_or("")).value_or(Manifest{});
    EXPECT_EQ(m.name, "sunset");
    EXPECT_TRUE(m.assets.empty());
    EXPECT_FALSE(m.config_fragment.as_table().contains("hotkey"));
    // Values outside the look, such as the hotkey and the volume, come back as defaults and not as
    // those of the live config.
    EXPECT_EQ(Config::from_toml_text(archive->read("config.toml").value_or("")).value_or(Config{}),
              package::look_config(live));
    EXPECT_EQ(preset::from_bytes(*bytes).value_or(Config{}), package::look_config(live));
}

TEST(PresetFile, ConfigEntryWinsAndTheManifestsAssignmentsOverride) {
    Config look = package::look_config(live_look());
    // The manifest is made before the look is edited, so its fragment still has the time of day
    // 0.5 while config.toml will say 0.75. The value that is loaded shows which source was read.
    Manifest m = package::shared_manifest(look, "p");
    m.assignments = {{"small_9", "duck"}};
    look.sky.time_of_day = 0.75f;
    look.backdrop.push_back({"C:\\Windows\\x.png", 1, 1});
    ZipWriter w;
    ASSERT_TRUE(w.add("manifest.json", m.to_json().value_or("")).has_value());
    ASSERT_TRUE(w.add("config.toml", config_to_toml(look).value_or("")).has_value());
    test::clear_trace();
    auto loaded = preset::from_bytes(std::move(w).finish().value_or(""));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->sky.time_of_day, 0.75f);
    AssignmentsConfig only;
    only.small_9 = "duck";
    // The manifest's assignments replace those of config.toml as a whole. If the two were merged,
    // big_1 and balloon_2 would still be set.
    EXPECT_EQ(loaded->assignments, only);
    // The filter for backdrops covers config.toml too: the absolute path is dropped with a single
    // warning, and "hills.png" stays.
    ASSERT_EQ(loaded->backdrop.size(), 1u);
    EXPECT_EQ(loaded->backdrop[0].image, "hills.png");
    EXPECT_EQ(test::trace_lines().size(), 1u);

    // Without a config.toml entry the fragment is read.
    ZipWriter fragment_only;
    ASSERT_TRUE(fragment_only.add("manifest.json", package::shared_manifest(look, "p").to_json().value_or(""))
                    .has_value());
    auto from_fragment = preset::from_bytes(std::move(fragment_only).finish().value_or(""));
    ASSERT_TRUE(from_fragment.has_value());
    EXPECT_EQ(from_fragment->sky.time_of_day, 0.75f);
    EXPECT_EQ(from_fragment->assignments, look.assignments);

    // The manifest here is valid and has a usable fragment, but a config.toml that does not parse
    // is an error and not a reason to fall back. The text is 7 characters long, so column 8 is
    // just past its end.
    ZipWriter broken;
    ASSERT_TRUE(broken.add("manifest.json", m.to_json().value_or("")).has_value());
    ASSERT_TRUE(broken.add("config.toml", "sky = [").has_value());
    EXPECT_TRUE(
        preset::from_bytes(std::move(broken).finish().value_or(""))
            .error()
            .message()
            .starts_with("could not parse the preset's config: TOML parse error at line 1, column 8"));
}

// The CRLF line ends, the comments and the unknown key "mystery" are there to show what an edit
// leaves alone. The personality tables stand in the middle so that their place can be checked, and
// [weather] and [message] are missing so that they have to be added.
constexpr std::string_view kUserFile =
    "# my parade\r\n"
    "loop_seconds = 30.0 # slower\r\n"
    "mystery = 1\r\n"
    "\r\n"
    "[hotkey]\r\n"
    "windows = \"Ctrl+Alt+P\" # mine\r\n"
    "\r\n"
    "[sky]\r\n"
    "# the sky\r\n"
    "enabled = true\r\n"
    "time_of_day = 0.1 # night\r\n"
    "\r\n"
    "[grass]\r\n"
    "tile = \"old\"\r\n"
    "\r\n"
    "[assignments]\r\n"
    "# inside: lost\r\n"
    "big_2 = \"mine\"\r\n"
    "\r\n"
    "[[personality]]\r\n"
    "slot = \"big_1\"\r\n"
    "\r\n"
    "[[personality]]\r\n"
    "slot = \"big_2\"\r\n"
    "\r\n"
    "[audio]\r\n"
    "volume = 0.3 # quiet\r\n";

TEST(PresetApply, ChangesOnlyTheLooksKeysAndTables) {
    Config look = package::look_config(live_look());
    // With these two the look has three personalities against two in the file, so the run has to
    // grow. Neither has a color, and the expected text has no color line for them, whereas small_1
    // writes one.
    look.personality.push_back({"big_2", 1.0f, 1.0f, -1, 0.0f, {}});
    look.personality.push_back({"small_3", 1.0f, 1.0f, 0, 0.0f, {}});
    auto applied = preset::apply_text(kUserFile, look);
    ASSERT_TRUE(applied.has_value());
    // Expected by hand from the rules: look keys set in place, the [assignments] table
    // rewritten (up to the next header, its blank line included), the personality run
    // replaced where it stood, [weather] and [message]
    // appended, everything else byte for byte.
    EXPECT_EQ(*applied,
              "# my parade\r\n"
              "loop_seconds = 30.0 # slower\r\n"
              "mystery = 1\r\n"
              "\r\n"
              "[hotkey]\r\n"
              "windows = \"Ctrl+Alt+P\" # mine\r\n"
              "\r\n"
              "[sky]\r\n"
              "# the sky\r\n"
              "enabled = false\r\n"
              "time_of_day = 0.5 # night\r\n"
              "\r\n"
              "[grass]\r\n"
              "tile = \"meadow\"\r\n"
              "\r\n"
              "[assignments]\r\n"
              "big_1 = \"hero\"\r\n"
              "balloon_2 = \"ball\"\r\n"
              "[[personality]]\r\n"
              "slot = \"small_1\"\r\n"
              "bob = 0.5\r\n"
              "gait_speed = 2.0\r\n"
              "phase_offset = 3\r\n"
              "hop = 0.25\r\n"
              "color = [1, 2, 3]\r\n"
              "[[personality]]\r\n"
              "slot = \"big_2\"\r\n"
              "bob = 1.0\r\n"
              "gait_speed = 1.0\r\n"
              "phase_offset = -1\r\n"
              "hop = 0.0\r\n"
              "[[personality]]\r\n"
              "slot = \"small_3\"\r\n"
              "bob = 1.0\r\n"
              "gait_speed = 1.0\r\n"
              "phase_offset = 0\r\n"
              "hop = 0.0\r\n"
              "[audio]\r\n"
              "volume = 0.3 # quiet\r\n"
              "\r\n"
              "[weather]\r\n"
              "mode = \"rain\"\r\n"
              "intensity = 1.5\r\n"
              "seed = 7\r\n"
              "\r\n"
              "[message]\r\n"
              "text = \"HELLO\"\r\n"
              "position = \"bottom_left\"\r\n"
              "fade_seconds = 4.0\r\n");

    // No tile and no personalities: the key and every table go.
    Config bare = look;
    // A value that is unset must disappear from the file. If the old tile line stayed, reading the
    // file again would bring back a tile the look does not have.
    bare.grass.tile.reset();
    bare.personality.clear();
    auto removed = preset::apply_text(kUserFile, bare);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->find("tile ="), std::string::npos);
    EXPECT_EQ(removed->find("[[personality]]"), std::string::npos);
    // Parsing the result shows that it is still valid TOML after the removals and that the user's
    // own hotkey is untouched.
    EXPECT_EQ(Config::from_toml_text(*removed)->hotkey.windows, "Ctrl+Alt+P");

    // An edit the editor cannot make is refused as a whole.
    EXPECT_FALSE(preset::apply_text("sky = 1\n", look).has_value());
}

}  // namespace
}  // namespace zembrio
