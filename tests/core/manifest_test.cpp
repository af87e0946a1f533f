// The manifest: its JSON document (golden text, Python's json as an independent
// reader), capture, validation with every message, reading and the conversions back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/manifest.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

using testing::run_child;

// A function that returns a value cannot use gtest's fatal macros, so a refusal is recorded with
// EXPECT and the caller goes on with a default Manifest. Later checks in that test then compare
// against default values, so the first failure printed is the one to read.
Manifest parsed(std::string_view text) {
    auto m = Manifest::from_json(text);
    EXPECT_TRUE(m.has_value()) << text << "\n" << (m ? "" : m.error().message());
    return m.value_or(Manifest{});
}

// Success becomes the word "parsed", so a text that was expected to be refused shows up as a
// string mismatch instead of a call to error() on a result that holds a value.
std::string parse_error(std::string_view text) {
    auto m = Manifest::from_json(text);
    return m ? std::string("parsed") : m.error().message();
}

std::string validation(const Manifest& m) {
    auto v = m.validate();
    return v ? std::string("valid") : v.error().message();
}

TEST(ManifestJson, WritesTheDocumentedLayout) {
    Manifest m;
    m.name = "demo";
    m.add_asset(AssetKind::Sprite, "hero");
    m.assignments = {{"big_1", "hero"}};
    // The keys go in from "e" down to "a", while the expected text lists them from "a" to "e": the
    // document is ordered by key, not by insertion. The values cover an empty table, a
    // whole-number float, a bool, a mixed array and a string that needs escapes.
    toml::ValueTable fragment;
    fragment.emplace("e", toml::Value(toml::ValueTable{}));
    // A float without a fraction must keep its ".0". Written as a bare 20 it would read back as an
    // integer, and the fragment would no longer equal the one that was saved.
    fragment.emplace("d", toml::Value(20.0));
    fragment.emplace("c", toml::Value(true));
    fragment.emplace("b", toml::Value(toml::ValueArray{toml::Value(1), toml::Value(2.5)}));
    fragment.emplace("a", toml::Value(toml::ValueTable{{"x", toml::Value("y\t\"")}}));
    m.config_fragment = toml::Value(std::move(fragment));
    // A failed to_json becomes an empty string and so a plain mismatch. The test never sets the
    // asset's file: add_asset derives "assets/sprite/hero.json" from the kind and the name.
    EXPECT_EQ(m.to_json().value_or(""),
              "{\n"
              "  \"version\": 1,\n"
              "  \"name\": \"demo\",\n"
              "  \"assets\": [\n"
              "    {\n"
              "      \"kind\": \"sprite\",\n"
              "      \"name\": \"hero\",\n"
              "      \"file\": \"assets/sprite/hero.json\"\n"
              "    }\n"
              "  ],\n"
              "  \"assignments\": {\n"
              "    \"big_1\": \"hero\"\n"
              "  },\n"
              "  \"config_fragment\": {\n"
              "    \"a\": {\n"
              "      \"x\": \"y\\t\\\"\"\n"
              "    },\n"
              "    \"b\": [\n"
              "      1,\n"
              "      2.5\n"
              "    ],\n"
              "    \"c\": true,\n"
              "    \"d\": 20.0,\n"
              "    \"e\": {}\n"
              "  }\n"
              "}");
    // With only a name set, version 1 comes from the default. Empty lists and tables are written
    // on one line, and the document ends at its brace with no newline.
    Manifest empty;
    empty.name = "x";
    EXPECT_EQ(empty.to_json().value_or(""),
              "{\n  \"version\": 1,\n  \"name\": \"x\",\n  \"assets\": [],\n  \"assignments\": {},\n"
              "  \"config_fragment\": {}\n}");
}

TEST(ManifestJson, PythonReadsTheCapturedDefaults) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /usr/bin/python3";
#else
    Config c = Config::defaults();
    c.assignments.big_1 = "hero";
    const std::string json = Manifest::capture(c, "zembrio config").to_json().value_or("");
    // With -c, Python puts the next argument at sys.argv[1], which is where the script finds the
    // document.
    const auto r = run_child(
        "/usr/bin/python3", {"-c",
                             "import json, sys\n"
                             "m = json.loads(sys.argv[1])\n"
                             "f = m['config_fragment']\n"
                             "print(list(m), m['name'], m['assignments'])\n"
                             "print(' '.join(f))\n"
                             "print(repr(f['loop_seconds']), repr(f['sky']['time_of_day']), list(f['sky']))\n"
                             "print('track' in f['audio'], 'tile' in f['grass'], f['assignments'])\n",
                             json});
    // A script that failed leaves incomplete output, so the exit code is checked first and
    // Python's traceback is shown from stderr.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The default 0.35f widened to a double prints as 0.3499999940395355, so the exact float value
    // is in the document. Unset values such as the track and the tile are left out rather than
    // written as null, and the empty backdrop and personality lists do not appear among the keys.
    EXPECT_EQ(
        r.out,
        "['version', 'name', 'assets', 'assignments', 'config_fragment'] zembrio config {'big_1': 'hero'}\n"
        "assignments audio balloons browsers cell_size decorations exit_hint fps_cap grass hint_corner "
        "hotkey loop_seconds max_cols message monitor sky stats weather\n"
        "20.0 0.3499999940395355 ['enabled', 'time_of_day']\n"
        "False False {'big_1': 'hero'}\n");
