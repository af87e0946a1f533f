// The whole configuration as one plain record: everything config.toml can say, with a
// default for every value. Fields are declared in the key order of the written file,
// which is also the order in which a section given as an array is read.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"
#include "core/slots.hpp"
#include "core/toml/error.hpp"
#include "core/toml/value.hpp"

// <rpcndr.h> (pulled in by several Windows headers) defines `small` as a macro, which
// would rename DecorationsConfig::small. Shell files that include such headers after this
// one must #undef it as well.
#ifdef small
#undef small
#endif

namespace zembrio {

struct RepairLog;     // core/config_repair.hpp
struct AssetLookup;   // core/config_repair.hpp
struct SettingRow;    // core/settings.hpp
struct SettingValue;  // core/settings.hpp

enum class MonitorChoice : std::uint8_t { Cursor = 0, Primary = 1 };
enum class HintCorner : std::uint8_t { BottomLeft = 0, BottomRight = 1 };
enum class MessagePosition : std::uint8_t { AboveGrass = 0, BottomLeft = 1, BottomRight = 2 };
enum class WeatherMode : std::uint8_t { Off = 0, Auto = 1, Rain = 2, Snow = 3, Wind = 4, Lightning = 5 };

// The written names of config.toml ("cursor", "bottom-right", "above_grass", "lightning").
std::string_view name(MonitorChoice v);
std::string_view name(HintCorner v);
std::string_view name(MessagePosition v);
std::string_view name(WeatherMode v);

struct BalloonsConfig {
    std::uint64_t max = 5;
    std::uint32_t balloon_radius_rows = 36;
    std::uint32_t rope_min_small = 55;
    std::uint32_t rope_min_big = 85;
    std::uint32_t rope_max = 150;
    float pendulum_g = 9.8f;
    float pendulum_damp = 0.35f;
    float pendulum_drive = 0.9f;
    float pendulum_period = 1.6f;

    // Reading and writing (core/config_schema.cpp): the text that a type error names as
    // expected ("struct BalloonsConfig"), the readers of a document node and of an owned
    // value, and the writer that inserts the section under its key into a value table.
    static std::string_view expecting();
    static std::expected<BalloonsConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<BalloonsConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const BalloonsConfig& section);
    bool operator==(const BalloonsConfig&) const = default;
};

// Key chords. `macos` and `linux` are carried through reading and writing for other
// platforms; only `windows` and `editor` are used here. (`linux` is a predefined macro in
// the GNU dialects only; the build uses standard C++.)
struct HotkeyConfig {
    std::string windows = "Z+E+Shift+Space";
    std::string macos = "Ctrl+Alt+Shift+Space";
    std::string linux = "Z+E+Shift+Space";
    std::string editor = "Ctrl+Shift+D";

    static HotkeyConfig defaults();

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<HotkeyConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<HotkeyConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const HotkeyConfig& section);
    bool operator==(const HotkeyConfig&) const = default;
};

struct BrowsersConfig {
    std::vector<std::string> names{};  // empty: the built-in browser list
    bool restore_on_close = false;

    // The process names to minimize: the built-in list when `names` is empty, otherwise
    // every entry normalised (blank ones skipped, duplicates kept). Defined in
    // core/browsers.cpp.
    std::vector<std::string> effective_names() const;

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<BrowsersConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<BrowsersConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const BrowsersConfig& section);
    bool operator==(const BrowsersConfig&) const = default;
};

// Drawn assets assigned to the sixteen parade slots; none keeps the built-in art.
struct AssignmentsConfig {
    std::optional<std::string> big_1{};
    std::optional<std::string> big_2{};
    std::optional<std::string> small_1{};
    std::optional<std::string> small_2{};
    std::optional<std::string> small_3{};
    std::optional<std::string> small_4{};
    std::optional<std::string> small_5{};
    std::optional<std::string> small_6{};
    std::optional<std::string> small_7{};
    std::optional<std::string> small_8{};
    std::optional<std::string> small_9{};
    std::optional<std::string> balloon_1{};
    std::optional<std::string> balloon_2{};
    std::optional<std::string> balloon_3{};
    std::optional<std::string> balloon_4{};
    std::optional<std::string> balloon_5{};

    // The slot's field becomes the given name (none clears it); a slot out of its
    // kind's range changes nothing. Defined in core/slots.cpp with the slots.
    void set_slot(const Slot& slot, std::optional<std::string> name);
    // The sixteen (key, name) pairs in ALL_SLOTS order.
    std::array<AssignmentEntry, 16> entries() const;

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<AssignmentsConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<AssignmentsConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const AssignmentsConfig& section);
    bool operator==(const AssignmentsConfig&) const = default;
};

struct MessageConfig {
    std::string text{};
    MessagePosition position = MessagePosition::AboveGrass;
    float fade_seconds = 8.0f;  // 0 keeps the message on screen

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<MessageConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<MessageConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const MessageConfig& section);
    bool operator==(const MessageConfig&) const = default;
};

struct SkyConfig {
    bool enabled = true;
    float time_of_day = 0.35f;  // 0 midnight, 0.25 dawn, 0.5 day, 0.75 dusk

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<SkyConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<SkyConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const SkyConfig& section);
    bool operator==(const SkyConfig&) const = default;
};

struct GrassConfig {
    std::optional<std::string> tile{};

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<GrassConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<GrassConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const GrassConfig& section);
    bool operator==(const GrassConfig&) const = default;
};

