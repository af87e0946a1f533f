// The assignment verbs natively through cli::dispatch over a fake profile.
#include "src/cli/assign_verbs.hpp"

#include <gtest/gtest.h>

#include "core/util/path_text.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"
#include "tests/support/drawn_samples.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::sample_asset;
using testing::WarningCapture;
using testing::write_file;

class AssignVerbs : public ::testing::Test {
  protected:
    WarningCapture warnings;
    testing::FakeProfile profile;

    Outcome run(std::vector<std::string> args) {
        return testing::run_verbs(install_assign_handlers, std::move(args));
    }
    void save(AssetKind kind, const char* name, std::optional<SizeClass> size = std::nullopt) {
        const auto folder = kind == AssetKind::Sprite    ? host::sprites_dir()
                            : kind == AssetKind::Balloon ? host::drawn_balloons_dir()
                            : kind == AssetKind::Grass   ? host::grass_dir()
                                                         : host::decorations_dir();
        ASSERT_TRUE(folder);
        ASSERT_TRUE(drawn::save(*folder, sample_asset(kind, size, U'x'), kind, name));
    }
};

TEST_F(AssignVerbs, AssignWritesOnlyTheAssignmentsTable) {
    // A missing file: the defaults with the one assignment.
    Outcome o = run({"assign", "big1", "mallard"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: big_1 = mallard\n");
    auto text = read_file(profile.file());
    EXPECT_NE(text.find("[assignments]\nbig_1 = \"mallard\"\n"), std::string::npos) << text;

    const std::string mine = "# mine\nfps_cap = 0 # slow\n[assignments]\nsmall_3 = \"old\"\n[sky]\nenabled = true\n";
    write_file(profile.file(), mine);
    o = run({"assign", "Big-1", "  mallard "});  // forgiving slot, trimmed name, no drawn asset needed
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: big_1 = mallard\n");
    EXPECT_EQ(read_file(profile.file()),
              "# mine\nfps_cap = 0 # slow\n[assignments]\nsmall_3 = \"old\"\nbig_1 = \"mallard\"\n"
              "[sky]\nenabled = true\n");
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);
    EXPECT_TRUE(warnings.lines().empty());  // no repair pass

    o = run({"assign", "small_3", "--clear"});
    EXPECT_EQ(o.out, "zembrio: small_3 cleared\n");
    o = run({"assign", "small_3", "ignored", "--clear"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: small_3 cleared\n");
    EXPECT_EQ(read_file(profile.file()),
              "# mine\nfps_cap = 0 # slow\n[assignments]\nbig_1 = \"mallard\"\n[sky]\nenabled = true\n");
}

// Only the slot's own line changes: the table's comments, a comment after a value, unknown
// keys, an assignment of art not drawn yet and the blank line after the table stay byte
// for byte, with a UTF-8 mark and CR LF line endings too.
TEST_F(AssignVerbs, AssignKeepsEverythingItDoesNotSet) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string before;
        std::string after;
    };
    const std::string table =
        "# mine\n[assignments]\n# the leaders\nbig_1 = \"old\"\nbig_2 = \"future-duck\"  # not drawn yet\n"
        "colour = \"red\"\nsmall_7 = \"notyet\"\n\n[sky]\nenabled = true\n";
    const Case cases[] = {
        {"set in place",
         {"assign", "big1", "foo"},
         table,
         "# mine\n[assignments]\n# the leaders\nbig_1 = \"foo\"\nbig_2 = \"future-duck\"  # not drawn yet\n"
         "colour = \"red\"\nsmall_7 = \"notyet\"\n\n[sky]\nenabled = true\n"},
        {"set keeps the comment after the value",
         {"assign", "big2", "drawn-duck"},
         table,
         "# mine\n[assignments]\n# the leaders\nbig_1 = \"old\"\nbig_2 = \"drawn-duck\"  # not drawn yet\n"
         "colour = \"red\"\nsmall_7 = \"notyet\"\n\n[sky]\nenabled = true\n"},
        {"added at the table's end",
         {"assign", "balloon5", "moon"},
         table,
         "# mine\n[assignments]\n# the leaders\nbig_1 = \"old\"\nbig_2 = \"future-duck\"  # not drawn yet\n"
         "colour = \"red\"\nsmall_7 = \"notyet\"\nballoon_5 = \"moon\"\n\n[sky]\nenabled = true\n"},
        {"cleared",
         {"assign", "big1", "--clear"},
         table,
         "# mine\n[assignments]\n# the leaders\nbig_2 = \"future-duck\"  # not drawn yet\n"
         "colour = \"red\"\nsmall_7 = \"notyet\"\n\n[sky]\nenabled = true\n"},
        {"cleared when absent", {"assign", "small9", "--clear"}, table, table},
        {"CR LF and a mark",
         {"assign", "small1", "duckling"},
         "\xEF\xBB\xBF[assignments]\r\n# mine\r\nbig_1 = \"a\"\r\n\r\n",
         "\xEF\xBB\xBF[assignments]\r\n# mine\r\nbig_1 = \"a\"\r\nsmall_1 = \"duckling\"\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(profile.file(), c.before);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.exit, 0) << o.err;
        EXPECT_EQ(read_file(profile.file()), c.after);
    }
}

// A table the line editor cannot edit in place is refused with the form named, and the
// file stays as it was: no rewrite of the whole file.
TEST_F(AssignVerbs, AssignRefusesFormsItCannotEditInPlace) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        std::string form;
    };
    const Case cases[] = {
        {{"assign", "big1", "duck"},
         "# mine\n['assignments']\nsmall_7 = \"notyet\"\n",
         "the [assignments] table's name is written as 'assignments'"},
        {{"assign", "small7", "--clear"},
         "# mine\n['assignments']\nsmall_7 = \"notyet\"\n",
         "the [assignments] table's name is written as 'assignments'"},
        {{"assign", "big1", "duck"},
         "# mine\nassignments = { big_2 = \"x\", note = 1 }\n",
         "the [assignments] table is written inline (assignments = { ... })"},
        {{"assign", "big2", "--clear"},
         "assignments = { big_2 = \"x\" } # mine\n",
         "the [assignments] table is written inline (assignments = { ... })"},
        {{"assign", "big1", "duck"},
         "# mine\nassignments.big_2 = \"x\"\n",
         "the [assignments] table is written as dotted keys (assignments.big_2 = ...)"},
        {{"assign", "big1", "duck"},
         "[assignments]\n'big_1' = \"x\"  # mine\n",
         "the key big_1 of the [assignments] table is written as 'big_1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(profile.file(), c.text);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "zembrio: could not write the [assignments] table into " +
                             path_text(profile.file()) + ": " + c.form + ", a form the editor cannot edit\n");
        EXPECT_EQ(read_file(profile.file()), c.text);
    }
}