#endif
}

TEST(ManifestCapture, NonFiniteFloatsNeverReachTheFragment) {
    // JSON has no spelling for NaN or infinity. The bad values sit at three depths: inside a
    // table, at the top level and in an element of a list.
    Config c = Config::defaults();
    c.sky.time_of_day = std::numeric_limits<float>::quiet_NaN();
    c.audio.volume = std::numeric_limits<float>::infinity();
    c.loop_seconds = -std::numeric_limits<float>::infinity();
    c.personality = {{"big_1", 1.0f, 1.0f, 0, std::numeric_limits<float>::quiet_NaN(), {}}};
    const Manifest m = Manifest::capture(c, "x");
    const std::string json = m.to_json().value_or("");
    // Many JSON writers put null where a number is not finite. The reader refuses null in a
    // fragment, so such a document could not be loaded again.
    EXPECT_EQ(json.find("null"), std::string::npos) << json;
    auto back = manifest::config_from_fragment(parsed(json));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Each field that was not finite reads back as its default, and the personality entry itself
    // survives with only its hop replaced.
    EXPECT_EQ(back->sky.time_of_day, 0.35f);
    EXPECT_EQ(back->audio.volume, 0.7f);
    EXPECT_EQ(back->loop_seconds, 20.0f);
    EXPECT_EQ(back->personality.at(0).hop, 0.0f);
}

TEST(ManifestCapture, AnUnwritableConfigWarnsAndCarriesAnEmptyFragment) {
    Config c = Config::defaults();
    // This is 2^63, one above the largest signed 64-bit integer, which is the range of a TOML
    // integer. The seed field can hold it, so the failure appears only when the config is
    // serialized.
    c.weather.seed = 9223372036854775808ull;
    c.assignments.small_2 = "duck";
    auto strict = Manifest::capture_strict(c, "n");
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message(), "could not serialize the config fragment: u64 value was too large");
    // Clearing after the strict call makes the line count below cover capture() alone.
    test::clear_trace();
    const Manifest m = Manifest::capture(c, "n");
    // The fragment is given up as a whole, not cut at the field that failed. The assignments do
    // not pass through it, so they are still carried.
    EXPECT_TRUE(m.config_fragment.as_table().empty());
    EXPECT_EQ(m.assignments.at("small_2"), "duck");
    const auto lines = test::trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "WARN manifest: could not capture the config: could not serialize the config fragment: u64 value was "
        "too large");
}

