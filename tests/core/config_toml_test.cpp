// Config as config.toml text (the golden default file, the value and string forms) and
// as a configuration fragment (a value table), each read back into an equal Config.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"
#include "core/toml/writer.hpp"

namespace zembrio {
namespace {

constexpr std::string_view kDefaultFile =
    "loop_seconds = 20.0\n"
    "cell_size = [\n"
    "    12,\n"
    "    24,\n"
    "]\n"
    "monitor = \"cursor\"\n"
    "max_cols = 4096\n"
    "fps_cap = 30\n"
    "exit_hint = \"press ESC to exit\"\n"
    "hint_corner = \"bottom-right\"\n"
    "\n"
    "[balloons]\n"
    "max = 5\n"
    "balloon_radius_rows = 36\n"
    "rope_min_small = 55\n"
    "rope_min_big = 85\n"
    "rope_max = 150\n"
    "pendulum_g = 9.8\n"
    "pendulum_damp = 0.35\n"
    "pendulum_drive = 0.9\n"
    "pendulum_period = 1.6\n"
    "\n"
    "[hotkey]\n"
    "windows = \"Z+E+Shift+Space\"\n"
    "macos = \"Ctrl+Alt+Shift+Space\"\n"
    "linux = \"Z+E+Shift+Space\"\n"
    "editor = \"Ctrl+Shift+D\"\n"
    "\n"
    "[browsers]\n"
    "names = []\n"
    "restore_on_close = false\n"
    "\n"
    "[assignments]\n"
    "\n"
    "[message]\n"
    "text = \"\"\n"
    "position = \"above_grass\"\n"
    "fade_seconds = 8.0\n"
    "\n"
    "[sky]\n"
    "enabled = true\n"
    "time_of_day = 0.35\n"
    "\n"
    "[grass]\n"
    "\n"
    "[weather]\n"
    "mode = \"off\"\n"
    "intensity = 1.0\n"
    "seed = 1\n"
    "\n"
    "[stats]\n"
    "show_days = false\n"
    "\n"
    "[decorations]\n"
    "\n"
    "[audio]\n"
    "volume = 0.7\n"
    "muted = false\n"
    "strip_steps = 263\n"
    "waveform = \"triangle\"\n";

std::string text_of(const Config& c) {
    auto text = config_to_toml(c);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(ConfigToml, DefaultsWriteTheDefaultFileByteForByte) {
    const std::string text = text_of(Config::defaults());
    EXPECT_EQ(text, kDefaultFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60);
    const auto back = Config::from_toml_text(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, Config::defaults());
}

struct SnippetCase {
    std::function<void(Config&)> change;
    const char* snippet;  // must appear in the text
};

TEST(ConfigToml, WritesEachValueInItsDocumentedForm) {
    const SnippetCase cases[] = {
        {[](Config& c) { c.browsers.names = {"chrome"}; },
         "\n[browsers]\nnames = [\"chrome\"]\nrestore_on_close"},
        {[](Config& c) {
             c.browsers.names = {"chrome", "firefox"};
         },
         "\nnames = [\n    \"chrome\",\n    \"firefox\",\n]\nrestore_on_close = false\n"},
        {[](Config& c) { c.assignments.small_1 = "hero"; },
         "\n[assignments]\nsmall_1 = \"hero\"\n\n[message]\n"},
        {[](Config& c) {
             c.backdrop = {{"C:\\Users\\me\\hills.png", 160, 18}};
         },
         "\n[grass]\n\n[[backdrop]]\nimage = 'C:\\Users\\me\\hills.png'\ncols = 160\nrows = "
         "18\n\n[weather]\n"},
        {[](Config& c) { c.message.text = "say \"hi\""; }, "\ntext = 'say \"hi\"'\n"},
        {[](Config& c) { c.message.text = "it's \"on\""; }, "\ntext = \"\"\"it's \"on\"\"\"\"\n"},
        {[](Config& c) { c.message.text = "a\\b 'c'"; }, "\ntext = '''a\\b 'c''''\n"},
        {[](Config& c) { c.message.text = "tab\there"; }, "\ntext = \"tab\\there\"\n"},
        {[](Config& c) {
             c.personality = {{"big_1", 1.5f, 1.0f, -2, 0.0f, std::nullopt}};
         },
         "\n\n[[personality]]\nslot = \"big_1\"\nbob = 1.5\ngait_speed = 1.0\nphase_offset = -2\nhop = "
         "0.0\n"},
        {[](Config& c) {
             c.personality = {{"small_2", 1.0f, 1.0f, 0, 0.25f, Rgb{255, 128, 0}}};
         },
         "hop = 0.25\ncolor = [\n    255,\n    128,\n    0,\n]\n"},
        {[](Config& c) {
             c.personality = {{"big_1"}, {"big_2"}};
         },
         "waveform = \"triangle\"\n\n[[personality]]\nslot = \"big_1\"\nbob = 1.0\ngait_speed = "
         "1.0\nphase_offset = "
         "0\nhop = 0.0\n\n[[personality]]\nslot = \"big_2\"\n"},
        {[](Config& c) { c.audio.track = "march"; }, "muted = false\ntrack = \"march\"\nstrip_steps = 263\n"},
        {[](Config& c) { c.grass.tile = "moss"; }, "\n[grass]\ntile = \"moss\"\n\n[weather]\n"},
        {[](Config& c) { c.decorations.small = "hat"; }, "\n[decorations]\nsmall = \"hat\"\n\n[audio]\n"},
        {[](Config& c) {
             c.loop_seconds = -0.0f;
             c.sky.time_of_day = std::numeric_limits<float>::quiet_NaN();
             c.audio.volume = -std::numeric_limits<float>::infinity();
             c.balloons.pendulum_g = 3e38f;
             c.balloons.pendulum_damp = 1e-10f;
         },
         "loop_seconds = -0.0\n"},
        {[](Config& c) { c.sky.time_of_day = std::numeric_limits<float>::quiet_NaN(); },
         "time_of_day = nan\n"},
        {[](Config& c) { c.audio.volume = -std::numeric_limits<float>::infinity(); }, "volume = -inf\n"},
        {[](Config& c) { c.balloons.pendulum_g = 3e38f; },
         "pendulum_g = 300000000000000000000000000000000000000.0\n"},
        {[](Config& c) { c.balloons.pendulum_damp = 1e-10f; }, "pendulum_damp = 0.0000000001\n"},
        {[](Config& c) { c.max_cols = 18446744073709551615ull; }, "max_cols = 18446744073709551615\n"},
        {[](Config& c) {
             c.monitor = MonitorChoice::Primary;
             c.hint_corner = HintCorner::BottomLeft;
             c.message.position = MessagePosition::BottomRight;
             c.weather.mode = WeatherMode::Lightning;
         },
         "monitor = \"primary\"\n"},
        {[](Config& c) { c.weather.mode = WeatherMode::Lightning; }, "mode = \"lightning\"\n"},
        {[](Config& c) { c.message.position = MessagePosition::BottomRight; },
         "position = \"bottom_right\"\n"},
        {[](Config& c) { c.hint_corner = HintCorner::BottomLeft; }, "hint_corner = \"bottom-left\"\n"},
    };
    for (const auto& c : cases) {
        Config config = Config::defaults();
        c.change(config);
        const std::string text = text_of(config);
        EXPECT_NE(text.find(c.snippet), std::string::npos) << "missing:\n" << c.snippet << "\nin:\n" << text;
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;
        EXPECT_FALSE(text.ends_with("\n\n"));
    }
}

TEST(ConfigToml, StringsTakeTheFirstFormTheirContentAllows) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"tab\tin", "\"tab\\tin\""},
        {"C:\\path", "'C:\\path'"},
        {"say \"x\"", "'say \"x\"'"},
        {"it's \"x\"", "\"\"\"it's \"x\"\"\"\""},
        {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
        {"a\\b'", "'''a\\b''''"},
        {"a\\b\nc", "'''\na\\b\nc'''"},
        {"\"\"\" and '''\\", "\"\\\"\\\"\\\" and '''\\\\\""},
        {"bell\x07", "\"bell\\u0007\""},
        {"del\x7f \\ '", "\"del\\u007F \\\\ '\""},
        {"cr\r\nlf", "\"\"\"\ncr\\r\nlf\"\"\""},
        {"\"\"\"\n'''", "\"\"\"\n\"\"\\\"\n'''\"\"\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(toml::string_literal(text), literal) << text;
}

// Every literal reads back as its text.
TEST(ConfigToml, StringLiteralsReadBackUnchanged) {
    static constexpr std::string_view kPieces[] = {"a",    " ",    "\"",   "\"\"",     "\"\"\"", "'",
                                                   "'''",  "\\",   "\n",   "\t",       "\r",     "\r\n",
                                                   "\x01", "\x7f", "\x1b", "\xc3\xa9", "#",      "="};
    std::mt19937_64 rng(7);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) text += kPieces[rng() % std::size(kPieces)];
        const std::string doc_text = "v = " + toml::string_literal(text) + "\n";
        const auto doc = toml::parse(doc_text);
        ASSERT_TRUE(doc.has_value()) << doc_text << doc.error().display();
        ASSERT_EQ(doc->root().find("v")->as_string(), text) << doc_text;
    }
}

// ---------------------------------------------------------------------------------
// Random finite configurations.

class RandomConfig {
  public:
    explicit RandomConfig(std::uint64_t seed) : rng_(seed) {}

