// Reading config.toml text and configuration fragments into Config: the accepted forms,
// the absent and unknown keys, and every refusal with its exact text.
#include "core/config_schema.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/toml/reader.hpp"

namespace zembrio {
namespace {

using toml::Value;
using toml::ValueArray;
using toml::ValueTable;

// Builds an expected Config from the defaults plus one change, so each table row states just the
// fields that its input should move. Since the tests compare the whole result, a reader that also
// disturbed an unrelated field would fail the same row.
Config with(const std::function<void(Config&)>& change) {
    Config c = Config::defaults();
    change(c);
    return c;
}

// One accepted input and the edit that turns the defaults into its expected result. The edit is a
// std::function because some rows pass lambdas that capture a local variable, which a plain
// function pointer could not hold.
struct ReadCase {
    const char* text;
    std::function<void(Config&)> change;
};

// Each row goes through Config::from_toml_text and must give exactly the defaults plus its change.
// Keys match by exact spelling, so `Max` or `Loop_Seconds` counts as unknown and is skipped with
// its value, whatever kind that value has. A date given to a section behaves like a table with no
// known keys: `balloons = 1979-05-27` leaves the balloons at their defaults.
TEST(ConfigRead, AcceptsEveryFormAndFillsAbsentKeysWithDefaults) {
    // Some of the lambdas below capture this by reference, so it has to be declared before the
    // table and outlive it.
    const float inf = std::numeric_limits<float>::infinity();
    // The loop_seconds rows pin the narrowing from double to float. 1e300 fits a double but not a
    // float and becomes infinity, 1e-50 becomes zero, and 16777217, which is 2^24 + 1, has no
    // float of its own and rounds to 16777216. A literal that overflows even a double, such as
    // 1e999, is an error instead and belongs in the refusal table.
    const ReadCase cases[] = {
        {"", [](Config&) {}},
        {"# only a comment\n\n", [](Config&) {}},
        {"Loop_Seconds = 3\nunknown = 'x'\n", [](Config&) {}},
        {"[balloons]\nmax = 3\n", [](Config& c) { c.balloons.max = 3; }},
        {"[balloons]\nMax = 3\ncolour = 'red'\n", [](Config&) {}},
        {"[balloons]\n", [](Config&) {}},
        {"[sky]\n[stats]\n[grass]\n", [](Config&) {}},
        {"[balloons]\npendulum_g = 10\n", [](Config& c) { c.balloons.pendulum_g = 10.0f; }},
        {"balloons.max = 4\n", [](Config& c) { c.balloons.max = 4; }},
        {"balloons = { rope_max = 200 }\n", [](Config& c) { c.balloons.rope_max = 200; }},
        {"[balloons]\nballoon_radius_rows = 4294967295\nmax = 18446744073709551615\n",
         [](Config& c) {
             // The largest u32, 2^32 - 1. The next integer, 4294967296, is refused for this same
             // key in the error table, so the two rows together fix the bound.
             c.balloons.balloon_radius_rows = 4294967295u;
             // The largest 64-bit unsigned value, which lies above the signed 64-bit range. A
             // reader that went through a signed integer would lose it.
             c.balloons.max = 18446744073709551615ull;
         }},
        {"max_cols = 18446744073709551615\n", [](Config& c) { c.max_cols = 18446744073709551615ull; }},
        {"balloons = [3, 20]\n",
         [](Config& c) {
             // An array stands for a section by position: its elements fill the fields in
             // declaration order, and fields past its end keep their defaults. With [3, 20], 3
             // goes to max and 20 to balloon_radius_rows. Moving a field in the struct therefore
             // changes what such files mean.
             c.balloons.max = 3;
             c.balloons.balloon_radius_rows = 20;
         }},
        {"balloons = [3, 20, 1, 2, 3, 4.0, 5, 6.5, 7, 'tenth', 1e999]\n",
         [](Config& c) { c.balloons = {3, 20, 1, 2, 3, 4.0f, 5.0f, 6.5f, 7.0f}; }},
        {"balloons = []\n", [](Config&) {}},
        {"balloons = 1979-05-27\nsky = 07:32:00\n", [](Config&) {}},
        {"loop_seconds = 5\n", [](Config& c) { c.loop_seconds = 5.0f; }},
        {"loop_seconds = 1e300\n", [&](Config& c) { c.loop_seconds = inf; }},
        {"loop_seconds = -1e300\n", [&](Config& c) { c.loop_seconds = -inf; }},
        {"loop_seconds = inf\n", [&](Config& c) { c.loop_seconds = inf; }},
        {"loop_seconds = 3.4028235e38\n",
         [](Config& c) { c.loop_seconds = std::numeric_limits<float>::max(); }},
        {"loop_seconds = 16777217\n", [](Config& c) { c.loop_seconds = 16777216.0f; }},
        {"loop_seconds = 1e-50\n", [](Config& c) { c.loop_seconds = 0.0f; }},
        {"fps_cap = 0\nexit_hint = ''\n",
         [](Config& c) {
             // Zero and the empty string are values that were given, not signs of an absent key,
             // so they must replace the defaults.
             c.fps_cap = 0;
             c.exit_hint = "";
         }},
        {"cell_size = [10, 20, 36]\n",
         [](Config& c) {
             // The text form ignores elements beyond the two it needs, so 36 is dropped. The value
             // form refuses the same array with "invalid length 3", as the tests further down
             // show.
             c.cell_size = {10, 20};
         }},
        {"cell_size = [10, 20, 'x', 1e999, 340282366920938463463374607431768211456]\n",
         [](Config& c) {
             // The surplus elements are not looked at, not even as literals: 1e999 and 2^128 would
             // each be an overflow error under a named key, known or not, yet here they pass
             // because reading stops after the second element.
             c.cell_size = {10, 20};
         }},
        {"monitor = 'primary'\nhint_corner = 'bottom-left'\n",
         [](Config& c) {
             // A choice can be written as its name or, as in the next rows, as a table with that
             // name as its one key and an empty table or empty array as the payload. `{ primary =
             // {} }` and `'primary'` mean the same.
             c.monitor = MonitorChoice::Primary;
             // This choice is spelled with a hyphen, while the message position uses an
             // underscore. Each refuses the other's spelling, so the two name lists cannot be
             // merged.
             c.hint_corner = HintCorner::BottomLeft;
         }},
        {"monitor = { primary = {} }\n", [](Config& c) { c.monitor = MonitorChoice::Primary; }},
        {"monitor = { primary = [] }\n", [](Config& c) { c.monitor = MonitorChoice::Primary; }},
        {"[hotkey]\neditor = 'Ctrl+E'\n", [](Config& c) { c.hotkey.editor = "Ctrl+E"; }},
        {"hotkey = ['W']\n", [](Config& c) { c.hotkey.windows = "W"; }},
        {"[hotkey]\nwindows = ''\n", [](Config& c) { c.hotkey.windows = ""; }},
        {"[browsers]\nrestore_on_close = true\nnames = []\n",
         [](Config& c) { c.browsers.restore_on_close = true; }},
        {"[browsers]\nnames = ['a', '', 'a', ' Firefox.EXE ']\n[browsers.nested]\nx = 1\n",
         [](Config& c) {
             // List entries are kept as written: the empty text, the repeated 'a', the outer
             // spaces and the capitals all survive. Any trimming or case folding has to happen in
             // whoever uses the list. The unknown nested table is skipped.
             c.browsers.names = {"a", "", "a", " Firefox.EXE "};
         }},
        {"[assignments]\n", [](Config&) {}},
        {"assignments = []\n", [](Config&) {}},
        {"[assignments]\nbig_1 = 'duck'\nBIG_2 = 'b'\nBig_1 = 'c'\nsmall_10 = 'd'\nsmall_0 = 1\nsmall_01 = "
         "2\n"
         "big_3 = 5\nballoon_6 = []\n",
         [](Config& c) { c.assignments.big_1 = "duck"; }},
        {"[assignments]\nsmall_4 = ''\nballoon_2 = '  Mixed Case '\n",
         [](Config& c) {
             // An assigned empty string is stored like any other text.
             c.assignments.small_4 = "";
             // Spaces and capitals are stored as they stand; reading does no normalising.
             c.assignments.balloon_2 = "  Mixed Case ";
         }},
        {"assignments = ['a', 'b']\n",
         [](Config& c) {
             // Positions follow the order of AssignmentsField, where big_2 has index 1, so the
             // second element lands there.
             c.assignments.big_1 = "a";
             c.assignments.big_2 = "b";
         }},
        {"assignments = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12', '13', '14', '15', "
         "'16', "
         "'17']\n",
         [](Config& c) {
             // There are seventeen texts for sixteen slots, and the last one is dropped. The
             // expected value is an aggregate list, so the row also fails if the struct's
             // declaration order and the reader's positional order drift apart.
             AssignmentsConfig& a = c.assignments;
             a = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
         }},
        {"[message]\n", [](Config&) {}},
        {"[message]\ntext = 'hello, World!'\nfade_seconds = 3\nposition = 'bottom_right'\n",
         [](Config& c) {
             // The file gives fade_seconds before position, while the aggregate here follows the
             // declaration order of text, position, fade. Order does not matter for named keys,
             // just for the array form. The integer 3 is accepted for the float field.
             c.message = {"hello, World!", MessagePosition::BottomRight, 3.0f};
         }},
        {"[message]\nfade_seconds = -2.5\n", [](Config& c) { c.message.fade_seconds = -2.5f; }},
        {"message = ['Hi', 'bottom_left', 2.5]\n",
         [](Config& c) {
             c.message = {"Hi", MessagePosition::BottomLeft, 2.5f};
         }},
        {"message = ['Hi']\n", [](Config& c) { c.message.text = "Hi"; }},
        {"message = ['Hi', 'bottom_left', 2.5, true]\n",
         [](Config& c) {
             // The fourth element, a boolean, has no field and is ignored. The value form rejects
             // a message of four elements.
             c.message = {"Hi", MessagePosition::BottomLeft, 2.5f};
         }},
        {"[sky]\ntime_of_day = 0.8\n", [](Config& c) { c.sky.time_of_day = 0.8f; }},
        {"sky = [false]\n", [](Config& c) { c.sky.enabled = false; }},
        {"[grass]\ntile = ''\n", [](Config& c) { c.grass.tile = ""; }},
        {"[grass]\ntile = 'Mixed'\nother = 5\n", [](Config& c) { c.grass.tile = "Mixed"; }},
        {"grass = ['t', 5]\n", [](Config& c) { c.grass.tile = "t"; }},
        {"backdrop = []\n", [](Config&) {}},
        {"backdrop = [['sky.png', 80]]\n",
         [](Config& c) {
             // Both levels are positional here: the outer array is the list of layers and the
             // inner one a layer's fields. 'sky.png' and 80 fill image and cols, and rows falls
             // back to 18.
             c.backdrop = {{"sky.png", 80, 18}};
         }},
        {"[[backdrop]]\nimage = 'hills.png'\n",
         [](Config& c) {
             // A layer that names just its image takes 160 columns and 18 rows, the defaults of
             // the record itself.
             c.backdrop = {{"hills.png", 160, 18}};
         }},
        {"[[backdrop]]\n[[backdrop]]\ncols = 0\n[[backdrop]]\nimage = 'c'\n[[backdrop]]\nrows = 2\n",
         [](Config& c) {
             // Every [[backdrop]] entry starts again from the record's own defaults and inherits
             // nothing from the entry before. The second one sets cols to 0, which is kept as an
             // explicit zero, yet the third is back at 160. An entry with no keys still counts, so
             // four headers give four layers.
             c.backdrop = {{"", 160, 18}, {"", 0, 18}, {"c", 160, 18}, {"", 160, 2}};
         }},
        {"[weather]\n", [](Config&) {}},
        {"[weather]\nmode = 'rain'\nintensity = 2\nseed = 0\n",
         [](Config& c) {
             // The integer 2 is accepted for the float intensity. The reverse does not hold: a
             // float such as 1.0 is refused for the integer seed.
             c.weather = {WeatherMode::Rain, 2.0f, 0};
         }},
        {"[weather]\nmode = { snow = {} }\nintensity = 5.0\nseed = 18446744073709551615\n",
         [](Config& c) {
             // The seed is the largest u64, and the mode uses the one-key table form.
             c.weather = {WeatherMode::Snow, 5.0f, 18446744073709551615ull};
         }},
        {"[weather]\nmode = { lightning = [] }\n",
         [](Config& c) { c.weather.mode = WeatherMode::Lightning; }},
        {"weather = ['rain', 1.5, 7]\n",
         [](Config& c) {
             c.weather = {WeatherMode::Rain, 1.5f, 7};
         }},
        {"weather = ['snow']\n", [](Config& c) { c.weather.mode = WeatherMode::Snow; }},
        {"weather = ['auto', 1, 2, 'x']\n",
         [](Config& c) {
             // The first three elements fill mode, intensity and seed, and the surplus text is not
             // examined.
             c.weather = {WeatherMode::Auto, 1.0f, 2};
         }},
        {"[stats]\nShow_Days = true\n", [](Config&) {}},
        {"[stats]\nshow_days = true\n", [](Config& c) { c.stats.show_days = true; }},
        {"stats = []\n", [](Config&) {}},
        {"stats = [true, 5]\n", [](Config& c) { c.stats.show_days = true; }},
        {"stats = 1979-05-27T07:32:00Z\n", [](Config&) {}},
        {"decorations = ['x', 'y']\n",
         [](Config& c) {
             // For this section position 0 is big and position 1 is small.
             c.decorations.big = "x";
             c.decorations.small = "y";
         }},
        {"decorations = ['x']\n", [](Config& c) { c.decorations.big = "x"; }},
        {"decorations = 1979-05-27\n", [](Config&) {}},
        {"[audio]\n", [](Config&) {}},
        {"[audio]\ntrack = ''\nvolume = 1\nwaveform = 'SINE'\nstrip_steps = 4097\n",
         [](Config& c) {
             // The aggregate order is volume, muted, track, strip_steps, waveform. The waveform is
             // kept as plain text, so 'SINE' passes with its capitals instead of being matched
             // against a list of choices as the weather mode is, and strip_steps is checked for
             // its integer type alone.
             c.audio = {1.0f, false, "", 4097, "SINE"};
         }},
        {"audio = 1979-05-27\n", [](Config&) {}},
        {"[[personality]]\nslot = 'big_1'\n", [](Config& c) { c.personality = {{"big_1"}}; }},
        {"[[personality]]\nslot = 'small_3'\nphase_offset = -3\nbob = 1.5\nhop = 0\ncolor = [255, 128, 0, "
         "7]\n"
         "Color = 5\nvolume = 'x'\n",
         [](Config& c) {
             // Three leniencies meet in this row: the fourth colour component is dropped, `Color`
             // is an unknown key because of its capital, and `volume` is not a key of this record,
             // so its text value does no harm. The third member was not given and stays at 1.0.
             c.personality = {{"small_3", 1.5f, 1.0f, -3, 0.0f, Rgb{255, 128, 0}}};
         }},
        {"[[personality]]\ncolor = [255, 120, 60]\n",
         [](Config& c) {
             // An entry without a slot is accepted and gets an empty one. Reading does not require
             // the slot.
             c.personality = {{"", 1.0f, 1.0f, 0, 0.0f, Rgb{255, 120, 60}}};
         }},
        {"personality = [['big_1', 2.0]]\n",
         [](Config& c) {
             c.personality = {{"big_1", 2.0f}};
         }},
        {"personality = [['big_1', 2.0, 3, 4, 5, [1, 2, 3], 'seventh']]\n",
         [](Config& c) {
             // Six elements fill the record, the sixth being a nested array for the colour, and
             // the seventh is ignored.
             c.personality = {{"big_1", 2.0f, 3.0f, 4, 5.0f, Rgb{1, 2, 3}}};
         }},
        {"personality = [1979-05-27]\n", [](Config& c) { c.personality = {{}}; }},
        {"[extra]\na = 1\n[[more]]\nb = [1979-05-27, { c = 'x' }]\nunknown = 1979-05-27\n", [](Config&) {}},
    };
    // SCOPED_TRACE adds the row's text to a failure message, since all the rows share the same
    // assertions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto config = Config::from_toml_text(c.text);
        // This has to be an ASSERT because the next line dereferences the result. It ends the
        // whole test, so rows after a refused input do not run; a mere mismatch in the EXPECT
        // below lets the loop go on.
        ASSERT_TRUE(config.has_value()) << config.error().display();
        EXPECT_EQ(*config, with(c.change));
    }
}

// NaN compares unequal to itself, so it cannot go into the table above, where the whole result is
// compared with an expected Config. The sign also needs signbit, because no ordinary comparison
// shows it. One key is negative and one positive, so losing the sign or forcing it either way
// fails.
TEST(ConfigRead, KeepsNaNAndTheSignOfNaN) {
    const auto config = Config::from_toml_text("loop_seconds = -nan\n[audio]\nvolume = nan\n");
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(std::isnan(config->loop_seconds));
    EXPECT_TRUE(std::signbit(config->loop_seconds));
    EXPECT_TRUE(std::isnan(config->audio.volume));
    EXPECT_FALSE(std::signbit(config->audio.volume));
}

// A refused text with its exact message and the keys that lead to it. The path holds keys only,
// with no list index: a bad image in the second backdrop entry is reported as `backdrop.image`. It
// is empty when the refusal comes from the TOML reader itself.
struct ErrorCase {
    const char* text;
    const char* message;
    const char* path;  // keys joined by '.'
};

// Joins keys with dots for comparison: {"audio", "volume"} becomes "audio.volume", and no keys
// give "". The conditional yields a C string and k is a std::string, so the inner plus is a string
// concatenation.
std::string joined(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ".") + k;
    return out;
}

