// The track verbs natively through cli::dispatch over a fake profile.
#include "src/cli/track_verbs.hpp"

#include <gtest/gtest.h>

#include "core/util/path_text.hpp"
#include "src/store/track_store.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::write_file;

class TrackVerbs : public ::testing::Test {
  protected:
    testing::FakeProfile profile;

    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "track");
        return testing::run_verbs(install_track_handlers, std::move(args));
    }
    fs::path tracks() const { return profile.config() / "tracks"; }
};

TEST_F(TrackVerbs, ListAndShow) {
    Outcome o = run({"list"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: no tracks yet\n");
    EXPECT_TRUE(fs::is_directory(tracks()));

    ASSERT_TRUE(track::save(tracks(), "march", {{12, {64, 2, 90}}, {3, {60, 1, 100}}, {140, {255, 255, 0}}}));
    ASSERT_TRUE(track::save(tracks(), "long", {{12345, {7, 3, 5}}}));
    ASSERT_TRUE(track::save(tracks(), "empty", {}));
    o = run({"list"});
    EXPECT_EQ(o.out, "  empty\n  long\n  march\n");

    o = run({"show", "march"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out,
              "  step    3  pitch  60  1 step(s)  velocity 100\n"
              "  step   12  pitch  64  2 step(s)  velocity 90\n"
              "  step  140  pitch 255  255 step(s)  velocity 0\n");
    o = run({"show", "long"});
    EXPECT_EQ(o.out, "  step 12345  pitch   7  3 step(s)  velocity 5\n");
    o = run({"show", "empty"});
    EXPECT_EQ(o.out, "zembrio: the track empty has no notes\n");

    o = run({"show", "Bad"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "zembrio: could not read the track Bad: illegal track name Bad (use a-z, 0-9, '-' or '_', "
              "max 24 characters)\n");
    o = run({"show", "ghost"});
    EXPECT_EQ(o.err, "zembrio: could not read the track ghost: no track named ghost\n");
}

TEST_F(TrackVerbs, UseAndClearEditOnlyTheTrackKey) {
    const std::string mine = "# mine\n[audio]\nvolume = 0.5 # quiet\nmuted = false\n";
    write_file(profile.file(), mine);

    Outcome o = run({"use", "Bad"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: \"Bad\" is not a usable track name\n");
    o = run({"use", "ghost"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: there is no track called ghost\n");
    write_file(tracks() / "broken.json", "{");
    o = run({"use", "broken"});
    EXPECT_EQ(o.err, "zembrio: there is no track called broken\n");
    EXPECT_EQ(read_file(profile.file()), mine);
    EXPECT_FALSE(fs::exists(profile.config() / "config.toml.bak"));

    ASSERT_TRUE(track::save(tracks(), "march", {{0, {60, 1, 100}}}));
    o = run({"use", "march"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: the parade plays march\n");
    EXPECT_EQ(read_file(profile.file()), "# mine\n[audio]\nvolume = 0.5 # quiet\nmuted = false\ntrack = \"march\"\n");
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);

    o = run({"clear"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: the parade plays no track\n");
    EXPECT_EQ(read_file(profile.file()), "# mine\n[audio]\nvolume = 0.5 # quiet\nmuted = false\ntrack = \"\"\n");

    // Without an [audio] table one is appended.
    write_file(profile.file(), "fps_cap = 30\n");
    o = run({"clear"});
    EXPECT_EQ(o.exit, 0);
    const std::string text = read_file(profile.file());
    EXPECT_TRUE(text.starts_with("fps_cap = 30\n")) << text;
    EXPECT_TRUE(text.ends_with("[audio]\ntrack = \"\"\n")) << text;

    // A refused edit leaves the file as it was, and says which form stopped it.
    const std::string odd = "audio = { volume = 0.5 }\n";
    write_file(profile.file(), odd);
    o = run({"use", "march"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: could not point the parade at march: could not write the [audio] table into " +
                         path_text(profile.file()) +
                         ": the [audio] table is written inline (audio = { ... }), a form the editor cannot edit\n");
    EXPECT_EQ(read_file(profile.file()), odd);

    // A file that does not read says why, with the line, as the loader does.
    const std::string broken = "# mine\naudio = 3\n";
    write_file(profile.file(), broken);
    o = run({"use", "march"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: could not point the parade at march: failed to parse " +
                         path_text(profile.file()) +
                         ": TOML parse error at line 2, column 9\n"
                         "  |\n"
                         "2 | audio = 3\n"
                         "  |         ^\n"
                         "invalid type: integer `3`, expected struct AudioConfig\n\n");
    EXPECT_EQ(read_file(profile.file()), broken);
}

TEST(TrackVerbsNoProfile, FolderFailure) {
    const auto previous = host::set_folder_lookup({});
    const Outcome o = testing::run_verbs(install_track_handlers, {"track", "clear"});
    host::set_folder_lookup(previous);
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: cannot locate the tracks folder: could not determine platform config dir\n");
}

}  // namespace
}  // namespace zembrio::cli
