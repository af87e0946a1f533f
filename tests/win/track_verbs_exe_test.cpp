// The track verbs through the real zembrio.exe: one session of list, show, use and clear; the
// user's [audio] comment survives and the previous file is kept as config.toml.bak.
#include <gtest/gtest.h>

#include "src/store/track_store.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

using testing::Profile;
using testing::read_file;

TEST(ExeTrackVerbs, Session) {
    Profile profile;
    auto r = profile.run({"track", "list"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: no tracks yet\n");
    EXPECT_EQ(r.err, "");
    const auto tracks = profile.config() / "tracks";
    EXPECT_TRUE(std::filesystem::is_directory(tracks));

    ASSERT_TRUE(track::save(tracks, "march", {{140, {72, 4, 64}}, {12, {64, 2, 90}}, {3, {60, 1, 100}}}));
    ASSERT_TRUE(track::save(tracks, "hush", {}));
    r = profile.run({"track", "list"});
    EXPECT_EQ(r.out, "  hush\n  march\n");
    r = profile.run({"track", "show", "march"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "  step    3  pitch  60  1 step(s)  velocity 100\n"
              "  step   12  pitch  64  2 step(s)  velocity 90\n"
              "  step  140  pitch  72  4 step(s)  velocity 64\n");
    r = profile.run({"track", "show", "hush"});
    EXPECT_EQ(r.out, "zembrio: the track hush has no notes\n");
    r = profile.run({"track", "show", "Bad"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "zembrio: could not read the track Bad: illegal track name Bad (use a-z, 0-9, '-' or '_', max 24 "
              "characters)\n");

    const std::string mine = "# mine\n[audio]\nvolume = 0.5 # not too loud\nmuted = false\n";
    profile.write(mine);
    r = profile.run({"track", "use", "Bad"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: \"Bad\" is not a usable track name\n");
    r = profile.run({"track", "use", "ghost"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: there is no track called ghost\n");
    EXPECT_EQ(read_file(profile.file()), mine);

    r = profile.run({"track", "use", "march"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: the parade plays march\n");
    EXPECT_EQ(read_file(profile.file()), mine + "track = \"march\"\n");
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);

    r = profile.run({"track", "clear"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: the parade plays no track\n");
    EXPECT_EQ(read_file(profile.file()), mine + "track = \"\"\n");
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine + "track = \"march\"\n");
}

}  // namespace
}  // namespace zembrio
