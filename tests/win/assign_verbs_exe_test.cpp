// The assignment verbs through the real zembrio.exe: one session of assign, grass and
// list-drawn over a library with every kind of drawn art.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/slots.hpp"
#include "src/config/config_files.hpp"

#include "src/store/drawn_store.hpp"
#include "tests/support/drawn_samples.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::Profile;
using testing::read_file;
using testing::sample_asset;

TEST(ExeAssignVerbs, Session) {
    Profile profile;
    const fs::path drawn = profile.config() / "drawn" / "drawn";
    auto r = profile.run({"list-drawn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "SPRITES:\n  (none)\nBALLOONS:\n  (none)\nDECORATIONS:\n  (none)\n");
    EXPECT_EQ(r.err, "");

    const auto save = [&](const char* folder, AssetKind kind, std::optional<SizeClass> size, const char* name) {
        ASSERT_TRUE(drawn::save(drawn / folder, sample_asset(kind, size, U'x'), kind, name));
    };
    save("sprites", AssetKind::Sprite, SizeClass::Big, "mallard");
    save("sprites", AssetKind::Sprite, SizeClass::Small, "duckling");
    save("balloons", AssetKind::Balloon, std::nullopt, "red");
    save("grass", AssetKind::Grass, std::nullopt, "meadow");
    save("decorations", AssetKind::Decoration, SizeClass::Big, "flag");
    r = profile.run({"list-drawn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "SPRITES:\n  duckling\n  mallard\nBALLOONS:\n  red\nDECORATIONS:\n  flag\n");

    const std::string mine = "# my settings\nfps_cap = 0 # kept as written\n[sky] # the sky\nenabled = true\n";
    profile.write(mine);
    r = profile.run({"assign", "big1", "mallard"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: big_1 = mallard\n");
    EXPECT_EQ(r.err, "");  // no repair pass, so no warning about fps_cap
    std::string text = read_file(profile.file());
    EXPECT_TRUE(text.starts_with(mine)) << text;
    EXPECT_TRUE(text.ends_with("[assignments]\nbig_1 = \"mallard\"\n")) << text;
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);

    r = profile.run({"assign", "small_3", "--clear"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: small_3 cleared\n");
    r = profile.run({"assign", "BALLOON6", "red"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "zembrio: slot \"BALLOON6\" is out of range: use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5\n");
    r = profile.run({"assign", "big1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: big_1 needs an asset name (or --clear to remove the assignment)\n");

    r = profile.run({"grass"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: no grass tile (the built-in band is in use)\n");
    r = profile.run({"grass", "meadow"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: grass tile = \"meadow\"\n");
    r = profile.run({"grass"});
    EXPECT_EQ(r.out, "zembrio: grass tile = meadow\n");
    r = profile.run({"grass", "mallard"});  // a sprite, not a grass tile
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: no drawn asset named \"mallard\"\n");
    r = profile.run({"grass", "--clear"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: grass tile cleared\n");

    text = read_file(profile.file());
    EXPECT_TRUE(text.starts_with(mine)) << text;
    EXPECT_EQ(text.find("tile"), std::string::npos) << text;
    EXPECT_NE(text.find("[assignments]\nbig_1 = \"mallard\"\n"), std::string::npos) << text;
}

// Each assign changes its slot's line alone: a comment line in the table, the comment after
// a value, an unknown key and the blank line after the table stay. A header written in
// single quotes cannot be edited line by line: refused with the reason, the file as it was.
TEST(ExeAssignVerbs, OnlyTheSlotsLineChanges) {
    Profile profile;
    profile.write(
        "# mine\n[assignments]\n# the leaders\nbig_1 = \"old\"\nbig_2 = \"future-duck\"  # not drawn yet\n"
        "colour = \"red\"\n\n[sky]\nenabled = true\n");
    auto r = profile.run({"assign", "small1", "foo"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: small_1 = foo\n");
    r = profile.run({"assign", "big1", "--clear"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = profile.run({"assign", "big2", "drawn-duck"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(profile.file()),
              "# mine\n[assignments]\n# the leaders\nbig_2 = \"drawn-duck\"  # not drawn yet\n"
              "colour = \"red\"\nsmall_1 = \"foo\"\n\n[sky]\nenabled = true\n");

    const std::string quoted = "# mine\n['assignments']\nsmall_7 = \"notyet\"\n\n# the sky\n[sky]\n";
    profile.write(quoted);
    r = profile.run({"assign", "small1", "foo"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zembrio: could not write the [assignments] table into " + store::path_text(profile.file()) +
                  ": the [assignments] table's name is written as 'assignments', a form the editor cannot "
                  "edit\n");
    EXPECT_EQ(read_file(profile.file()), quoted);
}

// Eight assign verbs on eight slots started at once, while another reader reads the file
// in a loop: every one exits 0 and every assignment is in the file.
TEST(ExeAssignVerbs, EightAtOnceAllLand) {
    Profile profile;
    const std::string mine = "# my settings\nfps_cap = 30\n";
    profile.write(mine);
    const std::vector<std::pair<std::string, std::string>> slots = {
        {"big1", "big_1"},     {"big2", "big_2"},     {"small1", "small_1"},     {"small2", "small_2"},
        {"small3", "small_3"}, {"small4", "small_4"}, {"balloon1", "balloon_1"}, {"balloon4", "balloon_4"}};
    std::vector<testing::ChildResult> results(slots.size());
    // A gate, not a latch: this standard library's atomic waits can miss a wake-up under wine.
    std::promise<void> go;
    const std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> done = false;
    std::atomic<int> failed_reads = 0;
    std::string read_error;  // the first failure
    std::thread reader([&] {
        while (!done) {
            auto read = config_edit::load_file(profile.file());
            if (!read && failed_reads++ == 0) read_error = read.error().text();
        }
    });
    std::vector<std::thread> verbs;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        verbs.emplace_back([&, i] {
            gate.wait();
            results[i] = profile.run({"assign", slots[i].first, "name-" + slots[i].second});
        });
    }
    go.set_value();
    for (auto& t : verbs) t.join();
    done = true;
    reader.join();
    AssignmentsConfig wanted;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(results[i].exit_code, 0) << slots[i].first << ": " << results[i].err;
        EXPECT_EQ(results[i].out, "zembrio: " + slots[i].second + " = name-" + slots[i].second + "\n");
        EXPECT_EQ(results[i].err, "");
        wanted.set_slot(*Slot::parse(slots[i].first), "name-" + slots[i].second);
    }
    EXPECT_EQ(failed_reads, 0) << read_error;
    const auto config = config_edit::load_file(profile.file());
    ASSERT_TRUE(config) << config.error().text();
    const auto got = config->assignments.entries();
    const auto want = wanted.entries();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].name, want[i].name) << got[i].key;
    EXPECT_TRUE(read_file(profile.file()).starts_with(mine));
}

}  // namespace
}  // namespace zembrio