// Reading stops at the first error, so a file with several mistakes reports one, chosen by byte
// order of the keys and not by position in the file. With `zzz = 1e999` and `fps_cap = 'x'` the
// message is about fps_cap; rename the first key to `a` and it is about the overflow. "Invalid
// type" means the wrong kind of value, and "invalid value" an integer that fits 64 bits but not
// the field.
TEST(ConfigRead, RefusesWithTheExactMessageAndKeyPath) {
    // Integers beyond 64 bits are named by the width that holds them: 2^64 is shown "as i128",
    // 2^127 "as u128", and 2^128 is an overflow. Elements are read before the length is judged, so
    // color = [300] complains of 300 and not of length 1. [[weather]] makes an array, which is
    // read by position: its first table becomes the mode, and the key `mode` inside it is taken as
    // a variant name. Dates appear as a map in this form.
    const ErrorCase cases[] = {
        // Keys are visited in ascending byte order, wherever they stand in the file.
        {"[balloons]\nrope_max = \"x\"\nmax = \"y\"\n", "invalid type: string \"y\", expected usize",
         "balloons.max"},
        {"max_cols = 'a'\nfps_cap = 'b'\n", "invalid type: string \"b\", expected u32", "fps_cap"},
        {"[balloons]\nmax = 'x'\n[audio]\nvolume = 'y'\n", "invalid type: string \"y\", expected f32",
         "audio.volume"},
        // Integer kinds.
        {"[balloons]\nmax = 3.0\n", "invalid type: floating point `3.0`, expected usize", "balloons.max"},
        {"fps_cap = 30.5\n", "invalid type: floating point `30.5`, expected u32", "fps_cap"},
        {"fps_cap = 60.0\n", "invalid type: floating point `60.0`, expected u32", "fps_cap"},
        {"fps_cap = -1\n", "invalid value: integer `-1`, expected u32", "fps_cap"},
        {"fps_cap = 4294967296\n", "invalid value: integer `4294967296`, expected u32", "fps_cap"},
        {"fps_cap = true\n", "invalid type: boolean `true`, expected u32", "fps_cap"},
        {"[balloons]\nmax = -1\n", "invalid value: integer `-1`, expected usize", "balloons.max"},
        {"[balloons]\nballoon_radius_rows = 4294967296\n",
         "invalid value: integer `4294967296`, expected u32", "balloons.balloon_radius_rows"},
        {"[balloons]\nrope_max = 150.0\n", "invalid type: floating point `150.0`, expected u32",
         "balloons.rope_max"},
        {"max_cols = -5\n", "invalid value: integer `-5`, expected usize", "max_cols"},
        {"max_cols = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected usize", "max_cols"},
        {"max_cols = -9223372036854775809\n",
         "invalid type: integer `-9223372036854775809` as i128, expected usize", "max_cols"},
        {"max_cols = 170141183460469231731687303715884105728\n",
         "invalid type: integer `170141183460469231731687303715884105728` as u128, expected usize",
         "max_cols"},
        {"max_cols = 0xffffffffffffffffffffffffffffffff\n",
         "invalid type: integer `340282366920938463463374607431768211455` as u128, expected usize",
         "max_cols"},
        {"max_cols = 340282366920938463463374607431768211456\n", "integer number overflowed", "max_cols"},
        {"loop_seconds = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected f32", "loop_seconds"},
        {"exit_hint = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected a string", "exit_hint"},
        {"[[personality]]\nphase_offset = 2147483648\n", "invalid value: integer `2147483648`, expected i32",
         "personality.phase_offset"},
        {"[[personality]]\nphase_offset = 3000000000\n", "invalid value: integer `3000000000`, expected i32",
         "personality.phase_offset"},
        {"[[personality]]\nphase_offset = -2147483649\n",
         "invalid value: integer `-2147483649`, expected i32", "personality.phase_offset"},
        {"[[personality]]\nphase_offset = 1.5\n", "invalid type: floating point `1.5`, expected i32",
         "personality.phase_offset"},
        {"[weather]\nseed = -1\n", "invalid value: integer `-1`, expected u64", "weather.seed"},
        {"[weather]\nseed = 1.0\n", "invalid type: floating point `1.0`, expected u64", "weather.seed"},
        {"[[backdrop]]\ncols = -1\n", "invalid value: integer `-1`, expected usize", "backdrop.cols"},
        {"[[backdrop]]\nrows = 18.0\n", "invalid type: floating point `18.0`, expected usize",
         "backdrop.rows"},
        {"[[backdrop]]\nimage = 'a'\n[[backdrop]]\nimage = 3\n[[backdrop]]\nimage = 'c'\n",
         "invalid type: integer `3`, expected a string", "backdrop.image"},
        {"[audio]\nstrip_steps = -3\n", "invalid value: integer `-3`, expected usize", "audio.strip_steps"},
        // Floats, booleans, texts.
        {"loop_seconds = true\n", "invalid type: boolean `true`, expected f32", "loop_seconds"},
        {"loop_seconds = '5'\n", "invalid type: string \"5\", expected f32", "loop_seconds"},
        {"loop_seconds = [1]\n", "invalid type: sequence, expected f32", "loop_seconds"},
        {"loop_seconds = 1e999\n", "floating-point number overflowed", "loop_seconds"},
        {"[message]\nfade_seconds = 'x'\n", "invalid type: string \"x\", expected f32",
         "message.fade_seconds"},
        {"exit_hint = 5\n", "invalid type: integer `5`, expected a string", "exit_hint"},
        {"[sky]\nenabled = 1\n", "invalid type: integer `1`, expected a boolean", "sky.enabled"},
        {"[sky]\nenabled = 0\n", "invalid type: integer `0`, expected a boolean", "sky.enabled"},
        {"[sky]\nenabled = 'true'\n", "invalid type: string \"true\", expected a boolean", "sky.enabled"},
        {"[sky]\nenabled = { a = 1 }\n", "invalid type: map, expected a boolean", "sky.enabled"},
        {"[sky]\nenabled = 1979-05-27\n", "invalid type: map, expected a boolean", "sky.enabled"},
        {"[browsers]\nrestore_on_close = 1\n", "invalid type: integer `1`, expected a boolean",
         "browsers.restore_on_close"},
        {"[audio]\nmuted = 1\n", "invalid type: integer `1`, expected a boolean", "audio.muted"},
        {"[audio]\nwaveform = 3\n", "invalid type: integer `3`, expected a string", "audio.waveform"},
        {"[stats]\nshow_days = 1\n", "invalid type: integer `1`, expected a boolean", "stats.show_days"},
        {"[grass]\ntile = 3\n", "invalid type: integer `3`, expected a string", "grass.tile"},
        {"[grass]\ntile = 1979-05-27\n", "invalid type: map, expected a string", "grass.tile"},
        {"[decorations]\nbig = 1979-05-27\n", "invalid type: map, expected a string", "decorations.big"},
        {"[hotkey]\nwindows = 1979-05-27\n", "invalid type: map, expected a string", "hotkey.windows"},
        {"[assignments]\nbig_2 = 7\n", "invalid type: integer `7`, expected a string", "assignments.big_2"},
        {"[assignments]\nbig_2 = ['x']\n", "invalid type: sequence, expected a string", "assignments.big_2"},
        {"assignments = ['a', 1]\n", "invalid type: integer `1`, expected a string", "assignments"},
        // Lists of texts.
        {"[browsers]\nnames = ['firefox', 3]\n", "invalid type: integer `3`, expected a string",
         "browsers.names"},
        {"[browsers]\nnames = [1979-05-27]\n", "invalid type: map, expected a string", "browsers.names"},
        {"[browsers]\nnames = { a = 1 }\n", "invalid type: map, expected a sequence", "browsers.names"},
        {"[browsers.names]\n", "invalid type: map, expected a sequence", "browsers.names"},
        {"[browsers]\nnames = 'chrome'\n", "invalid type: string \"chrome\", expected a sequence",
         "browsers.names"},
        // Pairs and colours.
        {"cell_size = [12]\n", "invalid length 1, expected an array of length 2", "cell_size"},
        {"cell_size = []\n", "invalid length 0, expected an array of length 2", "cell_size"},
        {"cell_size = 12\n", "invalid type: integer `12`, expected an array of length 2", "cell_size"},
        {"cell_size = { a = 1 }\n", "invalid type: map, expected an array of length 2", "cell_size"},
        {"cell_size = [12, -1]\n", "invalid value: integer `-1`, expected u32", "cell_size"},
        {"[[personality]]\ncolor = [255, 128]\n", "invalid length 2, expected an array of length 3",
         "personality.color"},
        {"[[personality]]\ncolor = []\n", "invalid length 0, expected an array of length 3",
         "personality.color"},
        {"[[personality]]\ncolor = [256, 0, 0]\n", "invalid value: integer `256`, expected u8",
         "personality.color"},
        {"[[personality]]\ncolor = [-1, 0, 0]\n", "invalid value: integer `-1`, expected u8",
         "personality.color"},
        {"[[personality]]\ncolor = [300]\n", "invalid value: integer `300`, expected u8",
         "personality.color"},
        {"[[personality]]\ncolor = [1.0, 0, 0]\n", "invalid type: floating point `1.0`, expected u8",
         "personality.color"},
        {"[[personality]]\ncolor = { r = 1 }\n", "invalid type: map, expected an array of length 3",
         "personality.color"},
        {"[[personality]]\ncolor = 255\n", "invalid type: integer `255`, expected an array of length 3",
         "personality.color"},
        {"[[personality]]\ncolor = 'red'\n", "invalid type: string \"red\", expected an array of length 3",
         "personality.color"},
        {"[[personality]]\ncolor = 1979-05-27\n", "invalid type: map, expected an array of length 3",
         "personality.color"},
        // Named choices.
        {"[weather]\nmode = 'Rain'\n",
         "unknown variant `Rain`, expected one of `off`, `auto`, `rain`, `snow`, `wind`, `lightning`",
         "weather.mode"},
        {"[weather]\nmode = ''\n",
         "unknown variant ``, expected one of `off`, `auto`, `rain`, `snow`, `wind`, `lightning`",
         "weather.mode"},
        {"[message]\nposition = 'bottom-left'\n",
         "unknown variant `bottom-left`, expected one of `above_grass`, `bottom_left`, `bottom_right`",
         "message.position"},
        {"[message]\nposition = 'Bottom_Left'\n",
         "unknown variant `Bottom_Left`, expected one of `above_grass`, `bottom_left`, `bottom_right`",
         "message.position"},
        {"hint_corner = 'bottom_left'\n",
         "unknown variant `bottom_left`, expected `bottom-left` or `bottom-right`", "hint_corner"},
        {"monitor = 'Cursor'\n", "unknown variant `Cursor`, expected `cursor` or `primary`", "monitor"},
        {"monitor = 'cursor '\n", "unknown variant `cursor `, expected `cursor` or `primary`", "monitor"},
        {"monitor = ''\n", "unknown variant ``, expected `cursor` or `primary`", "monitor"},
        {"[weather]\nmode = {}\n", "wanted exactly 1 element, found 0 elements", "weather.mode"},
        {"[weather]\nmode = { snow = {}, rain = {} }\n", "wanted exactly 1 element, more than 1 element",
         "weather.mode"},
        {"[weather]\nmode = 3\n", "wanted string or table", "weather.mode"},
        {"[weather]\nmode = { snow = 1 }\n", "expected table, found integer", "weather.mode"},
        {"monitor = { primary = 1 }\n", "expected table, found integer", "monitor"},
        {"monitor = { primary = 1.5 }\n", "expected table, found float", "monitor"},
        {"monitor = { primary = true }\n", "expected table, found boolean", "monitor"},
        {"monitor = { primary = 'x' }\n", "expected table, found string", "monitor"},
        {"monitor = { primary = 1979-05-27 }\n", "expected table, found datetime", "monitor"},
        {"monitor = { primary = [1] }\n", "expected empty array", "monitor"},
        {"monitor = { primary = { a = 1 } }\n", "expected empty table", "monitor"},
        {"monitor = {}\n", "wanted exactly 1 element, found 0 elements", "monitor"},
        {"monitor = { cursor = {}, primary = {} }\n", "wanted exactly 1 element, more than 1 element",
         "monitor"},
        {"monitor = { left = 5 }\n", "unknown variant `left`, expected `cursor` or `primary`", "monitor"},
        {"monitor = 1\n", "wanted string or table", "monitor"},
        {"monitor = true\n", "wanted string or table", "monitor"},
        {"monitor = 1979-05-27\n", "wanted string or table", "monitor"},
        {"monitor = ['cursor']\n", "wanted string or table", "monitor"},
        {"monitor = 18446744073709551616\n", "wanted string or table", "monitor"},
        // Records given the wrong kind.
        {"balloons = 5\n", "invalid type: integer `5`, expected struct BalloonsConfig", "balloons"},
        {"balloons = [3, 'x']\n", "invalid type: string \"x\", expected u32", "balloons"},
        {"[[balloons]]\nmax = 1\n", "invalid type: map, expected usize", "balloons"},
        {"hotkey = 5\n", "invalid type: integer `5`, expected struct HotkeyConfig", "hotkey"},
        {"sky = true\n", "invalid type: boolean `true`, expected struct SkyConfig", "sky"},
        {"[[sky]]\nenabled = true\n", "invalid type: map, expected a boolean", "sky"},
        {"[[weather]]\nmode = 'rain'\n",
         "unknown variant `mode`, expected one of `off`, `auto`, `rain`, `snow`, `wind`, `lightning`",
         "weather"},
        {"assignments = 5\n", "invalid type: integer `5`, expected struct AssignmentsConfig", "assignments"},
        {"decorations = true\n", "invalid type: boolean `true`, expected struct DecorationsConfig",
         "decorations"},
        {"stats = true\n", "invalid type: boolean `true`, expected struct StatsConfig", "stats"},
        {"message = 2.5\n", "invalid type: floating point `2.5`, expected struct MessageConfig", "message"},
        {"grass = 'x'\n", "invalid type: string \"x\", expected struct GrassConfig", "grass"},
        {"audio = 1\n", "invalid type: integer `1`, expected struct AudioConfig", "audio"},
        {"weather = 1\n", "invalid type: integer `1`, expected struct WeatherConfig", "weather"},
        {"browsers = 1\n", "invalid type: integer `1`, expected struct BrowsersConfig", "browsers"},
        // Lists of records.
        {"[backdrop]\nimage = 'x'\n", "invalid type: map, expected a sequence", "backdrop"},
        {"[personality]\nslot = 'big_1'\n", "invalid type: map, expected a sequence", "personality"},
        {"backdrop = 'x'\n", "invalid type: string \"x\", expected a sequence", "backdrop"},
        {"backdrop = 1979-05-27\n", "invalid type: map, expected a sequence", "backdrop"},
        {"personality = 1\n", "invalid type: integer `1`, expected a sequence", "personality"},
        {"backdrop = [5]\n", "invalid type: integer `5`, expected struct BackdropConfig", "backdrop"},
        {"personality = [1]\n", "invalid type: integer `1`, expected struct PersonalityConfig",
         "personality"},
        // Literals are judged even where they are skipped.
        {"[balloons]\nextra = 340282366920938463463374607431768211456\n", "integer number overflowed",
         "balloons.extra"},
        {"unknown = 1e999\n", "floating-point number overflowed", "unknown"},
        {"[more]\nlist = [[1, { deep = -1e999 }]]\n", "floating-point number overflowed", "more.list.deep"},
        {"a = 1e999\nfps_cap = 'x'\n", "floating-point number overflowed", "a"},
        {"zzz = 1e999\nfps_cap = 'x'\n", "invalid type: string \"x\", expected u32", "fps_cap"},
        {"balloons = [1e999]\n", "floating-point number overflowed", "balloons"},
        // The TOML reader's own refusal of a repeated key.
        {"[balloons]\nmax = 1\nmax = 2\n", "duplicate key: `max`", ""},
    };
    // As in the accepting test, one loop applies the same checks to every row, and the trace tells
    // which text failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto config = Config::from_toml_text(c.text);
        // Calling error() is valid only on a failed result, so the test must stop here if the text
        // was accepted.
        ASSERT_FALSE(config.has_value());
        const toml::Error& e = config.error();
        EXPECT_EQ(e.message, c.message);
        // The path is checked apart from the message because, in the text form, the message does
        // not mention the key.
        EXPECT_EQ(joined(e.key_path), c.path);
        // Every error of the text path shows its position in the text.
        ASSERT_TRUE(e.span.has_value());
        // Both the span and the source text are needed to show a position: the span gives byte
        // offsets, and the source is what they are counted in.
        ASSERT_TRUE(e.source.has_value());
        EXPECT_TRUE(e.display().starts_with("TOML parse error at line ")) << e.display();
    }
}