TEST(ManifestValidate, EveryRuleWithItsMessage) {
    // Each case starts from a manifest that is valid by itself and makes one change, so the
    // message can only come from that change. The first case checks the starting point.
    const auto with = [](auto change) {
        Manifest m;
        m.name = "ok";
        change(m);
        return validation(m);
    };
    EXPECT_EQ(with([](Manifest&) {}), "valid");
    EXPECT_EQ(with([](Manifest& m) { m.version = 2; }),
              "unsupported manifest version 2 (this build supports version 1)");
    // The limit of 64 applies to the trimmed name: this string is 67 characters long with its
    // spaces and still passes, while 65 letters without any spaces fail.
    EXPECT_EQ(with([](Manifest& m) { m.name = "  " + std::string(64, 'n') + " "; }), "valid");
    EXPECT_EQ(with([](Manifest& m) { m.name = std::string(65, 'n'); }),
              "illegal manifest name \"" + std::string(65, 'n') + "\"");
    // In UTF-8 each of these characters takes two bytes, so the name is 64 bytes long and sits
    // exactly on the limit.
    EXPECT_EQ(with([](Manifest& m) {
                  m.name.clear();
                  for (int i = 0; i < 32; ++i) m.name += "é";
              }),
              "valid");
    // Nothing is left of this name after trimming, yet the message quotes it with its spaces.
    EXPECT_EQ(with([](Manifest& m) { m.name = "   "; }), "illegal manifest name \"   \"");
    // The leading space would be trimmed away, so the tab inside is the fault. The message prints
    // it as an escape, which keeps the text on one line.
    EXPECT_EQ(with([](Manifest& m) { m.name = " a\tb"; }), "illegal manifest name \" a\\tb\"");
    // An asset is identified by kind and name together. The derived files differ as well, because
    // the kind is part of the path.
    EXPECT_EQ(with([](Manifest& m) {
                  m.add_asset(AssetKind::Sprite, "hero");
                  m.add_asset(AssetKind::Balloon, "hero");
              }),
              "valid");
    // The second line has its own file, so the repeated kind and name alone cause the refusal. The
    // next case is the reverse: different assets, one file.
    EXPECT_EQ(with([](Manifest& m) {
                  m.add_asset(AssetKind::Sprite, "hero");
                  m.assets.push_back({AssetKind::Sprite, "hero", "other/path.json"});
              }),
              "the manifest describes the asset \"hero\" twice");
    EXPECT_EQ(with([](Manifest& m) {
                  m.assets.push_back({AssetKind::Sprite, "a", "x.json"});
                  m.assets.push_back({AssetKind::Grass, "b", "x.json"});
              }),
              "the manifest points two assets at \"x.json\"");
    // This path would resolve to "x.json" inside the archive, but a ".." component is refused
    // wherever it leads.
    EXPECT_EQ(with([](Manifest& m) {
                  m.assets.push_back({AssetKind::Sprite, "a", "assets/../x.json"});
              }),
              "unsafe archive path \"assets/../x.json\" in the manifest");
    EXPECT_EQ(with([](Manifest& m) {
                  m.assets.push_back({AssetKind::Sprite, "a", "/x.json"});
              }),
              "unsafe archive path \"/x.json\" in the manifest");
    // add_asset takes the name as given; the capital letter is only noticed by validate().
    EXPECT_EQ(with([](Manifest& m) { m.add_asset(AssetKind::Sprite, "Hero"); }),
              "illegal asset name \"Hero\" in the manifest");
    // A slot key may differ in case and lack its underscore. The asset "x" is not listed in this
    // manifest, and an assignment to it is still valid.
    EXPECT_EQ(with([](Manifest& m) { m.assignments = {{"BALLOON5", "x"}}; }), "valid");
    EXPECT_EQ(with([](Manifest& m) {
                  m.assignments = {{"balloon_6", "x"}};
              }),
              "unknown parade slot \"balloon_6\" in the manifest");
    EXPECT_EQ(with([](Manifest& m) {
                  m.assignments = {{"wheel_1", "x"}};
              }),
              "unknown parade slot \"wheel_1\" in the manifest");
    EXPECT_EQ(with([](Manifest& m) {
                  m.assignments = {{"big_1", "Hero"}};
              }),
              "illegal asset name \"Hero\" in the manifest");
}

// With several faults the first in list order is reported, and within one asset the
// order of the rules: name, path, described twice, file twice. Earlier assets count
// wherever they stand in the list.
TEST(ManifestValidate, TheFirstFaultIsReported) {
    using K = AssetKind;
    struct Case {
        std::vector<ManifestAsset> assets;
        std::string expected;
    };
    // In the first case the third asset repeats both the kind and name of asset one and the file
    // of asset two, and the name is reported. The third case needs a lookup by kind and name: the
    // match for the last asset is the second, not the first one called "a".
    const std::vector<Case> cases = {
        {{{K::Sprite, "a", "p1"}, {K::Grass, "b", "p2"}, {K::Sprite, "a", "p2"}},
         "the manifest describes the asset \"a\" twice"},
        {{{K::Sprite, "a", "p1"}, {K::Grass, "b", "p1"}, {K::Sprite, "a", "p3"}},
         "the manifest points two assets at \"p1\""},
        {{{K::Sprite, "a", "p1"}, {K::Balloon, "a", "p2"}, {K::Balloon, "a", "p3"}},
         "the manifest describes the asset \"a\" twice"},
        {{{K::Sprite, "a", "p1"}, {K::Balloon, "a", "p1"}}, "the manifest points two assets at \"p1\""},
        {{{K::Sprite, "a", "p1"}, {K::Sprite, "A", "p1"}}, "illegal asset name \"A\" in the manifest"},
        {{{K::Sprite, "a", "p1"}, {K::Sprite, "a", "/p1"}}, "unsafe archive path \"/p1\" in the manifest"},
        {{{K::Sprite, "a", "p1"}, {K::Sprite, "a", "p2"}, {K::Sprite, "B", "p3"}},
         "the manifest describes the asset \"a\" twice"},
    };
    for (const Case& c : cases) {
        Manifest m;
        m.name = "ok";
        m.assets = c.assets;
        EXPECT_EQ(validation(m), c.expected) << c.expected;
    }
    // Far apart in a long list: the file of asset 700 again at 1,998 comes before the name
    // of asset 3 again at 1,999.
    Manifest m;
    m.name = "ok";
    // This fills positions 0 to 1,997, so the two assets added below stand at 1,998 and 1,999.
    for (int i = 0; i < 1998; ++i) m.add_asset(K::Sprite, "doc-" + std::to_string(i));
    m.assets.push_back({K::Grass, "other", "assets/sprite/doc-700.json"});
    m.assets.push_back({K::Sprite, "doc-3", "elsewhere.json"});
    EXPECT_EQ(validation(m), "the manifest points two assets at \"assets/sprite/doc-700.json\"");
    // Taking out the second to last asset leaves the repeated "doc-3" as the only fault.
    m.assets.erase(m.assets.end() - 2);
    EXPECT_EQ(validation(m), "the manifest describes the asset \"doc-3\" twice");
}

