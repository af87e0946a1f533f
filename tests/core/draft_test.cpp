#include "core/draft.hpp"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(Draft, ReadsDefaultsAndSkipsUnknownMembers) {
    auto empty = DraftDoc::deserialize("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->version, 1u);
    EXPECT_EQ(empty->kind, AssetKind::Sprite);
    EXPECT_FALSE(empty->size);
    EXPECT_TRUE(empty->frames.empty());
    EXPECT_EQ(empty->canvas, FrameDoc{});
    EXPECT_EQ(empty->frames_wanted, 1u);
    EXPECT_EQ(empty->frame_index, 0u);
    EXPECT_EQ(empty->name, "");

    auto doc = DraftDoc::deserialize(
        R"({"reaction": {"cols": 1}, "name": "duck", "kind": "balloon", "frame_index": 3, "version": 2})");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->name, "duck");
    EXPECT_EQ(doc->kind, AssetKind::Balloon);
    EXPECT_EQ(doc->frame_index, 3u);
    EXPECT_EQ(doc->version, 2u);  // the store refuses it, the reader does not
}

TEST(Draft, ReaderErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "invalid type: sequence, expected struct DraftDoc at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"name\": 1}", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {"{\"canvas\": null}", "invalid type: null, expected struct FrameDoc at line 1 column 15"},
        {"{\"frames_wanted\": 1, \"frames_wanted\": 2}",
         "duplicate field `frames_wanted` at line 1 column 37"},
    };
    for (const auto& [text, error] : cases) {
        auto r = DraftDoc::deserialize(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text(), error);
    }
}

TEST(Draft, WritesMembersInOrderAndReadsBack) {
    DraftDoc doc;
    doc.kind = AssetKind::Grass;
    doc.canvas = FrameDoc{1, 1, {U'w'}, {{1, 2, 3}}};
    doc.frames_wanted = 2;
    doc.name = "lawn";
    EXPECT_EQ(doc.to_json(),
              "{\n"
              "  \"version\": 1,\n"
              "  \"kind\": \"grass\",\n"
              "  \"size\": null,\n"
              "  \"frames\": [],\n"
              "  \"canvas\": {\n"
              "    \"cols\": 1,\n"
              "    \"rows\": 1,\n"
              "    \"chars\": [\n"
              "      \"w\"\n"
              "    ],\n"
              "    \"colors\": [\n"
              "      [\n"
              "        1,\n"
              "        2,\n"
              "        3\n"
              "      ]\n"
              "    ]\n"
              "  },\n"
              "  \"frames_wanted\": 2,\n"
              "  \"frame_index\": 0,\n"
              "  \"name\": \"lawn\"\n"
              "}");
    doc.size = SizeClass::Big;
    doc.frames.push_back(doc.canvas);
    EXPECT_EQ(DraftDoc::deserialize(doc.to_json()), doc);
}

TEST(Draft, FileNames) {
    EXPECT_EQ(draft::file_name(AssetKind::Decoration, "hat"), "decoration-hat.draft.json");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"sprite-x.draft.json", "x"},         {"sprite-Big Duck.draft.json", "Big Duck"},
        {"sprite-.draft.json", std::nullopt}, {"balloon-x.draft.json", std::nullopt},
        {"sprite-x.json", std::nullopt},      {"sprite-x.draft.json.tmp", std::nullopt},
        {"sprite.draft.json", std::nullopt},
    };
    for (const auto& [file, name] : cases)
        EXPECT_EQ(draft::name_from_file(AssetKind::Sprite, file), name) << file;
}

}  // namespace
}  // namespace zembrio