TEST(ConfigRead, RendersStringsInTheirQuotedDebugForm) {
    const auto config = Config::from_toml_text("fps_cap = \"a\\tb\\u0001\\\"\\\\\xc3\xa9\"\n");
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message, "invalid type: string \"a\\tb\\u{1}\\\"\\\\\xc3\xa9\", expected u32");
}

// A value, key or literal of the file is quoted as its first 40 characters (cut on a
// character boundary, "…" after them) with its control characters escaped, so that a
// message stays small and no byte of the file that moves a console's cursor reaches it.
TEST(ConfigRead, QuotesAtMostFortyCharactersOfEachValueKeyAndLiteral) {
    // Repeats a piece n times. The count is of pieces, not bytes, so forty of the two-byte é make
    // 80 bytes, which is how a cut by bytes is told apart from a cut by characters.
    const auto times = [](std::string_view piece, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    // The ellipsis is appended after the forty characters and is not counted among them.
    const std::string e = "\u2026";
    // A key well over the limit. The next line is the form in which messages must quote it.
    const std::string k100 = times("k", 100);
    const std::string k40 = times("k", 40) + e;
    // The texts are built at run time, so the rows own std::string objects instead of pointing at
    // literals. The name is what appears in a failure trace, as the texts are long or hold escape
    // sequences.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a long string", "fps_cap = \"" + times("a", 2000) + "\"\n",
         "invalid type: string \"" + times("a", 40) + e + "\", expected u32"},
        {"40 characters are whole", "fps_cap = \"" + times("a", 40) + "\"\n",
         "invalid type: string \"" + times("a", 40) + "\", expected u32"},
        {"cut by characters", "fps_cap = \"" + times("\u00e9", 2000) + "\"\n",
         "invalid type: string \"" + times("\u00e9", 40) + e + "\", expected u32"},
        {"an unknown variant", "monitor = \"" + times("x", 100) + "\"\n",
         "unknown variant `" + times("x", 40) + e + "`, expected `cursor` or `primary`"},
        {"an unknown variant holding an ESC sequence", "monitor = \"a\\u001b[2J\"\n",
         "unknown variant `a\\u{1b}[2J`, expected `cursor` or `primary`"},
        {"an unknown variant as a key", "monitor = { \"" + k100 + "\" = {} }\n",
         "unknown variant `" + k40 + "`, expected `cursor` or `primary`"},
        {"a duplicate key", k100 + " = 1\n" + k100 + " = 2\n", "duplicate key: `" + k40 + "`"},
        {"a duplicate key written with escapes", "\"\\u001b\" = 1\n\"\\e\" = 2\n",
         "duplicate key: `\\u{1b}`"},
        {"a table that cannot be extended", k100 + " = {}\n[" + k100 + ".x]\n",
         "cannot extend the inline table `" + k40 + "`"},
        {"a float literal", "fps_cap = 1." + times("1", 100) + "x\n",
         "invalid float `1." + times("1", 38) + e + "`"},
        {"an integer literal", "fps_cap = 0x" + times("g", 100) + "\n",
         "invalid integer `0x" + times("g", 38) + e + "`"},
        {"leading zeros", "fps_cap = 0" + times("1", 100) + "\n",
         "invalid number `0" + times("1", 39) + e + "`: leading zeros are not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = Config::from_toml_text(c.text);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().message, c.message);
        // With its quoted line: the header, then well under 1 KB.
        EXPECT_LT(config.error().display().size(), 1024u) << config.error().display();
    }
}

