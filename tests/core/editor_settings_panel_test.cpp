// The settings panel: stepping, sliders, typing, committing through the set-key hook,
// the personality actions, and the cursor and wheel.
#include "core/editor/settings_panel.hpp"

#include <gtest/gtest.h>

#include "tests/core/editor_test_support.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

// Changes made in the settings panel are turned into values, clamped to their row's range and
// written through hooks that record each write instead of touching a file. Steps and slider
// positions only compute a value; commit_setting writes it, copies it into s.config once the write
// has succeeded, and sets the status. Typed text and pressed toggles wait in s.cfg until they are
// committed or dropped. The tests compare the last recorded write with the config and the status,
// and set a shared error text to make the hooks fail.
struct Write {
    std::string table, key, literal;
    bool operator==(const Write&) const = default;
};

// The hooks hold their own shared pointers to writes and fail, so a test sees each write and can
// switch failure on at any point. The config in file stands for what is on disk: changing it has
// no effect on s until open_settings reads it through the hook.
struct Panel : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<std::vector<Write>> writes = std::make_shared<std::vector<Write>>();
    std::shared_ptr<std::optional<std::string>> fail = std::make_shared<std::optional<std::string>>();
    Config file = Config::defaults();
    EditorState s = [&] {
        EditorState st = new_state(Config::defaults(), clock.clock());
        st.hooks.read_config = [this]() -> std::expected<Config, ConfigError> { return file; };
        st.hooks.set_key = [w = writes, f = fail](std::string_view t, std::string_view k,
                                                  std::string_view l) -> std::optional<std::string> {
            // Failure is tested before recording, so a refused write leaves no entry in writes.
            if (*f) return *f;
            w->push_back({std::string(t), std::string(k), std::string(l)});
            return std::nullopt;
        };
        st.hooks.personality = [w = writes, f = fail](std::string_view a) -> std::optional<std::string> {
            if (*f) return *f;
            // Personality actions go into the same list under a table name of their own, so
            // writes->size() counts both kinds.
            w->push_back({"personality", std::string(a), ""});
            return std::nullopt;
        };
        return st;
    }();

    // Matches the key alone and ignores the table, so the first row with that key wins. A key that
    // no row has gives SETTING_COUNT, one past the end, which must not be used as an index.
    std::size_t row(std::string_view key) const {
        for (std::size_t i = 0; i < SETTING_COUNT; ++i)
            if (setting_rows()[i].key == key) return i;
        return SETTING_COUNT;
    }
};

struct StepCase {
    std::string_view key;
    SettingValue from;
    // Only the sign counts: 7 still moves VOLUME by one step, from 0.5 to 0.55, and -3 moves a
    // choice back by one.
    int direction;
    SettingValue to;
};

TEST_F(Panel, StepsByATwentiethOfTheRange) {
    // Steps worked from the row ranges: FPS CAP 115 / 20 = 5, MAX COLS 7232 / 20 = 361,
    // BALLOON MAX 1, WEATHER SEED 499; LOOP SECONDS 29.975, SKY TIME and AUDIO VOLUME 0.05.
    const StepCase cases[] = {
        {"fps_cap", setting::Int{30}, 1, setting::Int{35}},
        {"fps_cap", setting::Int{5}, -1, setting::Int{5}},
        {"fps_cap", setting::Int{118}, 1, setting::Int{120}},
        {"max_cols", setting::Int{960}, 1, setting::Int{1321}},
        {"max", setting::Int{3}, -1, setting::Int{2}},
        {"seed", setting::Int{0}, 1, setting::Int{499}},
        {"loop_seconds", setting::Float{0.5f}, 1, setting::Float{0.5f + 29.975f}},
        {"loop_seconds", setting::Float{600.0f}, 1, setting::Float{600.0f}},
        {"time_of_day", setting::Float{0.5f}, -1, setting::Float{0.45f}},
        {"volume", setting::Float{0.5f}, 7, setting::Float{0.55f}},
        {"mode", setting::Choice{5}, 1, setting::Choice{0}},   // lightning → off
        {"mode", setting::Choice{0}, -3, setting::Choice{5}},  // off → lightning
        {"enabled", setting::Bool{true}, 1, setting::Bool{false}},
    };
    for (const auto& c : cases) {
        const std::size_t r = row(c.key);
        s.config.apply_setting(setting_rows()[r], c.from);
        const auto stepped = setting_step_value(s, r, c.direction);
        ASSERT_TRUE(stepped) << c.key;
        // Floats are compared within a tolerance, as adding a step need not give exactly the float
        // written in the table.
        if (const auto* f = std::get_if<setting::Float>(&c.to)) {
            EXPECT_NEAR(std::get<setting::Float>(*stepped).value, f->value, 1e-4) << c.key;
        } else {
            EXPECT_EQ(*stepped, c.to) << c.key;
        }
    }
    EXPECT_FALSE(setting_step_value(s, row("text"), 1));
    // Row 35 is a personality action and holds no value to step; row 37 is one past the last row,
    // 36, and must give nothing instead of reading beyond the table.
    EXPECT_FALSE(setting_step_value(s, 35, 1));
    EXPECT_FALSE(setting_step_value(s, 37, 1));
}