    Config next(bool fragment_safe) {
        fragment_safe_ = fragment_safe;
        Config c;
        c.loop_seconds = real();
        c.cell_size = {u32(), u32()};
        c.monitor = static_cast<MonitorChoice>(pick(2));
        c.max_cols = u64();
        c.fps_cap = u32();
        c.exit_hint = text();
        c.hint_corner = static_cast<HintCorner>(pick(2));
        c.balloons = {u64(), u32(), u32(), u32(), u32(), real(), real(), real(), real()};
        c.hotkey = {text(), text(), text(), text()};
        c.browsers.names = texts();
        c.browsers.restore_on_close = pick(2) == 1;
        for (const Slot& slot : ALL_SLOTS) c.assignments.set_slot(slot, maybe_text());
        c.message = {text(), static_cast<MessagePosition>(pick(3)), real()};
        c.sky = {pick(2) == 1, real()};
        c.grass.tile = maybe_text();
        for (std::size_t i = pick(4); i > 0; --i) c.backdrop.push_back({text(), u64(), u64()});
        c.weather = {static_cast<WeatherMode>(pick(6)), real(), u64()};
        c.stats.show_days = pick(2) == 1;
        c.decorations = {maybe_text(), maybe_text()};
        c.audio = {real(), pick(2) == 1, maybe_text(), u64(), text()};
        for (std::size_t i = pick(4); i > 0; --i) {
            std::optional<Rgb> color;
            if (pick(2))
                color = Rgb{static_cast<std::uint8_t>(rng_()), static_cast<std::uint8_t>(rng_()),
                            static_cast<std::uint8_t>(rng_())};
            c.personality.push_back(
                {text(), real(), real(), static_cast<std::int32_t>(rng_()), real(), color});
        }
        return c;
    }