TEST(ConfigRead, ErrorDisplayPointsAtTheOffendingValue) {
    std::string text = "# config\n";
    for (int i = 0; i < 9; ++i) text += "\n";
    text += "[balloons]\nmax = \"5\"\n";
    const auto config = Config::from_toml_text(text);
    ASSERT_FALSE(config.has_value());
    // The column counts from 1: `max = ` takes six characters, so the value starts at column 7.
    // The three carets cover the text with its quotes.
    EXPECT_EQ(config.error().display(),
              "TOML parse error at line 12, column 7\n"
              "   |\n"
              "12 | max = \"5\"\n"
              "   |       ^^^\n"
              "invalid type: string \"5\", expected usize\n");
    // With a one-digit line number the gutter is one space narrower. The error is the array as a
    // whole, so six carets underline `[1, 2]` from column 13.
    const auto third = Config::from_toml_text("fps_cap = 30\nmax_cols = 4096\nexit_hint = [1, 2]\n");
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().display(),
              "TOML parse error at line 3, column 13\n"
              "  |\n"
              "3 | exit_hint = [1, 2]\n"
              "  |             ^^^^^^\n"
              "invalid type: sequence, expected a string\n");
    // A positional element carries its own position; a section its value's.
    const auto element = Config::from_toml_text("balloons = [3, 'x']\r\n");
    ASSERT_FALSE(element.has_value());
    // The carets sit under 'x' at column 16, not under the array at column 12. The input line ends
    // in \r\n, and the quoted line must appear without the carriage return.
    EXPECT_EQ(element.error().display(),
              "TOML parse error at line 1, column 16\n"
              "  |\n"
              "1 | balloons = [3, 'x']\n"
              "  |                ^^^\n"
              "invalid type: string \"x\", expected u32\n");
}