TEST_F(Panel, RopeRangesNarrowByTheOtherLengths) {
    s.config.balloons.rope_min_small = 55;
    s.config.balloons.rope_min_big = 85;
    s.config.balloons.rope_max = 90;
    s.config.balloons.rope_min_small = 84;
    // ROPE MIN BIG is the upper end for ROPE MIN SMALL, so a step up from 84 stops at 85.
    EXPECT_EQ(setting_step_value(s, row("rope_min_small"), 1), SettingValue(setting::Int{85}));
    s.config.balloons.rope_min_small = 55;
    s.config.balloons.rope_max = 86;
    // ROPE MAX may not go below the larger of the two minimums, 85 here, so a step down from 86
    // moves by just 1.
    EXPECT_EQ(setting_step_value(s, row("rope_max"), -1), SettingValue(setting::Int{85}));
    // ROPE MIN BIG is not capped by ROPE MAX: 85 + (400 − 55) / 20 = 102.
    EXPECT_EQ(setting_step_value(s, row("rope_min_big"), 1), SettingValue(setting::Int{102}));
}

TEST_F(Panel, SliderPositionsAndFractions) {
    const std::size_t fps = row("fps_cap");
    EXPECT_EQ(settings_slider_value(s, fps, 0.0f), SettingValue(setting::Int{5}));
    // Positions off either end of the track are held to 0 and 1 before the value is worked out.
    EXPECT_EQ(settings_slider_value(s, fps, -3.0f), SettingValue(setting::Int{5}));
    EXPECT_EQ(settings_slider_value(s, fps, 1.0f), SettingValue(setting::Int{120}));
    EXPECT_EQ(settings_slider_value(s, fps, 2.0f), SettingValue(setting::Int{120}));
    EXPECT_EQ(settings_slider_value(s, fps, 0.5f), SettingValue(setting::Int{63}));  // 5 + round(57.5)
    EXPECT_EQ(settings_slider_value(s, row("time_of_day"), 0.25f), SettingValue(setting::Float{0.25f}));
    EXPECT_FALSE(settings_slider_value(s, row("enabled"), 0.5f));
    s.config.fps_cap = 5;
    // The fraction is the way back from value to position. Both ends come out exact, 0 / 115 and
    // 115 / 115, so plain equality is enough here.
    EXPECT_EQ(settings_slider_fraction(s, fps), 0.0f);
    s.config.fps_cap = 120;
    EXPECT_EQ(settings_slider_fraction(s, fps), 1.0f);
    EXPECT_FALSE(settings_slider_fraction(s, row("text")));
}