TEST_F(AssignVerbs, AssignRefusals) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string use = ": use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5\n";
    const Case cases[] = {
        {{"assign", "BALLOON6", "x"}, "zembrio: slot \"BALLOON6\" is out of range" + use},
        {{"assign", "big0", "x"}, "zembrio: slot \"big0\" is out of range" + use},
        {{"assign", "tiny1", "x"}, "zembrio: unknown slot \"tiny1\"" + use},
        {{"assign", "big1"}, "zembrio: big_1 needs an asset name (or --clear to remove the assignment)\n"},
        {{"assign", "big1", "  "}, "zembrio: big_1 needs an asset name\n"},
        {{"assign", "big1", "Mallard"},
         "zembrio: illegal asset name \"Mallard\" (use a-z, 0-9, '-' or '_', max 24 characters)\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.exit, 1) << c.args[1];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_FALSE(fs::exists(profile.file()));

    write_file(profile.file(), "[assignments\n");
    const Outcome o = run({"assign", "big1", "mallard"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: failed to parse " + path_text(profile.file()) + ": ")) << o.err;
    EXPECT_EQ(read_file(profile.file()), "[assignments\n");
}

TEST_F(AssignVerbs, ListDrawnByKind) {
    Outcome o = run({"list-drawn"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "SPRITES:\n  (none)\nBALLOONS:\n  (none)\nDECORATIONS:\n  (none)\n");

    save(AssetKind::Sprite, "b", SizeClass::Small);
    save(AssetKind::Sprite, "a", SizeClass::Big);
    save(AssetKind::Decoration, "c", SizeClass::Big);
    save(AssetKind::Grass, "meadow");
    o = run({"list-drawn"});
    EXPECT_EQ(o.out, "SPRITES:\n  a\n  b\nBALLOONS:\n  (none)\nDECORATIONS:\n  c\n");
    save(AssetKind::Balloon, "red");
    o = run({"list-drawn"});
    EXPECT_EQ(o.out, "SPRITES:\n  a\n  b\nBALLOONS:\n  red\nDECORATIONS:\n  c\n");
}

TEST_F(AssignVerbs, GrassShowsSetsAndClears) {
    Outcome o = run({"grass"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: no grass tile (the built-in band is in use)\n");
    EXPECT_FALSE(fs::exists(profile.file()));

    save(AssetKind::Grass, "meadow");
    save(AssetKind::Sprite, "duck", SizeClass::Big);
    const std::string mine = "# mine\n[grass] # the ground\n";
    write_file(profile.file(), mine);
    o = run({"grass", "meadow"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "zembrio: grass tile = \"meadow\"\n");
    EXPECT_EQ(read_file(profile.file()), "# mine\n[grass] # the ground\ntile = \"meadow\"\n");
    o = run({"grass"});
    EXPECT_EQ(o.out, "zembrio: grass tile = meadow\n");

    o = run({"grass", "duck"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: no drawn asset named \"duck\"\n");
    o = run({"grass", " "});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: illegal asset name \"\" (use a-z, 0-9, '-' or '_', max 24 characters)\n");
    EXPECT_EQ(read_file(profile.file()), "# mine\n[grass] # the ground\ntile = \"meadow\"\n");

    o = run({"grass", "--clear"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: grass tile cleared\n");
    EXPECT_EQ(read_file(profile.file()), "# mine\n[grass] # the ground\n");

    write_file(profile.file(), "[grass\n");
    o = run({"grass"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: config error: failed to parse ")) << o.err;
    o = run({"grass", "--clear"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.err.starts_with("zembrio: could not write the grass tile: ")) << o.err;
}

TEST(AssignVerbsNoProfile, FolderFailures) {
    const auto previous = host::set_folder_lookup({});
    const std::string none = "could not determine platform config dir\n";
    EXPECT_EQ(testing::run_verbs(install_assign_handlers, {"assign", "big1", "x"}).err,
              "zembrio: cannot locate the config file: " + none);
    EXPECT_EQ(testing::run_verbs(install_assign_handlers, {"grass"}).err,
              "zembrio: cannot locate the config file: " + none);
    const Outcome o = testing::run_verbs(install_assign_handlers, {"list-drawn"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "zembrio: cannot resolve the drawn-asset folders: " + none);
    host::set_folder_lookup(previous);
}

}  // namespace
}  // namespace zembrio::cli