// One [[backdrop]] table; the member defaults are those of a table that leaves a key out.
struct BackdropConfig {
    std::string image{};
    std::uint64_t cols = 160;
    std::uint64_t rows = 18;

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<std::vector<BackdropConfig>, toml::Error> deserialize_doc_list(
        const toml::Node& value);
    static std::expected<std::vector<BackdropConfig>, toml::Error> deserialize_value_list(
        const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value_list(toml::ValueTable& table,
                                                                 const std::vector<BackdropConfig>& list);
    bool operator==(const BackdropConfig&) const = default;
};

struct WeatherConfig {
    WeatherMode mode = WeatherMode::Off;
    float intensity = 1.0f;
    std::uint64_t seed = 1;

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<WeatherConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<WeatherConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const WeatherConfig& section);
    bool operator==(const WeatherConfig&) const = default;
};

struct StatsConfig {
    bool show_days = false;

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<StatsConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<StatsConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const StatsConfig& section);
    bool operator==(const StatsConfig&) const = default;
};

struct DecorationsConfig {
    std::optional<std::string> big{};
    std::optional<std::string> small{};

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<DecorationsConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<DecorationsConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const DecorationsConfig& section);
    bool operator==(const DecorationsConfig&) const = default;
};

struct AudioConfig {
    float volume = 0.7f;
    bool muted = false;
    std::optional<std::string> track{};
    std::uint64_t strip_steps = 263;
    std::string waveform = "triangle";  // parsed where used

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<AudioConfig, toml::Error> deserialize_doc(const toml::Node& value);
    static std::expected<AudioConfig, toml::Error> deserialize_value(const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value(toml::ValueTable& table,
                                                            const AudioConfig& section);
    bool operator==(const AudioConfig&) const = default;
};

// One [[personality]] table: a delta on one duck; the member defaults are those of a
// table that leaves a key out.
struct PersonalityConfig {
    std::string slot{};
    float bob = 1.0f;
    float gait_speed = 1.0f;
    std::int32_t phase_offset = 0;
    float hop = 0.0f;
    std::optional<Rgb> color{};

    // Reading and writing, core/config_schema.cpp.
    static std::string_view expecting();
    static std::expected<std::vector<PersonalityConfig>, toml::Error> deserialize_doc_list(
        const toml::Node& value);
    static std::expected<std::vector<PersonalityConfig>, toml::Error> deserialize_value_list(
        const toml::Value& value);
    static std::expected<void, toml::Error> serialize_value_list(toml::ValueTable& table,
                                                                 const std::vector<PersonalityConfig>& list);
    bool operator==(const PersonalityConfig&) const = default;
};

struct Config {
    float loop_seconds = 20.0f;
    std::array<std::uint32_t, 2> cell_size{12, 24};
    MonitorChoice monitor = MonitorChoice::Cursor;
    std::uint64_t max_cols = 4096;
    std::uint32_t fps_cap = 30;
    std::string exit_hint = "press ESC to exit";
    HintCorner hint_corner = HintCorner::BottomRight;
    BalloonsConfig balloons{};
    HotkeyConfig hotkey{};
    BrowsersConfig browsers{};
    AssignmentsConfig assignments{};
    MessageConfig message{};
    SkyConfig sky{};
    GrassConfig grass{};
    std::vector<BackdropConfig> backdrop{};
    WeatherConfig weather{};
    StatsConfig stats{};
    DecorationsConfig decorations{};
    AudioConfig audio{};
    std::vector<PersonalityConfig> personality{};

    // Every default: no backdrop or personality entry, no assignment, tile, decoration or track.
    static Config defaults();

    // Reading (core/config_schema.cpp). from_toml_text parses the text and reads its root
    // table; a failure carries the text, so its display shows the offending line. Absent
    // keys take the defaults, unknown keys are skipped, nothing is repaired.
    static std::expected<Config, toml::Error> from_toml_text(std::string_view text);
    static std::expected<Config, toml::Error> deserialize_doc(const toml::Node& value);
    // The configuration fragment form: an owned value tree (no positions, 64-bit integers).
    static std::expected<Config, toml::Error> deserialize_value(const toml::Value& value);
    static std::string_view expecting();

    // The repair pass (core/config_repair.cpp). `repair` is the start-up pass: it checks
    // art names against the drawn-asset store through `assets` and records the plain
    // value changes meant for the file. `repair_unchecked` runs the same rules with the
    // same warnings and records but only trims art names (nothing is looked up);
    // `repair_quiet` is that pass with its records dropped.
    static Config repair(Config config, RepairLog& log, const AssetLookup& assets);
    static Config repair_unchecked(Config config, RepairLog& log);
    static Config repair_quiet(Config config);
    static void repair_text(Config& config, RepairLog& log);
    static void repair_sky(Config& config, RepairLog& log);
    static void repair_weather(Config& config, RepairLog& log);
    static void repair_audio(Config& config, RepairLog& log);
    static void repair_decorations(Config& config, bool big, const AssetLookup& assets);
    static void trim_decorations(Config& config, bool big);
    // The slot assignments as the repair pass reads them, without its look-ups: each name
    // trimmed, a blank one unassigned, none dropped for art that is not there. No warning.
    static void trim_assignments(Config& config);
    static void repair_backdrops(Config& config);
    static void repair_personalities(Config& config, RepairLog& log);

    // The settings panel (core/settings.cpp): the current value of a row's key, and
    // storing a value into it (a value of the wrong variant changes nothing).
    SettingValue setting_value(const SettingRow& row) const;
    void apply_setting(const SettingRow& row, const SettingValue& value);

    bool operator==(const Config&) const = default;
};

}  // namespace zembrio