TEST_F(Panel, CommitClampsWritesAndMirrors) {
    // The clamp comes before the write, so the file and s.config both get 120. An empty table name
    // in the recorded write means a key at the top level of the file.
    commit_setting(s, row("fps_cap"), setting::Int{500});
    EXPECT_EQ(writes->back(), (Write{"", "fps_cap", "120"}));
    EXPECT_EQ(s.config.fps_cap, 120u);
    EXPECT_EQ(s.status, "SAVED FPS CAP");
    commit_setting(s, row("pendulum_g"), setting::Float{2.5f});
    EXPECT_EQ(writes->back(), (Write{"balloons", "pendulum_g", "2.5"}));
    commit_setting(s, row("tile"), setting::Text{"  moss \"x\" "});
    // The TOML writer's form: a text holding '"' and no '\'' goes in single quotes.
    EXPECT_EQ(writes->back(), (Write{"grass", "tile", "'  moss \"x\" '"}));
    // The file receives the blanks as typed, while the config in memory holds the trimmed text.
    EXPECT_EQ(s.config.grass.tile, "moss \"x\"");
    // A choice past the end is held to the last option, number 5, instead of wrapping as a step
    // does.
    commit_setting(s, row("mode"), setting::Choice{9});
    EXPECT_EQ(writes->back(), (Write{"weather", "mode", "\"lightning\""}));
    commit_setting(s, row("enabled"), setting::Bool{false});
    EXPECT_EQ(writes->back(), (Write{"sky", "enabled", "false"}));

    *fail = "io error at config.toml: denied";
    commit_setting(s, row("fps_cap"), setting::Int{60});
    EXPECT_EQ(s.status, "SAVE FAILED: io error at config.toml: denied");
    EXPECT_EQ(s.config.fps_cap, 120u);  // the row still shows what the file holds
    EXPECT_EQ(setting_display_text(s, row("fps_cap")), "120");
}

TEST_F(Panel, TypingStartsEmptyAndCommitsOnEnd) {
    file.message.text = "hello";
    open_settings(s);
    const std::size_t msg = row("text");
    s.cfg.cursor = msg;
    press_setting(s);
    ASSERT_EQ(s.cfg.typing_row, msg);
    EXPECT_EQ(setting_display_text(s, msg), "hello");  // until the first keystroke
    // A backspace counts as the first keystroke even with nothing typed: the old value gives way
    // to an empty text, shown as the cursor mark alone.
    setting_backspace(s);
    EXPECT_EQ(setting_display_text(s, msg), "_");
    type_setting_text(s, "hé");
    type_setting_text(s, "y");
    // The two backspaces take off y and then the whole of é, both of its bytes, leaving h.
    setting_backspace(s);
    setting_backspace(s);
    EXPECT_EQ(setting_display_text(s, msg), "h_");
    type_setting_text(s, "ey");
    type_setting_text(s, " ");  // Space ends typing like Enter
    EXPECT_FALSE(s.cfg.typing_row);
    EXPECT_EQ(writes->back(), (Write{"message", "text", "\"hey\""}));
    EXPECT_EQ(s.config.message.text, "hey");

    start_typing(s, msg);
    end_typing(s);  // nothing typed: the empty text is written
    EXPECT_EQ(writes->back(), (Write{"message", "text", "\"\""}));
    start_typing(s, msg);
    type_setting_text(s, "abc");
    drop_typing(s);  // leaving by F2 to F4 writes nothing
    // The two writes are the earlier hey and the empty text; the dropped abc adds none.
    EXPECT_EQ(writes->size(), 2u);
}

TEST_F(Panel, PressOpensDropdownsAndFlipsToggles) {
    s.cfg.cursor = row("position");
    press_setting(s);
    EXPECT_EQ(s.cfg.open_dropdown, row("position"));
    press_setting(s);
    EXPECT_FALSE(s.cfg.open_dropdown);
    s.cfg.cursor = row("enabled");
    // Pressing a toggle only queues the row and its flipped value; the config stays as it was
    // until commit_pending runs.
    press_setting(s);
    ASSERT_TRUE(s.cfg.pending);
    EXPECT_EQ(s.cfg.pending->second, SettingValue(setting::Bool{false}));
    commit_pending(s);
    EXPECT_FALSE(s.config.sky.enabled);
    EXPECT_FALSE(s.cfg.pending);
}