// The text must begin with its brace, because a test below cuts off the first character to put
// another key in front. The number 0.5e1 checks that an exponent gives a float, here 5.0.
constexpr std::string_view kSmall =
    R"({"version": 1, "name": "n", "assets": [{"kind": "balloon", "name": "b", "file": "assets/balloon/b.json"}],
        "assignments": {"balloon_1": "b"}, "config_fragment": {"sky": {"enabled": false}, "n": [1, -2, 0.5e1]}})";

TEST(ManifestRead, ObjectAndArrayFormsReadAlike) {
    const Manifest a = parsed(kSmall);
    EXPECT_EQ(a.assets.at(0).kind, AssetKind::Balloon);
    EXPECT_EQ(a.config_fragment.find("n")->as_array().at(2).as_float(), 5.0);
    EXPECT_EQ(a.config_fragment.find("n")->as_array().at(1).as_integer(), -2);
    // The array form goes by position: version, name, assets, assignments, fragment, and each
    // asset is kind, name, file. The fragment has its keys in another order and writes 5.0
    // directly, and neither makes a difference.
    const Manifest b = parsed(
        R"([1, "n", [["balloon", "b", "assets/balloon/b.json"]], {"balloon_1": "b"},
            {"n": [1, -2, 5.0], "sky": {"enabled": false}}])");
    EXPECT_EQ(a, b);
    // An unknown key is skipped together with its nested value, even one holding a null that would
    // be refused inside the fragment.
    const Manifest c = parsed(R"({"comment": [1, {"x": null}], )" + std::string(kSmall.substr(1)));
    EXPECT_EQ(a, c);
    // The document as written reads back equal.
    EXPECT_EQ(parsed(a.to_json().value_or("")), a);
}

TEST(ManifestRead, RefusalsCarryThePosition) {
    // A repeated field is an error, not a case of the last one winning. A negative version has the
    // right type but a value out of range, while 1.5 has the wrong type. The root object counts as
    // a level too, so 129 arrays inside it make 130.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"version": 1, "name": "n", "assets": [], "assignments": {}})",
         "missing field `config_fragment`"},
        {R"({"version": 1, "name": "n", "name": "m", "assets": [], "assignments": {}, "config_fragment": {}})",
         "duplicate field `name`"},
        {R"({"version": 1, "name": "n", "assets": [], "assignments": {}, "config_fragment": null})",
         "invalid type: null"},
        {R"({"version": -1, "name": "n", "assets": [], "assignments": {}, "config_fragment": {}})",
         "invalid value"},
        {R"({"version": 1.5, "name": "n", "assets": [], "assignments": {}, "config_fragment": {}})",
         "invalid type"},
        {R"({"version": 1, "name": "n", "assets": [], "assignments": {}, "config_fragment": {"x": 9223372036854775808}})",
         "u64 value was too large"},
        {R"({"version": 1, "name": "n", "assets": [{"kind": "wheel", "name": "a", "file": "a"}], "assignments": {}, "config_fragment": {}})",
         "unknown variant"},
        {R"([1, "n", [], {}])", "invalid length 4"},
        {R"({"version": 1, "name": "n", "assets": [], "assignments": {}, "config_fragment": {}} x)",
         "trailing characters"},
        {R"({"version": 1, "name": "n", "assets": [], "assignments": {}, "config_fragment": )" +
             std::string(129, '[') + std::string(129, ']') + "}",
         "nesting deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        const std::string e = parse_error(c.text);
        EXPECT_TRUE(e.starts_with("could not parse the manifest: ")) << e;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.text << "\n" << e;
        EXPECT_NE(e.find(" at line 1 column "), std::string::npos) << e;
    }
    // The root object and 127 arrays make exactly 128 levels, the deepest nesting allowed. A
    // refusal would be recorded inside parsed().
    EXPECT_EQ(parsed(R"({"version": 1, "name": "n", "assets": [], "assignments": {}, "config_fragment": )" +
                     std::string(127, '[') + std::string(127, ']') + "}")
                  .version,
              1u);
}