// The number is the field's place in the record and so also its position in the array form. An
// unmatched name gives one past the last field: AudioField ends with waveform at 4, so `Waveform`
// yields 5. Inserting or moving a field shifts these numbers and the meaning of positional files
// with them.
TEST(ConfigRead, IdentifiesKeysByExactName) {
    EXPECT_EQ(ConfigField::from_name("loop_seconds"), 0u);
    EXPECT_EQ(ConfigField::from_name("hint_corner"), 6u);
    EXPECT_EQ(ConfigField::from_name("backdrop"), 14u);
    EXPECT_EQ(ConfigField::from_name("personality"), 19u);
    EXPECT_EQ(ConfigField::from_name("Personality"), ConfigField::unknown);
    EXPECT_EQ(AudioField::from_name("waveform"), 4u);
    EXPECT_EQ(AudioField::from_name("Waveform"), 5u);
    EXPECT_EQ(BalloonsField::from_name("pendulum_period"), 8u);
    // A trailing space is part of the name, so this does not match `max` and gives the unknown
    // index.
    EXPECT_EQ(BalloonsField::from_name("max "), 9u);
    EXPECT_EQ(AssignmentsField::from_name("big_2"), 1u);
    EXPECT_EQ(AssignmentsField::from_name("small_1"), 2u);
    EXPECT_EQ(AssignmentsField::from_name("balloon_5"), 15u);
    // `small_10` falls to the unknown index 16, just past balloon_5 at 15. The digits are part of
    // an exact name and are not parsed as a number.
    EXPECT_EQ(AssignmentsField::from_name("small_10"), 16u);
    EXPECT_EQ(PersonalityField::from_name("color"), 5u);
    EXPECT_EQ(PersonalityField::from_name("colour"), 6u);
}