  private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    std::uint32_t u32() {
        return pick(3) == 0 ? static_cast<std::uint32_t>(pick(100)) : static_cast<std::uint32_t>(rng_());
    }
    std::uint64_t u64() {
        const std::uint64_t v = pick(3) == 0 ? pick(100) : rng_();
        return fragment_safe_ ? v >> 1 : v;
    }
    // Any finite float: plain values, zeros, subnormals and extremes alike.
    float real() {
        while (true) {
            const float f = pick(2) ? std::bit_cast<float>(static_cast<std::uint32_t>(rng_()))
                                    : static_cast<float>(static_cast<int>(pick(2001)) - 1000) / 8.0f;
            if (std::isfinite(f)) return f;
        }
    }
    std::string text() {
        static constexpr std::string_view kPieces[] = {
            "duck", " ",  "\"",   "'",    "'''",      "\"\"\"",       "\\", "\n",
            "\t",   "\r", "\x01", "\x7f", "\xc3\xa9", "\xe6\x97\xa5", "#",  "[x]"};
        std::string out;
        for (std::size_t n = pick(5); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
        return out;
    }
    std::optional<std::string> maybe_text() {
        if (pick(2)) return std::nullopt;
        return text();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (std::size_t n = pick(4); n > 0; --n) out.push_back(text());
        return out;
    }

    std::mt19937_64 rng_;
    bool fragment_safe_ = false;
};

TEST(ConfigToml, RandomConfigsReadBackFromTheirText) {
    RandomConfig random(42);
    for (int round = 0; round < 500; ++round) {
        const Config c = random.next(false);
        const std::string text = text_of(c);
        const auto back = Config::from_toml_text(text);
        ASSERT_TRUE(back.has_value()) << text << back.error().display();
        ASSERT_EQ(*back, c) << text;
    }
}

// ---------------------------------------------------------------------------------
// The configuration fragment.

std::string keys_of(const toml::ValueTable& t) {
    std::string out;
    for (const auto& [k, v] : t) out += (out.empty() ? "" : " ") + k;
    return out;
}

TEST(ConfigFragment, DefaultsGiveEighteenEntriesInByteOrder) {
    const auto t = config_ser::config_fragment(Config::defaults());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(keys_of(*t),
              "assignments audio balloons browsers cell_size decorations exit_hint fps_cap grass hint_corner "
              "hotkey "
              "loop_seconds max_cols message monitor sky stats weather");
    EXPECT_TRUE(t->at("assignments").as_table().empty());
    EXPECT_TRUE(t->at("grass").as_table().empty());
    EXPECT_TRUE(t->at("decorations").as_table().empty());
    EXPECT_EQ(keys_of(t->at("audio").as_table()), "muted strip_steps volume waveform");
    EXPECT_EQ(keys_of(t->at("balloons").as_table()),
              "balloon_radius_rows max pendulum_damp pendulum_drive pendulum_g pendulum_period rope_max "
              "rope_min_big "
              "rope_min_small");
    EXPECT_EQ(keys_of(t->at("hotkey").as_table()), "editor linux macos windows");
    EXPECT_EQ(t->at("hotkey").as_table().at("macos").as_string(), "Ctrl+Alt+Shift+Space");
    // Single-precision values go in as their exact double.
    EXPECT_EQ(t->at("sky").as_table().at("time_of_day").as_float(), 0.3499999940395355);
    EXPECT_EQ(t->at("monitor").as_string(), "cursor");
    EXPECT_TRUE(t->at("browsers").as_table().at("names").as_array().empty());
}

TEST(ConfigFragment, RefusesUnsignedValuesBeyondTheSigned64BitRange) {
    Config c = Config::defaults();
    c.weather.seed = 9223372036854775807ull;
    auto t = config_ser::config_fragment(c);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->at("weather").as_table().at("seed").as_integer(), 9223372036854775807ll);
    for (auto change : {+[](Config& x) { x.weather.seed = 9223372036854775808ull; },
                        +[](Config& x) { x.max_cols = 18446744073709551615ull; },
                        +[](Config& x) { x.balloons.max = 1ull << 63; },
                        +[](Config& x) { x.audio.strip_steps = 1ull << 63; },
                        +[](Config& x) {
                            x.backdrop = {{"a", 1ull << 63, 1}};
                        }}) {
        Config bad = Config::defaults();
        change(bad);
        const auto f = config_ser::config_fragment(bad);
        ASSERT_FALSE(f.has_value());
        EXPECT_EQ(f.error().message, "u64 value was too large");
    }
    toml::ValueTable table;
    EXPECT_FALSE(WeatherConfig::serialize_value(table, {WeatherMode::Off, 1.0f, 1ull << 63}).has_value());
    EXPECT_TRUE(table.empty());
}

TEST(ConfigFragment, WritesPersonalitiesAndNaN) {
    Config c = Config::defaults();
    c.personality = {{"big_1"}, {"small_2", 1.0f, 1.0f, -7, 0.5f, Rgb{1, 2, 3}}};
    c.sky.time_of_day = -std::numeric_limits<float>::quiet_NaN();
    const auto t = config_ser::config_fragment(c);
    ASSERT_TRUE(t.has_value());
    const auto& list = t->at("personality").as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(keys_of(list[0].as_table()), "bob gait_speed hop phase_offset slot");
    EXPECT_EQ(list[1].as_table().at("color"),
              toml::Value(toml::ValueArray{toml::Value(1), toml::Value(2), toml::Value(3)}));
    EXPECT_EQ(list[1].as_table().at("phase_offset").as_integer(), -7);
    const double nan = t->at("sky").as_table().at("time_of_day").as_float();
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_FALSE(std::signbit(nan));
}

TEST(ConfigFragment, RandomConfigsReadBackFromTheirFragment) {
    RandomConfig random(43);
    for (int round = 0; round < 500; ++round) {
        const Config c = random.next(true);
        const auto t = config_ser::config_fragment(c);
        ASSERT_TRUE(t.has_value()) << t.error().message;
        const auto back = Config::deserialize_value(toml::Value(*t));
        ASSERT_TRUE(back.has_value()) << back.error().display();
        ASSERT_EQ(*back, c);
    }
}

}  // namespace
}  // namespace zembrio