TEST(ManifestConvert, SlotsAndFragment) {
    Manifest m = parsed(kSmall);
    // Two spellings name the same slot. The map is walked in key order, capitals sort before small
    // letters, and the later entry overwrites: "BIG1" sets "first", then "big_1" sets "second".
    m.assignments = {{"BIG1", "first"}, {"big_1", "second"}, {"Small-3", "s"}};
    const auto slots = m.slot_assignments();
    ASSERT_TRUE(slots.has_value());
    EXPECT_EQ(slots->big_1, "second");
    EXPECT_EQ(slots->small_3, "s");
    EXPECT_FALSE(slots->balloon_1.has_value());
    // slot_assignments() checks the slot names itself, so it does not depend on an earlier
    // validate().
    m.assignments = {{"wheel_1", "x"}};
    EXPECT_EQ(m.slot_assignments().error().message(), "unknown parade slot \"wheel_1\" in the manifest");

    // Keys missing from a fragment take their defaults, so an empty one gives the default config.
    // A key that is present with the wrong type is an error that names the key.
    m.config_fragment = toml::Value(toml::ValueTable{});
    EXPECT_EQ(manifest::config_from_fragment(m).value_or(Config{}), Config::defaults());
    m.config_fragment = toml::Value(toml::ValueTable{{"loop_seconds", toml::Value("slow")}});
    EXPECT_EQ(manifest::config_from_fragment(m).error().message(),
              "could not parse the config fragment: invalid type: string \"slow\", expected f32\nin "
              "`loop_seconds`");

    Config c = Config::defaults();
    c.assignments.balloon_5 = "b";
    c.assignments.big_2 = "a";
    EXPECT_EQ(manifest::assignments_of(c),
              (std::map<std::string, std::string>{{"balloon_5", "b"}, {"big_2", "a"}}));
}

TEST(ManifestConvert, SharedBackdropsStayInsideTheBackdropsFolder) {
    // Both slashes count as separators on every platform, because a shared look may come from
    // another system. Dots inside a name are harmless, but a ".." component, a drive letter, a
    // leading slash or a Windows device name is refused, the last even with an extension or in a
    // subfolder.
    const struct {
        const char* image;
        bool kept;
    } cases[] = {
        {"hills.png", true},
        {"set/hills.png", true},
        {"set\\hills.png", true},
        {"a..b.png", true},
        {"../hills.png", false},
        {"set/../../x", false},
        {"set\\..\\x", false},
        {"C:\\x.png", false},
        {"C:/x.png", false},
        {"C:x.png", false},
        {"\\x.png", false},
        {"/etc/x.png", false},
        {"\\\\host\\share\\x", false},
        {"\\\\.\\COM1", false},
        {"\\\\?\\C:\\x", false},
        {"nul", false},
        {"set/con.png", false},
    };
    Config c = Config::defaults();
    for (const auto& k : cases) {
        EXPECT_EQ(manifest::is_shareable_backdrop(k.image), k.kept) << k.image;
        c.backdrop.push_back({k.image, 10, 10});
    }
    // The capture still carries the refused images, as the warnings below show; the filter runs
    // when the fragment is read.
    Manifest m = Manifest::capture(c, "n");
    test::clear_trace();
    auto read = manifest::config_from_fragment(m);
    ASSERT_TRUE(read.has_value());
    std::vector<std::string> kept;
    for (const auto& b : read->backdrop) kept.push_back(b.image);
    EXPECT_EQ(kept, (std::vector<std::string>{"hills.png", "set/hills.png", "set\\hills.png", "a..b.png"}));
    const auto lines = test::trace_lines();
    // Seventeen backdrops went in and four are kept, which leaves one warning for each of the
    // thirteen dropped.
    ASSERT_EQ(lines.size(), 13u);
    // The number in the warning counts from one: "../hills.png" has index 4 in the list and is
    // called backdrop 5.
    EXPECT_EQ(lines[0],
              "WARN share: backdrop 5 of the shared look names \"../hills.png\", which is not a relative "
              "path inside "
              "the backdrops folder: dropped");
}

}  // namespace
}  // namespace zembrio