// Looks choices up directly, without a document. The error text is the same as in the file tests,
// so both routes must give one wording. Capitals and a leading space are not forgiven.
TEST(ConfigRead, ChoicesByName) {
    EXPECT_EQ(from_name<MonitorChoice>("primary").value(), MonitorChoice::Primary);
    EXPECT_EQ(from_name<HintCorner>("bottom-left").value(), HintCorner::BottomLeft);
    EXPECT_EQ(from_name<MessagePosition>("bottom_right").value(), MessagePosition::BottomRight);
    EXPECT_EQ(from_name<WeatherMode>("lightning").value(), WeatherMode::Lightning);
    EXPECT_EQ(from_name<MonitorChoice>("Primary").error().message,
              "unknown variant `Primary`, expected `cursor` or `primary`");
    EXPECT_EQ(from_name<HintCorner>(" bottom-left").error().message,
              "unknown variant ` bottom-left`, expected `bottom-left` or `bottom-right`");
    EXPECT_FALSE(from_name<WeatherMode>("OFF").has_value());
    // The settings panel reads its choices through a one-line document.
    const auto doc = toml::parse("value = \"above_grass\"");
    ASSERT_TRUE(doc.has_value());
    // The result of find is dereferenced without a check because the key stands in the literal
    // just above. The choice then goes through the same name lookup as the cases above.
    EXPECT_EQ(from_name<MessagePosition>(doc->root().find("value")->as_string()).value(),
              MessagePosition::AboveGrass);
}

