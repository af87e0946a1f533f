#include "core/config_repair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

Config read(const std::string& text) {
    auto c = Config::from_toml_text(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message);
    return c ? *c : Config::defaults();
}

std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& line : test::trace_lines())
        if (line.starts_with("WARN ")) out.push_back(line.substr(5));
    return out;
}

struct RepairCase {
    const char* name;
    std::string toml;
    std::vector<std::string> warns;
    std::vector<ConfigRepair> records;
};

// Expected literals: the repaired 32-bit value widened to 64 bits, printed shortest
// (python3: repr(numpy.float64(numpy.float32(9.8))) -> 9.800000190734863).
TEST(Repair, RuleTableWarnsAndRecordsExactly) {
    const std::vector<RepairCase> cases = {
        {"loop too small",
         "loop_seconds = 0.1",
         {"config loop_seconds 0.1 invalid, using 20"},
         {{"loop_seconds", "20.0", ""}}},
        {"loop too large",
         "loop_seconds = 900.0",
         {"config loop_seconds 900 above 600, using 600"},
         {{"loop_seconds", "600.0", ""}}},
        {"cell size zero",
         "cell_size = [0, 0]",
         {"config cell_size[0] is 0, using 12", "config cell_size[1] is 0, using 24"},
         {{"cell_size", "[12, 24]", ""}}},
        {"max_cols low",
         "max_cols = 100",
         {"config max_cols 100 below 960, using 4096"},
         {{"max_cols", "4096", ""}}},
        {"max_cols high",
         "max_cols = 9000",
         {"config max_cols 9000 above 8192, using 8192"},
         {{"max_cols", "8192", ""}}},
        {"fps zero", "fps_cap = 0", {"config fps_cap 0 invalid, using 30"}, {{"fps_cap", "30", ""}}},
        {"fps high", "fps_cap = 241", {"config fps_cap 241 invalid, using 30"}, {{"fps_cap", "30", ""}}},
        {"fps edge", "fps_cap = 240", {}, {}},
        {"balloons max",
         "[balloons]\nmax = 6",
         {"config balloons.max 6 outside 1..=5, using 5"},
         {{"max", "5", "balloons"}}},
        {"radius zero",
         "[balloons]\nballoon_radius_rows = 0",
         {"config balloon_radius_rows is 0, using 36"},
         {{"balloon_radius_rows", "36", "balloons"}}},
        {"radius high",
         "[balloons]\nballoon_radius_rows = 200",
         {"config balloon_radius_rows 200 above 128, using 128"},
         {{"balloon_radius_rows", "128", "balloons"}}},
        {"rope chain",
         "[balloons]\nrope_min_small = 0\nrope_min_big = 10\nrope_max = 20",
         {"config rope_min_small is 0, using 55", "config rope_min_big 10 below rope_min_small 55, using 55",
          "config rope_max 20 below rope_min_big 55, using 55"},
         {{"rope_min_small", "55", "balloons"},
          {"rope_min_big", "55", "balloons"},
          {"rope_max", "55", "balloons"}}},
        {"pendulum g zero",
         "[balloons]\npendulum_g = 0.0",
         {"config pendulum_g 0 invalid, using 9.8"},
         {{"pendulum_g", "9.800000190734863", "balloons"}}},
        {"pendulum damp zeros valid", "[balloons]\npendulum_damp = -0.0", {}, {}},
        {"pendulum damp negative",
         "[balloons]\npendulum_damp = -1.0",
         {"config pendulum_damp -1 invalid, using 0.35"},
         {{"pendulum_damp", "0.3499999940395355", "balloons"}}},
        {"pendulum drive nan",
         "[balloons]\npendulum_drive = nan",
         {"config pendulum_drive NaN invalid, using 0.9"},
         {{"pendulum_drive", "0.8999999761581421", "balloons"}}},
        {"pendulum drive high",
         "[balloons]\npendulum_drive = 5.0",
         {"config pendulum_drive 5 above 4, using 4"},
         {{"pendulum_drive", "4.0", "balloons"}}},
        {"pendulum period inf",
         "[balloons]\npendulum_period = inf",
         {"config pendulum_period inf invalid, using 1.6"},
         {{"pendulum_period", "1.600000023841858", "balloons"}}},
        {"message text",
         "[message]\ntext = \"hello, world!\"",
         {"config message: unsupported character ',' dropped (the block font carries A-Z 0-9 . : _ - / \\)",
          "config message: unsupported character '!' dropped (the block font carries A-Z 0-9 . : _ - / \\)"},
         {{"text", "\"HELLO WORLD\"", "message"}}},
        {"message upper only", "[message]\ntext = \"hi\"", {}, {{"text", "\"HI\"", "message"}}},
        {"fade negative",
         "[message]\nfade_seconds = -1.0",
         {"config message.fade_seconds -1 invalid, using 8"},
         {{"fade_seconds", "8.0", "message"}}},
        {"exit hint marks",
         "exit_hint = \"!!\"",
         {"config exit_hint: unsupported character '!' dropped (the block font carries A-Z 0-9 . : _ - / \\)",
          "config exit_hint: unsupported character '!' dropped (the block font carries A-Z 0-9 . : _ - / \\)",
          "config exit_hint is blank, using \"press ESC to exit\""},
         {{"exit_hint", "\"\"", ""}, {"exit_hint", "\"press ESC to exit\"", ""}}},
        {"exit hint keeps case", "exit_hint = \"esc quits\"", {}, {}},
        {"time of day high",
         "[sky]\ntime_of_day = 1.5",
         {"config sky.time_of_day 1.5 outside 0.0..=1.0, using 1"},
         {{"time_of_day", "1.0", "sky"}}},
        {"time of day nan",
         "[sky]\ntime_of_day = nan",
         {"config sky.time_of_day invalid, using 0.35"},
         {{"time_of_day", "0.35", "sky"}}},
        {"time of day within eps", "[sky]\ntime_of_day = 1.0000001", {}, {}},
        {"intensity negative",
         "[weather]\nintensity = -0.5",
         {"config weather.intensity -0.5 invalid, using 1.0"},
         {{"intensity", "1.0", "weather"}}},
        {"intensity high",
         "[weather]\nintensity = 3.0",
         {"config weather.intensity 3 above 2.0, using 2.0"},
         {{"intensity", "2.0", "weather"}}},
        {"volume nan",
         "[audio]\nvolume = nan",
         {"config audio.volume NaN invalid, using 0.7"},
         {{"volume", "0.699999988079071", "audio"}}},
        {"volume high",
         "[audio]\nvolume = 1.5",
         {"config audio.volume 1.5 outside 0.0..=1.0, using 1"},
         {{"volume", "1.0", "audio"}}},
        {"strip steps zero",
         "[audio]\nstrip_steps = 0",
         {"config audio.strip_steps 0 outside 1..=4096, using 1"},
         {{"strip_steps", "1", "audio"}}},
        {"strip steps high",
         "[audio]\nstrip_steps = 5000",
         {"config audio.strip_steps 5000 outside 1..=4096, using 4096"},
         {{"strip_steps", "4096", "audio"}}},
        {"waveform unknown",
         "[audio]\nwaveform = \"Saw\"",
         {"config audio.waveform \"Saw\" unknown, using triangle"},
         {{"waveform", "\"triangle\"", "audio"}}},
        {"waveform normalised", "[audio]\nwaveform = \" Square \"", {}, {}},
        // A warning quotes 40 characters of a value, its control characters escaped.
        {"waveform too long to quote",
         "[audio]\nwaveform = \"" + std::string(2000, 'w') + "\"",
         {"config audio.waveform \"" + std::string(40, 'w') + "\u2026\" unknown, using triangle"},
         {{"waveform", "\"triangle\"", "audio"}}},
        {"a slot named with an ESC sequence",
         "[[personality]]\nslot = \"\\u001b=big_1\"\nhop = -2.0",
         {"config personality \\u{1b}=big_1: hop -2 invalid, using 0.0"},
         {{"#0.hop", "0.0", "personality"}}},
        {"personality index as read",
         "[[personality]]\nslot = \"balloon_1\"\n[[personality]]\nslot = \"big_1\"\nbob = -1.0\ngait_speed = "
         "0.0\nhop = -2.0",
         {"config personality: slot \"balloon_1\" does not name a duck, dropped",
          "config personality big_1: bob -1 invalid, using 1.0",
          "config personality big_1: gait_speed 0 invalid, using 1.0",
          "config personality big_1: hop -2 invalid, using 0.0"},
         {{"#1.bob", "1.0", "personality"},
          {"#1.gait_speed", "1.0", "personality"},
          {"#1.hop", "0.0", "personality"}}},
    };
    const AssetLookup none{};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::clear_trace();
        RepairLog log;
        const Config repaired = Config::repair(read(tc.toml), log, none);
        EXPECT_EQ(warnings(), tc.warns);
        EXPECT_EQ(log.entries, tc.records);

        // Idempotent: the repaired configuration passes every rule.
        test::clear_trace();
        RepairLog again;
        EXPECT_EQ(Config::repair(repaired, again, none), repaired);
        EXPECT_TRUE(warnings().empty());
        EXPECT_TRUE(again.empty());

        // The passes without art checks give the same warnings for the plain rules, and the
        // unchecked one the same records.
        test::clear_trace();
        Config::repair_quiet(read(tc.toml));
        EXPECT_EQ(warnings(), tc.warns);
        test::clear_trace();
        RepairLog unchecked;
        EXPECT_EQ(Config::repair_unchecked(read(tc.toml), unchecked), repaired);
        EXPECT_EQ(warnings(), tc.warns);
        EXPECT_EQ(unchecked.entries, tc.records);
    }
}

