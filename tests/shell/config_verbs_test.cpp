// The config verbs natively through cli::dispatch over a fake profile; the backup names
// against dates computed by hand.
#include "src/cli/config_verbs.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/config_schema.hpp"
#include "core/util/path_text.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::Outcome;
using testing::read_file;
using testing::WarningCapture;
using testing::write_file;

// The exact text that both show and reset --yes are compared with; show prints its repair lines
// after it, so its length also marks where they begin.
const std::string kDefaults = *config_to_toml(Config::defaults());

// Each test gets a new fixture object, so the profile starts without a config.toml and warning
// counts start at zero. A count covers every run made earlier in the same test.
class ConfigVerbs : public ::testing::Test {
  protected:
    WarningCapture warnings;
    testing::FakeProfile profile;

    // Runs one config verb in-process: the callers leave out the leading "config" word, which is
    // put in front here. The path callback turns its argument into a path unchanged. Exit code,
    // standard output and standard error come back in the Outcome.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "config");
        return testing::run_verbs(
            [](Handlers& h) { install_config_handlers(h, [](const OsString& s) { return fs::path(s); }); },
            std::move(args));
    }
};

// Covers a missing file, a repairable one and one that does not parse. Repairs live only in the
// printed result, so the file must read back byte for byte, comment included.
TEST_F(ConfigVerbs, ShowPrintsTheEffectiveConfigAndWritesNothing) {
    Outcome o = run({"show"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, kDefaults);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(fs::exists(profile.file()));
    EXPECT_TRUE(fs::is_directory(profile.config()));

    const std::string mine = "# mine\nfps_cap = 0\n[balloons]\nmax = 9\n[assignments]\nbig_1 = \"ghost\"\n";
    write_file(profile.file(), mine);
    o = run({"show"});
    EXPECT_EQ(o.exit, 0);
    Config expected = Config::defaults();  // fps_cap and max repaired, the ghost dropped
    ASSERT_TRUE(o.out.starts_with(*config_to_toml(expected))) << o.out;
    // The effective config equals the defaults here, so cutting kDefaults.size() characters leaves
    // just the repair lines. The comparison is exact: the dropped ghost is a warning and is not
    // listed as a repair.
    EXPECT_EQ(o.out.substr(kDefaults.size()), "zembrio: repaired fps_cap = 30\nzembrio: repaired balloons.max = 5\n");
    EXPECT_TRUE(warnings.saw("config fps_cap 0 invalid, using 30"));
    EXPECT_TRUE(warnings.saw("config balloons.max 9 outside 1..=5, using 5"));
    EXPECT_EQ(warnings.lines().size(), 3u);  // the ghost's warning too
    EXPECT_EQ(read_file(profile.file()), mine);

    // An unclosed array is a syntax error rather than a value to repair, so show prints no config
    // at all and exits with 1. Only the start of the message is compared, because the position and
    // the parser's wording follow it.
    write_file(profile.file(), "fps_cap = [\n");
    o = run({"show"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("zembrio: config error: failed to parse " + path_text(profile.file()) +
                                  ": TOML parse error at line "))
        << o.err;
}

// A missing file and a repairable file both count as valid and exit with 0; only a file that does
// not parse exits with 1.
TEST_F(ConfigVerbs, ValidateReportsWithoutWriting) {
    Outcome o = run({"validate"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: no config file yet \xE2\x80\x94 the defaults are in use\n");
    EXPECT_FALSE(fs::exists(profile.file()));

    write_file(profile.file(), kDefaults);
    o = run({"validate"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: config ok (0 repairs)\n");
    EXPECT_EQ(o.err, "");

    const std::string repairable = "fps_cap = 0\n[assignments]\nbig_1 = \"ghost\"\n";
    write_file(profile.file(), repairable);
    o = run({"validate"});
    EXPECT_EQ(o.exit, 0);
    // One repair but two warnings: fps_cap goes from 0 to 30 and is counted, while the unknown
    // big_1 entry is dropped with a warning and left out of the count.
    EXPECT_EQ(o.out, "zembrio: repaired fps_cap = 30\nzembrio: config ok (1 repairs)\n");
    EXPECT_EQ(warnings.lines().size(), 2u);
    EXPECT_EQ(read_file(profile.file()), repairable);

    write_file(profile.file(), "[sky\n");
    o = run({"validate"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    const std::string head = "zembrio: invalid: failed to parse " + path_text(profile.file()) + ": ";
    EXPECT_TRUE(o.err.starts_with(head)) << o.err;
    // The parser's own text stands between the head and this closing line, so the two ends are
    // checked separately.
    EXPECT_TRUE(o.err.ends_with("\nzembrio: the parade keeps the last good values\n")) << o.err;
}

TEST_F(ConfigVerbs, ResetNeedsYesAndKeepsTheOldFile) {
    const std::string mine = "# mine\nfps_cap = 12\n";
    write_file(profile.file(), mine);
    Outcome o = run({"reset"});
    // Exit code 2 marks the missing confirmation, apart from the 1 that a failed reset gives. The
    // refusal comes before the backup step, so no config.toml.bak may appear either.
    EXPECT_EQ(o.exit, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "zembrio: config reset would overwrite every value you changed\n"
              "zembrio: (the colours, the hotkeys, the assignments, the personalities)\n"
              "zembrio: the current file would be kept as config.toml.bak.\n"
              "zembrio: run `zembrio config reset --yes` to go ahead.\n");
    EXPECT_EQ(read_file(profile.file()), mine);
    EXPECT_FALSE(fs::exists(profile.config() / "config.toml.bak"));

    o = run({"reset", "--yes"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: config reset to the defaults (" + path_text(profile.file()) +
                         ")\nzembrio: the previous file is kept as config.toml.bak\n");
    EXPECT_EQ(read_file(profile.file()), kDefaults);
    // The backup holds the old text itself, not a config written out again: the "# mine" comment
    // would be lost that way.
    EXPECT_EQ(read_file(profile.config() / "config.toml.bak"), mine);

    // Without a previous file there is no backup, and none is claimed.
    fs::remove(profile.file());
    // The backup of the previous reset has to go too, or the folder listing below could not show
    // that this reset made none.
    fs::remove(profile.config() / "config.toml.bak");
    o = run({"reset", "--yes"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "zembrio: config reset to the defaults (" + path_text(profile.file()) + ")\n");
    EXPECT_EQ(names_in(profile.config()), std::vector<std::string>{"config.toml"});
}

// The reset replaces every value, so without its backup the old file would be gone: a
// backup that cannot be made refuses the reset and leaves the file as it was.
TEST_F(ConfigVerbs, ResetWhoseBackupFailsKeepsTheFile) {
    const std::string mine = "# mine\nfps_cap = 12\n";
    write_file(profile.file(), mine);
    const fs::path bak = profile.config() / "config.toml.bak";
    // The child keeps the folder from being empty, so a plain fs::remove of it would fail as well.
    // The last check of the test confirms that the reset did not clear the folder away to make
    // room.
    fs::create_directories(bak / "inside");  // a folder cannot take the copy
    const Outcome o = run({"reset", "--yes"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    const std::string head = "zembrio: could not write the config: io error at " + path_text(bak) +
                             ": could not write the backup: ";
    EXPECT_TRUE(o.err.starts_with(head)) << o.err;
    // The first newline is also the last character, so the failure is reported on a single line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(read_file(profile.file()), mine);
    // The exact listing also shows that the refused reset left no temporary file behind.
    EXPECT_EQ(names_in(profile.config()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));
    EXPECT_TRUE(fs::is_directory(bak / "inside"));
}

#ifndef _WIN32
// Only a missing file may be reset without a backup: one that is there but cannot be looked
// at (a link that leads to itself) refuses the reset with the reason, and nothing is written.
TEST_F(ConfigVerbs, ResetOfAFileThatCannotBeLookedAtIsRefused) {
    fs::create_directories(profile.config());
    // The relative target is resolved from the link's own folder, so the link points at itself.
    // Following it fails with too many link levels, which is a different answer from "not there".
    fs::create_symlink("config.toml", profile.file());
    const Outcome o = run({"reset", "--yes"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "zembrio: could not write the config: io error at " + path_text(profile.file()) + ": " +
                         std::make_error_code(std::errc::too_many_symbolic_link_levels).message() + "\n");
    // is_symlink looks at the link without following it, so it still works on this loop; a reset
    // that had replaced the link with a regular file would fail here.
    EXPECT_TRUE(fs::is_symlink(profile.file()));
    EXPECT_EQ(names_in(profile.config()), std::vector<std::string>{"config.toml"});
}
#endif

// Whole seconds since 1970, the unit that backup_name takes.
std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(ConfigVerbs, BackupNeverReplacesAnEarlierOne) {
    Outcome o = run({"backup"});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "zembrio: there is no config file to back up\n");

    // Earlier backups of this minute and the next (the clock may turn meanwhile).
    const std::int64_t now = unix_now();
    // Backup names are only exact to the minute. Occupying this minute and the next makes the verb
    // hit a taken name even if the minute changes before it reads the clock.
    const std::vector<std::string> taken{backup_name(now), backup_name(now + 60)};
    for (const auto& name : taken) write_file(profile.config() / name, "earlier\n");
    const std::string mine = "# mine\nfps_cap = 12\n";
    write_file(profile.file(), mine);

    o = run({"backup"});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The message names the occupied file, which tells which of the two minutes the verb saw.
    const std::string made = o.out.find(taken[0] + " is taken") != std::string::npos ? taken[0] : taken[1];
    // Dropping the last five characters removes ".toml": config-20261020-1912.toml becomes
    // config-20261020-1912-2.toml.
    const std::string second = made.substr(0, made.size() - 5) + "-2.toml";
    EXPECT_EQ(o.out, "zembrio: config backed up to " + path_text(profile.config() / second) + " (" + made +
                         " is taken)\n");
    EXPECT_EQ(read_file(profile.config() / second), mine);
    for (const auto& name : taken) EXPECT_EQ(read_file(profile.config() / name), "earlier\n");

    // A third takes -3.
    o = run({"backup"});
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::string third = made.substr(0, made.size() - 5) + "-3.toml";
    // The number restarts with a new minute. If the clock moved from the first taken minute to the
    // second, this backup is called -2 under the later time, so the test is skipped rather than
    // failed.
    if (o.out.find(third) == std::string::npos) GTEST_SKIP() << "the minute turned: " << o.out;
    EXPECT_EQ(read_file(profile.config() / third), mine);
    EXPECT_EQ(read_file(profile.config() / second), mine);
}

TEST(BackupName, DateAndTimeDigits) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t n;
        const char* name;
    };
    // Seconds are cut off, not rounded: 19:12:59 stays 1912. The number is added only from 2 on
    // and without leading zeros. A negative time is raised to 0, where plain arithmetic would give
    // 23:59 on the last day of 1969. The last time lies beyond the signed 32-bit range, so the
    // seconds must stay 64 bits wide.
    const Case cases[] = {
        {1792523579, 1, "config-20261020-1912.toml"},  // 2026-10-20 19:12:59 UTC
        {1792523579, 2, "config-20261020-1912-2.toml"},
        {1792523579, 999, "config-20261020-1912-999.toml"},
        {0, 1, "config-19700101-0000.toml"},
        {-5, 1, "config-19700101-0000.toml"},           // before 1970 counts as 1970
        {951782400 + 3600 * 9 + 60 * 5, 1, "config-20000229-0905.toml"},  // a leap day
        {4102444799, 1, "config-20991231-2359.toml"},
    };
    for (const Case& c : cases) EXPECT_EQ(backup_name(c.seconds, c.n), c.name) << c.seconds;
}

// This reader skips the repair step: fps_cap 0 stays 0, where show would report 30. A missing file
// is no error and gives the defaults, but a file that does not parse gives an error text.
TEST(ConfigDocument, AsWrittenWithoutRepair) {
    testing::TempDir dir;
    EXPECT_EQ(*open_config_document(dir / "none.toml"), Config::defaults());
    write_file(dir / "c.toml", "fps_cap = 0\n");
    EXPECT_EQ(open_config_document(dir / "c.toml")->fps_cap, 0u);
    write_file(dir / "bad.toml", "fps_cap =\n");
    EXPECT_TRUE(open_config_document(dir / "bad.toml").error().starts_with("failed to parse "));
}

}  // namespace
}  // namespace zembrio::cli