// Each section can be read alone from a node, which exercises the readers without a whole Config
// around them. A section type has a reader for one record, and the list sections have one for an
// array of records.
TEST(ConfigRead, SectionReadersTakeOneValue) {
    const auto doc = toml::parse("b = { max = 2 }\nl = [{ image = 'x' }]\nbad = [1]\n");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(BalloonsConfig::deserialize_doc(*doc->root().find("b")).value().max, 2u);
    EXPECT_EQ(BackdropConfig::deserialize_doc_list(*doc->root().find("l")).value().at(0).image, "x");
    const auto bad = PersonalityConfig::deserialize_doc_list(*doc->root().find("bad"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "invalid type: integer `1`, expected struct PersonalityConfig");
    // The span is a half-open byte range in the whole document. The first line takes 16 bytes and
    // the second 22, so the third starts at 38; `bad = [` adds 7, which puts the digit at 45 and
    // its end at 46.
    EXPECT_EQ(bad.error().span, (toml::Span{45, 46}));
    // This phrase is what follows "expected" in a message about a wrong kind, as in the error
    // checked above.
    EXPECT_EQ(Config::expecting(), "struct Config");
    EXPECT_EQ(AudioConfig::expecting(), "struct AudioConfig");
    EXPECT_EQ(PersonalityConfig::expecting(), "struct PersonalityConfig");
}

// Text always gives a table root; the other kinds reach the whole-configuration reader
// only as a node handed to it directly.
TEST(ConfigRead, WholeConfigFromAnyDocumentValue) {
    // The first array gives one element per Config field in declaration order and then a surplus
    // 'extra', which this form ignores. Many of the elements are positional arrays themselves:
    // [['x']] is the browsers section whose first field, names, is the list ['x'].
    const auto doc = toml::parse(
        "positional = [5, [1, 2], 'primary', 7, 8, 'h', 'bottom-left', [2], ['w'], [['x']], [], ['m'], "
        "[false], ['t'], [['b.png']], ['rain'], [true], ['big'], [0.5], [['big_1']], 'extra']\n"
        "short = [5]\nwhen = 1979-05-27\ntext = 'x'\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    const toml::Node& root = doc->root();
    const auto full = Config::deserialize_doc(*root.find("positional"));
    ASSERT_TRUE(full.has_value()) << full.error().display();
    // The empty array at the assignments position sets nothing, so that section is missing from
    // this list of changes.
    EXPECT_EQ(*full, with([](Config& c) {
        c.loop_seconds = 5.0f;
        c.cell_size = {1, 2};
        c.monitor = MonitorChoice::Primary;
        c.max_cols = 7;
        c.fps_cap = 8;
        c.exit_hint = "h";
        c.hint_corner = HintCorner::BottomLeft;
        c.balloons.max = 2;
        c.hotkey.windows = "w";
        c.browsers.names = {"x"};
        c.message.text = "m";
        c.sky.enabled = false;
        c.grass.tile = "t";
        c.backdrop = {{"b.png", 160, 18}};
        c.weather.mode = WeatherMode::Rain;
        c.stats.show_days = true;
        c.decorations.big = "big";
        c.audio.volume = 0.5f;
        c.personality = {{"big_1"}};
    }));
    // A short array is enough at the top level as well: one element sets loop_seconds and the rest
    // stay at their defaults.
    EXPECT_EQ(Config::deserialize_doc(*root.find("short")).value(),
              with([](Config& c) { c.loop_seconds = 5.0f; }));
    // A date node behaves here as a map without known keys, so it reads as an untouched
    // configuration and is not refused.
    EXPECT_EQ(Config::deserialize_doc(*root.find("when")).value(), Config::defaults());
    const auto text = Config::deserialize_doc(*root.find("text"));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "invalid type: string \"x\", expected struct Config");
    // The node was handed over directly and no key was entered on the way, so the path is empty
    // even though the node sits under `text` in its document.
    EXPECT_TRUE(text.error().key_path.empty());
}

// ---------------------------------------------------------------------------------
// The value form.

Value table(std::initializer_list<std::pair<const std::string, Value>> entries) {
    // The pair's key is const because that is the element type of a map's initializer list.
    // Calling table({}) gives an empty table.
    return Value(ValueTable(entries));
}
// Round brackets with an initializer_list argument build an array of exactly these elements.
// Compare ValueArray(10, Value(1)) further down, which means ten copies of one value.
Value array(std::initializer_list<Value> elements) { return Value(ValueArray(elements)); }
// A date with neither of the two optional parts. The value form treats it as the string
// "1979-05-27", while the text form treats it as a map, so this one input shows where the two
// readers differ.
Value date() { return Value(toml::DateTime{toml::Date{1979, 5, 27}, std::nullopt, std::nullopt, false}); }

// The same idea as ReadCase, with a value built in memory in place of text.
struct ValueCase {
    Value input;
    std::function<void(Config&)> change;
};

// An owned Value follows the same schema: unknown keys are skipped, arrays fill fields by position
// and absent fields take their defaults. The difference that shows in the accepted rows is the
// date, which is text here. `exit_hint` takes it as "1979-05-27", while the text form refuses a
// date for a string field.
TEST(ConfigValue, ReadsTheSameSchemaFromAnOwnedValue) {
    const ValueCase cases[] = {
        {table({}), [](Config&) {}},
        {table({{"unknown", table({{"x", Value(1e300)}})}, {"Fps_cap", Value("x")}}), [](Config&) {}},
        {array({}), [](Config&) {}},
        {array({Value(5)}), [](Config& c) { c.loop_seconds = 5.0f; }},
        {table({{"exit_hint", date()}}), [](Config& c) { c.exit_hint = "1979-05-27"; }},
        {table({{"decorations", table({{"big", date()}})}}),
         [](Config& c) { c.decorations.big = "1979-05-27"; }},
        {table({{"backdrop", array({table({{"image", date()}})})}}),
         [](Config& c) {
             // The date becomes the image name, and the layer's size comes from the record's
             // defaults.
             c.backdrop = {{"1979-05-27", 160, 18}};
         }},
        {table({{"weather", array({Value("rain"), Value(1.5), Value(7)})}}),
         [](Config& c) {
             // An array with exactly as many elements as the section has fields is accepted; a
             // fourth one is refused in the error test below.
             c.weather = {WeatherMode::Rain, 1.5f, 7};
         }},
        {table({{"weather", table({{"seed", Value(std::int64_t{9223372036854775807})}})}}),
         [](Config& c) { c.weather.seed = 9223372036854775807ull; }},
        {table({{"monitor", table({{"primary", table({})}})}}),
         [](Config& c) { c.monitor = MonitorChoice::Primary; }},
        {table({{"hotkey", array({date()})}}), [](Config& c) { c.hotkey.windows = "1979-05-27"; }},
        {table({{"cell_size", array({Value(1), Value(2)})}, {"sky", table({{"enabled", Value(false)}})}}),
         [](Config& c) {
             // Two unrelated keys in one table, so that a reader that stopped after the first
             // would be caught.
             c.cell_size = {1, 2};
             c.sky.enabled = false;
         }},
    };
    for (const auto& c : cases) {
        const auto config = Config::deserialize_value(c.input);
        ASSERT_TRUE(config.has_value()) << config.error().display();
        EXPECT_EQ(*config, with(c.change));
    }
}

// The expected text is the whole display, not just the message: the message line, followed by an
// "in `...`" line with the dotted key path if there is one.
struct ValueErrorCase {
    Value input;
    const char* display;
};

// Makes n distinct texts, "0" to n - 1, to overfill sections whose fields are all strings.
// Seventeen is one more than the assignments hold and three is one more than the decorations hold,
// so the length is the one thing wrong with the input.
Value strings(int n) {
    ValueArray a;
    for (int i = 0; i < n; ++i) a.push_back(Value(std::to_string(i)));
    return Value(std::move(a));
}

// The value form is stricter than the text form in one way: surplus array elements are an error
// instead of being ignored. The message gives the actual total, such as "invalid length 3" for a
// three-element cell_size. Too few elements remain fine for a section but not for a fixed-size
// pair or colour.
TEST(ConfigValue, RefusesWithTheMessageAndTheKeyPathLine) {
    // A sound positional configuration with one element too many.
    const Value twenty_one = array({Value(20.0),
                                    array({Value(12), Value(24)}),
                                    Value("cursor"),
                                    Value(4096),
                                    Value(30),
                                    Value("hint"),
                                    Value("bottom-right"),
                                    table({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    array({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    table({}),
                                    array({}),
                                    Value(1)});
    // In the rows for overlong sections the leading elements are valid, so the reader gets through
    // them and fails on the length alone. Ten ones suit balloons because integers are also
    // accepted for its float fields. The 21-element configuration fails at the top level and so
    // has no "in" line. With both fps_cap and audio wrong, audio is reported, since keys are
    // visited in byte order here too.
    const ValueErrorCase cases[] = {
        {table({{"fps_cap", Value(30.0)}}),
         "invalid type: floating point `30.0`, expected u32\nin `fps_cap`\n"},
        {table({{"fps_cap", Value(-1)}}), "invalid value: integer `-1`, expected u32\nin `fps_cap`\n"},
        {table({{"max_cols", Value(-1)}}), "invalid value: integer `-1`, expected usize\nin `max_cols`\n"},
        {table({{"cell_size", array({Value(1), Value(2), Value(3)})}}),
         "invalid length 3, expected fewer elements in array\nin `cell_size`\n"},
        {table({{"cell_size", array({Value(1)})}}),
         "invalid length 1, expected an array of length 2\nin `cell_size`\n"},
        {table({{"cell_size", table({})}}),
         "invalid type: map, expected an array of length 2\nin `cell_size`\n"},
        {table({{"cell_size", Value(5)}}),
         "invalid type: integer `5`, expected an array of length 2\nin `cell_size`\n"},
        {table({{"fps_cap", Value(-1)}, {"audio", table({{"volume", Value("x")}})}}),
         "invalid type: string \"x\", expected f32\nin `audio.volume`\n"},
        {twenty_one, "invalid length 21, expected fewer elements in array\n"},
        {Value("x"), "invalid type: string \"x\", expected struct Config\n"},
        {Value(5), "invalid type: integer `5`, expected struct Config\n"},
        {date(), "invalid type: string \"1979-05-27\", expected struct Config\n"},
        {table({{"sky", date()}}),
         "invalid type: string \"1979-05-27\", expected struct SkyConfig\nin `sky`\n"},
        {table({{"stats", table({{"show_days", Value(1)}})}}),
         "invalid type: integer `1`, expected a boolean\nin `stats.show_days`\n"},
        {table({{"stats", array({Value(true), Value(5)})}}),
         "invalid length 2, expected fewer elements in array\nin `stats`\n"},
        {table({{"stats", date()}}),
         "invalid type: string \"1979-05-27\", expected struct StatsConfig\nin `stats`\n"},
        {table({{"grass", array({Value("t"), Value(5)})}}),
         "invalid length 2, expected fewer elements in array\nin `grass`\n"},
        {table({{"monitor", Value(1)}}), "invalid type: unit variant, expected string only\nin `monitor`\n"},
        {table({{"monitor", Value(true)}}),
         "invalid type: unit variant, expected string only\nin `monitor`\n"},
        {table({{"monitor", date()}}), "invalid type: unit variant, expected string only\nin `monitor`\n"},
        {table({{"monitor", array({Value("cursor")})}}),
         "invalid type: unit variant, expected string only\nin `monitor`\n"},
        {table({{"monitor", table({})}}), "wanted exactly 1 element, found 0 elements\nin `monitor`\n"},
        {table({{"monitor", table({{"primary", date()}})}}), "expected table, found string\nin `monitor`\n"},
        {table({{"weather", table({{"mode", Value(2)}})}}),
         "invalid type: unit variant, expected string only\nin `weather.mode`\n"},
        {table({{"weather", array({Value("rain"), Value(1.5), Value(7), Value(1)})}}),
         "invalid length 4, expected fewer elements in array\nin `weather`\n"},
        {table({{"balloons", Value(ValueArray(10, Value(1)))}}),
         "invalid length 10, expected fewer elements in array\nin `balloons`\n"},
        {table({{"assignments", strings(17)}}),
         "invalid length 17, expected fewer elements in array\nin `assignments`\n"},
        {table({{"message", array({Value("a"), Value("bottom_left"), Value(2.5), Value(1)})}}),
         "invalid length 4, expected fewer elements in array\nin `message`\n"},
        {table({{"decorations", strings(3)}}),
         "invalid length 3, expected fewer elements in array\nin `decorations`\n"},
        {table({{"decorations", date()}}),
         "invalid type: string \"1979-05-27\", expected struct DecorationsConfig\nin `decorations`\n"},
        {table({{"audio", date()}}),
         "invalid type: string \"1979-05-27\", expected struct AudioConfig\nin `audio`\n"},
        {table({{"personality", array({date()})}}),
         "invalid type: string \"1979-05-27\", expected struct PersonalityConfig\nin `personality`\n"},
        {table({{"personality",
                 array({table({{"color", array({Value(255), Value(120), Value(60), Value(9)})}})})}}),
         "invalid length 4, expected fewer elements in array\nin `personality.color`\n"},
        {table({{"personality", array({array({Value("big_1"), Value(2.0), Value(1.0), Value(0), Value(0.0),
                                              array({Value(1), Value(2), Value(3)}), Value(7)})})}}),
         "invalid length 7, expected fewer elements in array\nin `personality`\n"},
        {table({{"backdrop", date()}}),
         "invalid type: string \"1979-05-27\", expected a sequence\nin `backdrop`\n"},
        {table({{"backdrop", table({})}}), "invalid type: map, expected a sequence\nin `backdrop`\n"},
        {table({{"browsers", table({{"names", table({})}})}}),
         "invalid type: map, expected a sequence\nin `browsers.names`\n"},
        {table({{"sky", table({{"enabled", date()}})}}),
         "invalid type: string \"1979-05-27\", expected a boolean\nin `sky.enabled`\n"},
        {table({{"balloons", table({{"max", Value(-1)}})}}),
         "invalid value: integer `-1`, expected usize\nin `balloons.max`\n"},
    };
    for (const auto& c : cases) {
        const auto config = Config::deserialize_value(c.input);
        ASSERT_FALSE(config.has_value()) << c.display;
        // An owned value was not read from a text, so there is no position to give, and the key
        // path line takes the place of the quoted source.
        EXPECT_FALSE(config.error().span.has_value());
        EXPECT_EQ(config.error().display(), c.display);
    }
}

}  // namespace
}  // namespace zembrio

namespace zembrio {
namespace {

// Mutated configuration files: every outcome is a Config or one positioned error.
TEST(ConfigRead, MutatedConfigurationFilesNeverBreakTheReader) {
    // The first seed is the default configuration as the program writes it, which covers the named
    // form of the sections. The second mixes positional arrays, the one-key table choices and
    // lists of records. The third holds 1e999 under an unknown key, which is refused even there
    // until a mutation removes it.
    const std::string seeds[] = {
        config_to_toml(Config::defaults()).value(),
        "balloons = [3, 20]\nmonitor = { primary = {} }\n[[backdrop]]\nimage = 'a'\n[[personality]]\ncolor = "
        "[1, 2, "
        "3]\n[weather]\nmode = { snow = [] }\n",
        "weather = ['rain', 1.5, 7]\nmessage = ['x', 'bottom_left']\nextra = [[1e999], { a = 1 }]\n",
    };
    // Fragments inserted whole: brackets, quotes and separators that change the structure, and
    // values at the edge of a rule, such as 1e999, a date, or 2^64, which is one above the largest
    // u64. Random single bytes would seldom form these.
    static constexpr std::string_view kTokens[] = {"[",
                                                   "]",
                                                   "{",
                                                   "}",
                                                   "=",
                                                   ",",
                                                   "\"",
                                                   "'",
                                                   "\n",
                                                   "1e999",
                                                   "-1",
                                                   "1979-05-27",
                                                   "[[personality]]\n",
                                                   "18446744073709551616",
                                                   "x",
                                                   "true",
                                                   "{}",
                                                   "[]",
                                                   "0.5",
                                                   "."};
    // A fixed seed gives the same sequence on every platform, as the standard defines this
    // generator's output exactly. Plain remainders are used in place of the standard
    // distributions, whose results may differ between libraries. Any added or removed draw changes
    // all the later mutations.
    std::mt19937_64 rng(5);
    int read = 0;
    for (int round = 0; round < 10000; ++round) {
        // Each round works on a fresh copy, so damage does not build up from one round to the
        // next.
        std::string text = seeds[rng() % std::size(seeds)];
        // One to three edits per round keep the text close to a valid file, so that many rounds
        // get past the TOML syntax and into the section readers.
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            // The plus one makes the end of the text a possible place to insert, and it keeps the
            // divisor above zero if earlier edits have left the text empty.
            const std::size_t at = rng() % (text.size() + 1);
            // At the very end there is nothing to erase, so that case goes to the insertion
            // whatever the draw says.
            if (rng() % 2 && at < text.size()) {
                // Removes one to six bytes. A count that runs past the end is cut to what is left,
                // as std::string::erase defines it.
                text.erase(at, 1 + rng() % 6);
            } else {
                text.insert(at, kTokens[rng() % std::size(kTokens)]);
            }
        }
        const auto config = Config::from_toml_text(text);
        // A readable result is only counted. The mutation is random, so there is no expected
        // Config to compare it with.
        if (config) {
            ++read;
            continue;
        }
        const toml::Error& e = config.error();
        ASSERT_TRUE(e.span.has_value()) << e.message << "\n" << text;
        // The end of the span is exclusive and may equal the size of the text, as for an error
        // found at the end of the input. Anything larger would point outside the text.
        ASSERT_LE(e.span->end, text.size()) << e.message << "\n" << text;
        ASSERT_TRUE(e.display().starts_with("TOML parse error at line ")) << text;
    }
    EXPECT_GT(read, 100);  // the mutations leave enough readable files to reach the section readers
}

}  // namespace
}  // namespace zembrio
