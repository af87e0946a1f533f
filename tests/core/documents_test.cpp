// The documents as a whole: what the draft, track and stats writers give is JSON that an
// independent library pretty-prints to the same bytes, and every document reader (drawn
// documents validated too) survives mutated copies of what its writer gave (meaningful
// above all in the sanitizer build).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define ZEMBRIO_HAVE_NLOHMANN 1
#endif

#include "core/draft.hpp"
#include "core/drawn.hpp"
#include "core/stats.hpp"
#include "core/track.hpp"

namespace zembrio {
namespace {

struct Subject {
    const char* name;
    std::string document;
    std::function<bool(std::string_view)> read;  // whether the text read
};

std::vector<Subject> subjects() {
    DraftDoc draft;
    draft.kind = AssetKind::Balloon;
    draft.size = SizeClass::Small;
    draft.canvas = FrameDoc{3, 1, {U'o', U' ', U'\U0001F986'}, {{1, 2, 3}, {255, 255, 255}, {0, 0, 0}}};
    draft.frames = {draft.canvas, draft.canvas};
    draft.frames_wanted = 2;
    draft.name = "r\"e\\d\x01\u00e9";
    const NoteMap notes{{0, {48, 1, 100}}, {262, {59, 4, 90}}, {18446744073709551615u, {50, 2, 1}}};
    const Stats stats{"2026-03-03", 10, 7, "2026-03-09", {"FIRST-PARADE", "TEN-PARADES"}};
    Sprite disc = Sprite::blank(11, 7);
    disc.chars[3] = U'o';
    disc.colors[3] = {9, 19, 29};
    const DrawnAsset balloon{{disc}, disc, std::nullopt, AssetKind::Balloon};
    return {
        {"drawn", DrawnDoc::from_asset(balloon).to_json(),
         [](std::string_view t) {
             auto doc = DrawnDoc::deserialize(t);
             if (doc) (void)doc->validate();
             return doc.has_value();
         }},
        {"draft", draft.to_json(), [](std::string_view t) { return DraftDoc::deserialize(t).has_value(); }},
        {"track", track::to_json(notes),
         [](std::string_view t) { return TrackDoc::deserialize(t).has_value(); }},
        {"stats", stats.to_json(), [](std::string_view t) { return Stats::deserialize(t).has_value(); }},
    };
}

TEST(DocumentReaders, SurviveMutatedDocuments) {
    // clang-format off
    static constexpr std::string_view pieces[] = {
        "{", "}", "[", "]", ",", ":", "\"", "null", "-1", "1e9", "18446744073709551616", "\"big\"",
        "{\"grass\":null}", "[[1,2,3]]", "\"kind\":", "\"step\":", "\xff", "\\ud800"};
    // clang-format on
    for (const Subject& subject : subjects()) {
        ASSERT_TRUE(subject.read(subject.document)) << subject.name;
        std::mt19937_64 rng(11);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        int readable = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string doc = subject.document;
            const int mutations = 1 + static_cast<int>(pick(3));
            for (int m = 0; m < mutations && !doc.empty(); ++m) {
                switch (pick(4)) {
                    case 0:
                        doc[pick(doc.size())] = static_cast<char>(rng());
                        break;
                    case 1:
                        doc.insert(pick(doc.size() + 1), pieces[pick(std::size(pieces))]);
                        break;
                    case 2:
                        doc.erase(pick(doc.size()), 1 + pick(8));
                        break;
                    default:
                        doc.resize(pick(doc.size() + 1));
                        break;
                }
            }
            readable += subject.read(doc) ? 1 : 0;
        }
        // Some mutations (inside whitespace or string contents) leave a readable document.
        EXPECT_GT(readable, 0) << subject.name;
    }
}

#ifdef ZEMBRIO_HAVE_NLOHMANN
TEST(DocumentReaders, WrittenDocumentsMatchNlohmann) {
    for (const Subject& subject : subjects()) {
        EXPECT_EQ(nlohmann::ordered_json::parse(subject.document).dump(2), subject.document) << subject.name;
    }
}
#endif

}  // namespace
}  // namespace zembrio
