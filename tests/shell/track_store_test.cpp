#include "src/store/track_store.hpp"

#include <gtest/gtest.h>

#include "store_test_support.hpp"

namespace zembrio {
namespace {

using testing::entries;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::string note(int step, int pitch) {
    return format("{{\"step\":{},\"pitch\":{},\"duration_steps\":1,\"velocity\":100}}", step, pitch);
}

TEST(TrackStore, SavesBacksUpReloadsWrapsAndSequences) {
    TempDir dir;
    const fs::path tracks = dir / "tracks";
    const NoteMap first{{3, {48, 1, 100}}, {266, {50, 2, 100}}, {0, {52, 1, 100}}};
    ASSERT_TRUE(track::save(tracks, "tune", first));
    EXPECT_EQ(entries(tracks), std::vector<std::string>{"tune.json"});
    const std::string first_bytes = read_file(tracks / "tune.json");
    EXPECT_EQ(first_bytes, track::to_json(first));

    const NoteMap second{{12, {59, 3, 90}}};
    ASSERT_TRUE(track::save(tracks, "tune", second));
    EXPECT_EQ(read_file(tracks / "tune.json.bak"), first_bytes);
    EXPECT_EQ(track::load(tracks, "tune"), second);
    ASSERT_TRUE(track::save(tracks, "tune", first));
    auto loaded = track::load(tracks, "tune");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, first);

    // Folded onto the default strip of 263 steps, step 266 takes slot 3 from step 3.
    NoteSequencer seq;
    seq.strip = 263;
    seq.notes = track::wrap_notes(*loaded, seq.strip);
    EXPECT_EQ(seq.notes, (NoteMap{{0, {52, 1, 100}}, {3, {50, 2, 100}}}));
    EXPECT_EQ(track::due_notes(seq, 0), (std::vector<Note>{{52, 1, 100}}));
    EXPECT_EQ(track::due_notes(seq, 2), std::vector<Note>{});
    EXPECT_EQ(track::due_notes(seq, 5), (std::vector<Note>{{50, 2, 100}}));
    EXPECT_EQ(track::due_notes(seq, 263), (std::vector<Note>{{52, 1, 100}}));

    ASSERT_TRUE(track::save(tracks, "quiet", {}));
    EXPECT_EQ(read_file(tracks / "quiet.json"), "{\n  \"version\": 1,\n  \"notes\": []\n}");
    EXPECT_EQ(track::load(tracks, "quiet"), NoteMap{});
}

TEST(TrackStore, LoadErrors) {
    TempDir dir;
    const auto error_of = [&](std::string_view name) {
        return track::load(dir.path(), name).error().message();
    };
    const auto path_of = [&](const char* name) { return store::path_text(dir / format("{}.json", name)); };
    EXPECT_EQ(error_of("gone"), "no track named gone");
    EXPECT_EQ(error_of("Gone"), "illegal track name Gone (use a-z, 0-9, '-' or '_', max 24 characters)");
    EXPECT_EQ(
        error_of(std::string(25, 'a')),
        format("illegal track name {} (use a-z, 0-9, '-' or '_', max 24 characters)", std::string(25, 'a')));
    write_file(dir / "v2.json", "{\"version\": 2, \"notes\": []}");
    EXPECT_EQ(error_of("v2"), "unsupported track version 2 (this build supports version 1)");
    write_file(dir / "nonotes.json", "{\"version\": 1}");
    EXPECT_EQ(error_of("nonotes"),
              format("invalid json at {}: missing field `notes` at line 1 column 14", path_of("nonotes")));
    write_file(dir / "twice.json", "{\"version\": 1, \"notes\": [" + note(5, 48) + "," + note(5, 55) + "]}");
    EXPECT_EQ(track::load(dir.path(), "twice"), (NoteMap{{5, {55, 1, 100}}}));
    write_file(dir / "bytes.json", "{\"version\": 1, \"notes\": [], \"x\": \"\xfe\"}");
    EXPECT_EQ(error_of("bytes"),
              format("io error at {}: stream did not contain valid UTF-8", path_of("bytes")));
    write_file(dir / "huge.json", "{\"version\": 1, \"notes\": []}" + std::string(4194304, '\n'));
    EXPECT_EQ(error_of("huge"),
              format("track file at {} is 4194331 bytes (the limit is 4194304)", path_of("huge")));
}

TEST(TrackStore, ListsRegularJsonFiles) {
    TempDir dir;
    for (const char* f :
         {"b.json", "a.b.json", "a.json", "t.json.bak", "t.json.77.tmp", ".json", "C.json", "x.JSON"}) {
        write_file(dir / f, "{}");
    }
    fs::create_directories(dir / "folder.json");
    EXPECT_EQ(track::list(dir.path()), (std::vector<std::string>{"C", "a", "a.b", "b"}));
    EXPECT_TRUE(track::list(dir / "missing").empty());
    EXPECT_TRUE(track::load(dir.path(), "a.b").error().is<TrackError::IllegalName>());
    EXPECT_EQ(track::path(dir.path(), "tune"), dir / "tune.json");
}

TEST(TrackStore, FailedSaveLeavesTheTrack) {
    TempDir dir;
    ASSERT_TRUE(track::save(dir.path(), "tune", {{1, {48, 1, 100}}}));
    const std::string before = read_file(dir / "tune.json");
    // A folder with the temporary file's name: the write fails before anything changes.
    fs::create_directories(dir / format("tune.json.{}.tmp", store::process_id()) / "x");
    auto r = track::save(dir.path(), "tune", {{2, {50, 1, 100}}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(
        format("io error at {}: ", store::path_text(dir / format("tune.json.{}.tmp", store::process_id())))));
    EXPECT_EQ(read_file(dir / "tune.json"), before);
    EXPECT_FALSE(fs::exists(dir / "tune.json.bak"));
    EXPECT_TRUE(track::save(dir.path(), "Tune", {}).error().is<TrackError::IllegalName>());
}

}  // namespace
}  // namespace zembrio