// The headless renderer runs the defaults without a pass: they must need none.
TEST(Repair, DefaultsPassUnchanged) {
    test::clear_trace();
    RepairLog log;
    EXPECT_EQ(Config::repair(Config::defaults(), log, AssetLookup{}), Config::defaults());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(warnings().empty());
}

TEST(Repair, RepairedValuesInMemory) {
    RepairLog log;
    Config c = Config::repair(
        read("[message]\ntext = \"hello, world!\"\n[audio]\nwaveform = \" Square \"\ntrack = \"  \"\n"
             "[sky]\ntime_of_day = 1.5\n"),
        log, AssetLookup{});
    EXPECT_EQ(c.message.text, "HELLO WORLD");
    EXPECT_EQ(c.audio.waveform, "square");
    EXPECT_EQ(c.audio.track, std::nullopt);
    EXPECT_EQ(c.sky.time_of_day, 1.0f);
    c = Config::repair(read("[balloons]\npendulum_g = -1.0\n"), log, AssetLookup{});
    EXPECT_EQ(c.balloons.pendulum_g, 9.8f);
}

TEST(Repair, ArtNamesAreCheckedByteForByteOrOnlyTrimmed) {
    const std::string toml =
        "[assignments]\nbig_1 = \" duck \"\nsmall_3 = \"Duck\"\nballoon_1 = \"red\"\nballoon_2 = \"  \"\n"
        "[grass]\ntile = \"moss\"\n[decorations]\nbig = \" tree \"\nsmall = \"rock\"\n";
    std::vector<std::pair<AssetKind, std::string>> asked;
    const AssetLookup lookup{[&](AssetKind kind, std::string_view name) {
        asked.emplace_back(kind, std::string(name));
        return (kind == AssetKind::Sprite && name == "duck") ||
               (kind == AssetKind::Balloon && name == "red") ||
               (kind == AssetKind::Decoration && name == "tree");
    }};
    test::clear_trace();
    RepairLog log;
    const Config c = Config::repair(read(toml), log, lookup);
    EXPECT_EQ(c.assignments.big_1, "duck");
    EXPECT_EQ(c.assignments.small_3, std::nullopt);
    EXPECT_EQ(c.assignments.balloon_1, "red");
    EXPECT_EQ(c.assignments.balloon_2, std::nullopt);
    EXPECT_EQ(c.grass.tile, std::nullopt);
    EXPECT_EQ(c.decorations.big, "tree");
    EXPECT_EQ(c.decorations.small, std::nullopt);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "config assignments: \"Duck\" in slot small_3 does not exist, dropped",
                  "config grass.tile \"moss\" does not exist, dropped (the name stays in the file)",
                  "config decorations \"rock\" does not exist, dropped (the name stays in the file)",
              }));
    EXPECT_EQ(asked.front(), (std::pair<AssetKind, std::string>{AssetKind::Sprite, "duck"}));

    for (const bool quiet_form : {true, false}) {
        test::clear_trace();
        RepairLog unchecked;
        const Config quiet =
            quiet_form ? Config::repair_quiet(read(toml)) : Config::repair_unchecked(read(toml), unchecked);
        EXPECT_TRUE(warnings().empty());
        EXPECT_TRUE(unchecked.empty());
        EXPECT_EQ(quiet.assignments.big_1, "duck");
        EXPECT_EQ(quiet.assignments.small_3, "Duck");
        EXPECT_EQ(quiet.assignments.balloon_2, std::nullopt);
        EXPECT_EQ(quiet.grass.tile, "moss");
        EXPECT_EQ(quiet.decorations.big, "tree");
    }
}

TEST(Repair, BackdropListShapeIsSilent) {
    test::clear_trace();
    RepairLog log;
    const Config c = Config::repair(
        read("[[backdrop]]\nimage = \"  \"\n[[backdrop]]\nimage = \" a.png \"\ncols = 0\nrows = 500\n"
             "[[backdrop]]\nimage = \"b.png\"\ncols = 600\n[[backdrop]]\nimage = \"c.png\"\n"
             "[[backdrop]]\nimage = \"d.png\"\n"),
        log, AssetLookup{});
    ASSERT_EQ(c.backdrop.size(), 3u);
    EXPECT_EQ(c.backdrop[0], (BackdropConfig{"a.png", 1, 128}));
    EXPECT_EQ(c.backdrop[1], (BackdropConfig{"b.png", 512, 18}));
    EXPECT_EQ(c.backdrop[2].image, "c.png");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
}  // namespace zembrio
