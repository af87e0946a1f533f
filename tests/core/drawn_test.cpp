#include "core/drawn.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/track.hpp"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define ZEMBRIO_HAVE_NLOHMANN 1
#endif

namespace zembrio {

// A failing comparison shows the asset's outline, not every cell of its frames.
void PrintTo(const DrawnAsset& a, std::ostream* os) {
    *os << format("{} asset, {} frames", a.kind, a.frames.size());
    for (const Sprite& f : a.frames) *os << format(" {}x{}", f.cols, f.rows);
    if (a.reaction) *os << " + reaction";
}

namespace {

// A frame document in JSON of cols × rows cells of 'x', white.
std::string frame_json(std::uint64_t cols, std::uint64_t rows, std::size_t chars, std::size_t colors) {
    std::string s = format("{{\"cols\":{},\"rows\":{},\"chars\":[", cols, rows);
    for (std::size_t i = 0; i < chars; ++i) s += i == 0 ? "\"x\"" : ",\"x\"";
    s += "],\"colors\":[";
    for (std::size_t i = 0; i < colors; ++i) s += i == 0 ? "[1,2,3]" : ",[1,2,3]";
    return s + "]}";
}

std::string frame_json(std::uint64_t cols, std::uint64_t rows) {
    return frame_json(cols, rows, cols * rows, cols * rows);
}

// The outcome of reading and validating a document: "ok" or the error's text.
std::string validate(std::string_view json) {
    auto doc = DrawnDoc::deserialize(json);
    if (!doc) return "json: " + doc.error().text();
    auto asset = doc->validate();
    return asset ? "ok" : asset.error().message();
}

std::string read_error(std::string_view json) {
    auto doc = DrawnDoc::deserialize(json);
    return doc ? "ok" : doc.error().text();
}

Sprite filled(std::uint64_t cols, std::uint64_t rows, char32_t c, Rgb color) {
    Sprite s = Sprite::blank(cols, rows);
    for (auto& ch : s.chars) ch = c;
    for (auto& co : s.colors) co = color;
    return s;
}

TEST(DrawnDoc, WritesTheGrassTileExactly) {
    Sprite tile = Sprite::blank(2, 1);
    tile.chars[0] = U'w';
    tile.colors[0] = {80, 255, 80};
    const DrawnAsset asset{{tile}, std::nullopt, std::nullopt, AssetKind::Grass};
    const std::string expected =
        "{\n"
        "  \"version\": 1,\n"
        "  \"kind\": \"grass\",\n"
        "  \"size\": null,\n"
        "  \"frames\": [\n"
        "    {\n"
        "      \"cols\": 2,\n"
        "      \"rows\": 1,\n"
        "      \"chars\": [\n"
        "        \"w\",\n"
        "        \" \"\n"
        "      ],\n"
        "      \"colors\": [\n"
        "        [\n"
        "          80,\n"
        "          255,\n"
        "          80\n"
        "        ],\n"
        "        [\n"
        "          255,\n"
        "          255,\n"
        "          255\n"
        "        ]\n"
        "      ]\n"
        "    }\n"
        "  ]\n"
        "}";
    const std::string out = DrawnDoc::from_asset(asset).to_json();
    EXPECT_EQ(out, expected);
    auto back = DrawnDoc::deserialize(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->validate(), asset);
}

TEST(DrawnDoc, ReadsDefaultsAndSkipsUnknownMembers) {
    auto empty = DrawnDoc::deserialize(" {} \n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, DrawnDoc{});
    EXPECT_EQ(empty->validate().error().message(),
              "bad drawn-document dimensions: a sprite document needs a size (big or small)");

    const std::string doc = "{\"note\":{\"deep\":[1,{\"x\":null}]},\"frames\":[" +
                            frame_json(150, 70).insert(1, "\"extra\":[true],") + "],\"size\":\"big\"}";
    auto big = DrawnDoc::deserialize(doc);
    ASSERT_TRUE(big) << big.error().text();
    EXPECT_EQ(big->kind, AssetKind::Sprite);
    EXPECT_EQ(big->size, SizeClass::Big);
    auto asset = big->validate();
    ASSERT_TRUE(asset) << asset.error().message();
    EXPECT_EQ(asset->size, SizeClass::Big);
    EXPECT_EQ(asset->frames.at(0).cols, 150u);
    EXPECT_FALSE(asset->reaction);

    const std::string balloon =
        "{\"kind\":\"balloon\",\"size\":\"small\",\"frames\":[" + frame_json(5, 3) + "]}";
    EXPECT_EQ(DrawnDoc::deserialize(balloon)->validate()->size, std::nullopt);

    auto reaction_null =
        DrawnDoc::deserialize(R"({"reaction": null, "kind": {"grass": null}, "size": {"small": null}})");
    ASSERT_TRUE(reaction_null) << reaction_null.error().text();
    EXPECT_FALSE(reaction_null->reaction);
    EXPECT_EQ(reaction_null->kind, AssetKind::Grass);
    EXPECT_EQ(reaction_null->size, SizeClass::Small);
}

TEST(DrawnDoc, AcceptsRecordsGivenAsArrays) {
    auto doc = DrawnDoc::deserialize("[1, \"grass\", null, [[2, 1, [\"w\", \" \"], [[80,255,80],[1,1,1]]]]]");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->kind, AssetKind::Grass);
    ASSERT_EQ(doc->frames.size(), 1u);
    EXPECT_EQ(doc->frames[0].chars, (std::vector<char32_t>{U'w', U' '}));
    EXPECT_EQ(doc->frames[0].colors[1], (Rgb{1, 1, 1}));
    EXPECT_TRUE(doc->validate());

    auto short_doc = DrawnDoc::deserialize("[2]");
    ASSERT_TRUE(short_doc);
    EXPECT_EQ(short_doc->version, 2u);
    EXPECT_EQ(short_doc->kind, AssetKind::Sprite);
}

TEST(DrawnDoc, ReaderErrors) {
    struct Case {
        std::string json;
        std::string expected;
    };
    const Case cases[] = {
        {"5", "invalid type: integer `5`, expected struct DrawnDoc at line 1 column 1"},
        {"\"doc\"", "invalid type: string \"doc\", expected struct DrawnDoc at line 1 column 5"},
        {"{\"frames\":[7]}", "invalid type: integer `7`, expected struct FrameDoc at line 1 column 12"},
        {"{\"frames\":[[1,1,[\"x\"]]]}",
         "invalid length 3, expected struct FrameDoc with 4 elements at line 1 column 22"},
        {"{\"frames\":[[1,1,[],[],5]]}",
         "invalid length 5, expected struct FrameDoc with 4 elements at line 1 column 24"},
        {"[1,\"sprite\",null,[],null,0]",
         "invalid length 6, expected struct DrawnDoc with at most 5 elements at line 1 column 27"},
        {"{\"frames\":[{\"cols\":1,\"rows\":1,\"chars\":[]}]}", "missing field `colors` at line 1 column 41"},
        {"{\"frames\":[{\"rows\":1}]}", "missing field `cols` at line 1 column 21"},
        {"{\"kind\":\"grass\",\"kind\":\"grass\"}", "duplicate field `kind` at line 1 column 23"},
        {"{\"frames\":[{\"cols\":1,\"cols\":1}]}", "duplicate field `cols` at line 1 column 28"},
        {"{\"kind\":\"Sprite\"}",
         "unknown variant `Sprite`, expected one of `sprite`, `balloon`, `grass`, `decoration` at line 1 "
         "column 16"},
        {"{\"size\":\"Big\"}", "unknown variant `Big`, expected `big` or `small` at line 1 column 13"},
        {"{\"size\":{\"big\":null,\"x\":1}}",
         "invalid length 2, expected a map with a single key at line 1 column 26"},
        {"{\"size\":{\"big\":1}}", "invalid type: integer `1`, expected null at line 1 column 16"},
        {"{\"size\":3}", "invalid type: integer `3`, expected enum SizeClass at line 1 column 9"},
        {"{\"version\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {"{\"version\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {"{\"frames\":{}}", "invalid type: map, expected a sequence at line 1 column 11"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "a byte-order mark is not allowed before the document at line 1 column 1"},
        // Cells: exactly one character, colours of exactly three values 0..255.
        {"[1,\"grass\",null,[[1,1,[\"\"],[[1,2,3]]]]]",
         "invalid value: string \"\", expected a character at line 1 column 25"},
        {"[1,\"grass\",null,[[1,1,[\"ab\"],[[1,2,3]]]]]",
         "invalid value: string \"ab\", expected a character at line 1 column 27"},
        {"[1,\"grass\",null,[[1,1,[\"a\"],[[1,2]]]]]",
         "invalid length 2, expected an array of length 3 at line 1 column 34"},
        {"[1,\"grass\",null,[[1,1,[\"a\"],[[1,2,3,4]]]]]",
         "invalid length 4, expected an array of length 3 at line 1 column 38"},
        {"[1,\"grass\",null,[[1,1,[\"a\"],[[1,2,256]]]]]",
         "invalid value: integer `256`, expected u8 at line 1 column 37"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.expected) << c.json;
}

TEST(DrawnDoc, ValidationOrderAndShapes) {
    const auto doc = [](std::string_view head, const std::string& frames) {
        return format("{{{}, \"frames\": [{}]}}", head, frames);
    };
    struct Case {
        std::string json;
        std::string expected;
    };
    const std::string bad = "bad drawn-document dimensions: ";
    const Case cases[] = {
        // The version is checked before any shape.
        {doc("\"version\": 2, \"kind\": \"balloon\"", frame_json(10, 7)),
         "unsupported drawn-document version 2 (this build supports version 1)"},
        {doc("\"kind\": \"decoration\"", frame_json(75, 35)),
         bad + "a decoration document needs a size (big or small)"},
        {"{\"kind\": \"grass\"}", bad + "the document has no frames"},
        {doc("\"kind\": \"balloon\", \"size\": \"small\"", frame_json(5, 3)), "ok"},
        {doc("\"kind\": \"balloon\"", frame_json(11, 7)), "ok"},
        {doc("\"kind\": \"balloon\"", frame_json(109, 73)), "ok"},
        {doc("\"kind\": \"balloon\"", frame_json(9, 7)),
         bad + "frame 0 is 9x7, but this kind needs an authoring disc frame (2rx+1 by 2ry+1 cells, rx = 1.5 "
               "ry)"},
        {doc("\"kind\": \"balloon\"", frame_json(10, 7)),
         bad + "frame 0 is 10x7, but this kind needs an authoring disc frame (2rx+1 by 2ry+1 cells, rx = 1.5 "
               "ry)"},
        {doc("\"kind\": \"grass\"", frame_json(200, 4)), "ok"},
        {doc("\"kind\": \"grass\"", frame_json(201, 1)),
         bad + "frame 0 is 201x1, but this kind needs a tile of 1..=4 rows and 1..=200 columns"},
        {doc("\"kind\": \"grass\"", frame_json(1, 5)),
         bad + "frame 0 is 1x5, but this kind needs a tile of 1..=4 rows and 1..=200 columns"},
        {doc("\"kind\": \"grass\"", frame_json(0, 1)),
         bad + "frame 0 is 0x1, but this kind needs a tile of 1..=4 rows and 1..=200 columns"},
        {doc("\"size\": \"big\"",
             frame_json(150, 70) + "," + frame_json(150, 70) + "," + frame_json(150, 69)),
         bad + "frame 2 is 150x69, but this kind needs 150x70"},
        {doc("\"size\": \"big\"", frame_json(150, 70, 10499, 10500)),
         bad + "frame 0 has 10499 chars and 10500 colours, but declares 10500 cells"},
        {doc("\"size\": \"small\", \"reaction\": " + frame_json(75, 34), frame_json(75, 35)),
         bad + "the reaction frame is 75x34, but this kind needs 75x35"},
        {doc("\"size\": \"small\", \"reaction\": " + frame_json(75, 35, 1, 1), frame_json(75, 35)),
         bad + "the reaction frame has 1 chars and 1 colours, but declares 2625 cells"},
        // A disc of 2^34+1 rows fits its shape rule, but cols × rows passes 64 bits.
        {doc("\"kind\": \"balloon\"", frame_json(25769803777ull, 17179869185ull, 0, 0)),
         bad + "frame 0 declares an impossible size"},
    };
    for (const auto& c : cases) EXPECT_EQ(validate(c.json), c.expected) << c.json.substr(0, 80);
}

TEST(DrawnDoc, ReactionAndRoundTrip) {
    DrawnAsset asset{{filled(75, 35, U'a', {1, 2, 3}), filled(75, 35, U'"', {200, 0, 9})},
                     filled(75, 35, U'\U0001F986', {0, 0, 0}),
                     SizeClass::Small,
                     AssetKind::Decoration};
    asset.frames[1].chars[5] = U'\\';
    asset.frames[1].chars[6] = U'\n';
    const std::string with = DrawnDoc::from_asset(asset).to_json();
    EXPECT_NE(with.find("\"reaction\": {"), std::string::npos);
    auto back = DrawnDoc::deserialize(with);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->validate(), asset);

    asset.reaction.reset();
    const std::string without = DrawnDoc::from_asset(asset).to_json();
    EXPECT_EQ(without.find("reaction"), std::string::npos);
    EXPECT_EQ(DrawnDoc::deserialize(without)->validate(), asset);
}

TEST(DrawnDoc, BigFourFramesWithReactionStaysBelowTheLimit) {
    DrawnAsset asset{{}, filled(150, 70, U'#', {100, 200, 255}), SizeClass::Big, AssetKind::Sprite};
    for (int i = 0; i < 4; ++i) asset.frames.push_back(filled(150, 70, U'X', {255, 128, 100}));
    const std::string out = DrawnDoc::from_asset(asset).to_json();
    EXPECT_GT(out.size(), 3'900'000u);
    EXPECT_LT(out.size(), drawn::max_document_bytes);
}

TEST(Drawn, NameRule) {
    const std::pair<std::string, bool> cases[] = {
        {"duck-1", true},
        {"a_b-c9", true},
        {std::string(24, 'a'), true},
        {std::string(25, 'a'), false},
        {"", false},
        {"Duck", false},
        {"a b", false},
        {"a.b", false},
        {"a/b", false},
        {"..", false},
        {"caf\xc3\xa9", false},
        // Windows opens these as devices whatever the extension.
        {"con", false},
        {"prn", false},
        {"aux", false},
        {"nul", false},
        {"com1", false},
        {"lpt9", false},
        {"com0", false},
        {"lpt0", false},
        {"com10", true},
        {"lpt", true},
        {"cons", true},
        {"nul-1", true},
    };
    for (const auto& [name, ok] : cases) {
        EXPECT_EQ(drawn::validate_name(name).has_value(), ok) << name;
        EXPECT_EQ(track::validate_name(name).has_value(), ok) << name;
    }
    EXPECT_EQ(drawn::validate_name("A \"b\"\t").error().message(),
              "illegal asset name \"A \\\"b\\\"\\t\" (use a-z, 0-9, '-' or '_', max 24 characters)");
}

TEST(Drawn, ErrorMessagesAndNames) {
    const std::pair<DrawnError, std::string> cases[] = {
        {{DrawnError::Io{"C:\\x\\a.json", "denied"}}, "io error at C:\\x\\a.json: denied"},
        {{DrawnError::Json{"a.json", "trailing characters at line 1 column 3"}},
         "invalid json at a.json: trailing characters at line 1 column 3"},
        {{DrawnError::NotFound{"duck"}}, "no drawn asset named \"duck\""},
        {{DrawnError::TooLarge{"a.json", 4194305}},
         "drawn document at a.json is 4194305 bytes (the limit is 4194304)"},
        {{DrawnError::WrongKind{AssetKind::Sprite, AssetKind::Balloon}},
         "expected a sprite asset but found a balloon one"},
        {{DrawnError::Folder{"could not determine platform config dir"}},
         "could not resolve the drawn-asset folder: could not determine platform config dir"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
    EXPECT_EQ(format("{} {:?} {}", AssetKind::Decoration, AssetKind::Grass, SizeClass::Small),
              "decoration Grass small");
    EXPECT_EQ(parse_asset_kind("balloon"), AssetKind::Balloon);
    EXPECT_EQ(parse_asset_kind("Balloon"), std::nullopt);
}

TEST(Drawn, RuntimeFrameAndRowCrop) {
    const Sprite big = filled(150, 150, U'x', {1, 1, 1});
    const Sprite cut = drawn::runtime_frame(big, AssetKind::Sprite, SizeClass::Big);
    EXPECT_EQ(cut.cols, 150u);
    EXPECT_EQ(cut.rows, 70u);
    EXPECT_EQ(cut.chars.size(), 150u * 70u);
    const Sprite small =
        drawn::runtime_frame(filled(75, 75, U'x', {}), AssetKind::Decoration, SizeClass::Small);
    EXPECT_EQ(small.rows, 35u);
    const Sprite balloon = filled(11, 7, U'o', {9, 9, 9});
    EXPECT_EQ(drawn::runtime_frame(balloon, AssetKind::Balloon, std::nullopt), balloon);

    Sprite s = filled(10, 5, U'z', {4, 5, 6});
    s.chars[10] = U'q';
    EXPECT_EQ(crop_rows(s, 8), s);
    const Sprite two = crop_rows(s, 2);
    EXPECT_EQ(two.rows, 2u);
    EXPECT_EQ(two.chars[10], U'q');
    EXPECT_EQ(two.chars.size(), 20u);
    // Too few cells for the rows asked for: a blank sprite of that size.
    Sprite shortfall = s;
    shortfall.chars.resize(15);
    EXPECT_EQ(crop_rows(shortfall, 2), Sprite::blank(10, 2));
    EXPECT_EQ(crop_rows(s, 0), Sprite::blank(10, 0));
}

#ifdef ZEMBRIO_HAVE_NLOHMANN
TEST(DrawnDoc, WrittenDocumentsMatchNlohmann) {
    DrawnAsset asset{{filled(5, 3, U'\x01', {0, 10, 255}), filled(5, 3, U'\u00e9', {7, 7, 7})},
                     filled(5, 3, U'\x7f', {1, 1, 1}),
                     std::nullopt,
                     AssetKind::Balloon};
    asset.frames[0].chars[1] = U'"';
    asset.frames[0].chars[2] = U'\x1f';
    const std::string out = DrawnDoc::from_asset(asset).to_json();
    EXPECT_EQ(nlohmann::ordered_json::parse(out).dump(2), out);
}
#endif

}  // namespace
}  // namespace zembrio