TEST_F(Panel, PersonalityActions) {
    personality_action(s, 36);
    EXPECT_EQ(writes->back(), (Write{"personality", "reset", ""}));
    EXPECT_EQ(s.status, "PERSONALITY RESET");
    personality_action(s, 35);
    EXPECT_EQ(s.status, "PERSONALITY RANDOMISED");
    // Row 34 is not an action row, so the call does nothing and the count of writes stays at 2.
    personality_action(s, 34);
    EXPECT_EQ(writes->size(), 2u);
    *fail = "unknown action x";
    personality_action(s, 35);
    EXPECT_EQ(s.status, "SAVE FAILED: unknown action x");
    // An action without a text of its own falls back to its raw word followed by DONE.
    EXPECT_EQ(personality_done_text("dance"), "dance DONE");
}

// A change written without the backup of the file it replaced says so after its own words.
TEST_F(Panel, AWriteWithoutItsBackupSaysSo) {
    // The first argument is the error, absent here, and the second marks the missing backup.
    // Taking any arguments lets one lambda serve both hooks, which pass three and one.
    const auto unbacked = [](auto&&...) { return ConfigWrite(std::nullopt, true); };
    s.hooks.set_key = unbacked;
    s.hooks.personality = unbacked;
    commit_setting(s, row("fps_cap"), setting::Int{60});
    EXPECT_EQ(s.status, "SAVED FPS CAP - NO BACKUP");
    EXPECT_EQ(s.config.fps_cap, 60u);  // written all the same
    personality_action(s, 36);
    EXPECT_EQ(s.status, "PERSONALITY RESET - NO BACKUP");
}

TEST_F(Panel, CursorAndWheelKeepTheCursorInView) {
    open_settings(s);
    move_settings_cursor(s, 1, 15);
    EXPECT_EQ(s.cfg.cursor, 1u);
    move_settings_cursor(s, 15, 15);  // PageDown by the panel height
    EXPECT_EQ(s.cfg.cursor, 16u);
    // The view moves just far enough to show the cursor: 15 rows ending at row 16 start at row 2.
    EXPECT_EQ(s.cfg.scroll, 2u);
    move_settings_cursor(s, 100, 15);
    EXPECT_EQ(s.cfg.cursor, 36u);
    // The cursor stops at the last row, 36, and 37 rows less a panel of 15 give the largest
    // scroll, 22.
    EXPECT_EQ(s.cfg.scroll, 22u);
    move_settings_cursor(s, -100, 15);
    EXPECT_EQ(s.cfg.cursor, 0u);
    EXPECT_EQ(s.cfg.scroll, 0u);
    wheel_settings(s, 5, 15);  // the cursor was visible: it may scroll out of view
    // Rows 5 to 19 are now in view and the cursor on row 0 is not, which sets up the snap back on
    // the next turn of the wheel.
    EXPECT_EQ(s.cfg.scroll, 5u);
    wheel_settings(s, 50, 15);  // it was not: the view snaps back to it
    EXPECT_EQ(s.cfg.scroll, 0u);
    // A panel of 40 lines holds all 37 rows, so there is nothing to scroll.
    wheel_settings(s, 3, 40);
    EXPECT_EQ(s.cfg.scroll, 0u);
}

TEST(SettingTexts, ValuesAndLiterals) {
    const auto& rows = setting_rows();
    EXPECT_EQ(setting_value_text(setting::Int{42}, rows[1]), "42");
    // A whole float keeps its decimal, so it still reads as a float and not as an integer.
    EXPECT_EQ(setting_value_text(setting::Float{1.0f}, rows[0]), "1.0");
    EXPECT_EQ(setting_value_text(setting::Bool{true}, rows[18]), "ON");
    EXPECT_EQ(setting_value_text(setting::Choice{1}, rows[4]), "bottom-right");
    // Unlike commit_setting, the text helpers do not clamp: a choice outside the options gives an
    // empty text, and its literal is an empty quoted string.
    EXPECT_EQ(setting_value_text(setting::Choice{7}, rows[4]), "");
    EXPECT_EQ(settings::value_literal(rows[4], setting::Choice{7}), "\"\"");
    EXPECT_EQ(settings::value_literal(rows[18], setting::Bool{true}), "true");
}

}  // namespace
}  // namespace zembrio::editor
