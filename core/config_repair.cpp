#include "core/config_repair.hpp"

#include <algorithm>
#include <cmath>

#include "core/audio/event.hpp"
#include "core/block_font.hpp"
#include "core/slots.hpp"
#include "core/toml/writer.hpp"
#include "core/trace.hpp"
#include "core/util/float_text.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio {

void RepairLog::push_int(std::string_view table, std::string_view key, std::int64_t value) {
    entries.push_back({std::string(key), format("{}", value), std::string(table)});
}

void RepairLog::push_uint(std::string_view table, std::string_view key, std::uint64_t value) {
    entries.push_back({std::string(key), format("{}", value), std::string(table)});
}

void RepairLog::push_float(std::string_view table, std::string_view key, double value) {
    entries.push_back({std::string(key), float_toml(value), std::string(table)});
}

void RepairLog::push_text(std::string_view table, std::string_view key, std::string_view value) {
    entries.push_back({std::string(key), toml::string_literal(value), std::string(table)});
}

void RepairLog::push_cell_size(std::string_view table, std::string_view key,
                               std::array<std::uint32_t, 2> value) {
    entries.push_back({std::string(key), format("[{}, {}]", value[0], value[1]), std::string(table)});
}

void RepairLog::push_personality_float(std::size_t index, std::string_view key, double value) {
    push_float("personality", array_selector(index, key), value);
}

std::string array_selector(std::size_t index, std::string_view key) { return format("#{}.{}", index, key); }

namespace {

constexpr float kEps = 1.1920929e-7f;  // 2^-23

bool positive(float x) { return std::isfinite(x) && x > 0.0f; }
bool non_negative(float x) { return x == 0.0f || positive(x); }

std::string show(float x) { return float_display(x); }

void warn(const std::string& message) { trace::warn(message); }

// The walk of the message and exit-hint texts: keeps what the block font can draw and
// warns once per dropped character, in text order.
std::string font_walk(std::string_view text, bool upper_case, std::string_view what) {
    std::string out;
    std::vector<char32_t> dropped;
    for (char32_t c : text::decode_utf8_lossy(text)) {
        const char32_t upper = (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
        if (block_font::glyph(static_cast<std::uint32_t>(upper))) {
            text::append_utf8(out, upper_case ? upper : c);
        } else {
            dropped.push_back(c);
        }
    }
    for (char32_t c : dropped) {
        warn(format(
            "config {}: unsupported character {:?} dropped (the block font carries A-Z 0-9 . : _ - / \\)",
            what, c));
    }
    return out;
}

// Rules 1 to 13: the top-level numbers and the [balloons] table.
void repair_numbers(Config& c, RepairLog& log) {
    if (!(std::isfinite(c.loop_seconds) && c.loop_seconds > 0.1f)) {
        warn(format("config loop_seconds {} invalid, using {}", show(c.loop_seconds), 20));
        c.loop_seconds = 20.0f;
        log.push_float("", "loop_seconds", 20.0);
    }
    if (c.loop_seconds > 600.0f) {
        warn(format("config loop_seconds {} above {}, using {}", show(c.loop_seconds), 600, 600));
        c.loop_seconds = 600.0f;
        log.push_float("", "loop_seconds", 600.0);
    }
    bool cell_changed = false;
    if (c.cell_size[0] == 0) {
        warn(format("config cell_size[0] is 0, using {}", 12));
        c.cell_size[0] = 12;
        cell_changed = true;
    }
    if (c.cell_size[1] == 0) {
        warn(format("config cell_size[1] is 0, using {}", 24));
        c.cell_size[1] = 24;
        cell_changed = true;
    }
    if (cell_changed) log.push_cell_size("", "cell_size", c.cell_size);
    if (c.max_cols < 960) {
        warn(format("config max_cols {} below {}, using {}", c.max_cols, 960, 4096));
        c.max_cols = 4096;
        log.push_uint("", "max_cols", c.max_cols);
    }
    if (c.max_cols > 8192) {
        warn(format("config max_cols {} above {}, using {}", c.max_cols, 8192, 8192));
        c.max_cols = 8192;
        log.push_uint("", "max_cols", c.max_cols);
    }
    if (c.fps_cap < 1 || c.fps_cap > 240) {
        warn(format("config fps_cap {} invalid, using {}", c.fps_cap, 30));
        c.fps_cap = 30;
        log.push_uint("", "fps_cap", 30);
    }
    BalloonsConfig& b = c.balloons;
    if (b.max < 1 || b.max > 5) {
        warn(format("config balloons.max {} outside {}..={}, using {}", b.max, 1, 5, 5));
        b.max = 5;
        log.push_uint("balloons", "max", 5);
    }
    if (b.balloon_radius_rows == 0) {
        warn(format("config balloon_radius_rows is 0, using {}", 36));
        b.balloon_radius_rows = 36;
        log.push_uint("balloons", "balloon_radius_rows", 36);
    }
    if (b.balloon_radius_rows > 128) {
        warn(format("config balloon_radius_rows {} above {}, using {}", b.balloon_radius_rows, 128, 128));
        b.balloon_radius_rows = 128;
        log.push_uint("balloons", "balloon_radius_rows", 128);
    }
    if (b.rope_min_small == 0) {
        warn(format("config rope_min_small is 0, using {}", 55));
        b.rope_min_small = 55;
        log.push_uint("balloons", "rope_min_small", 55);
    }
    if (b.rope_min_big < b.rope_min_small) {
        warn(format("config rope_min_big {} below rope_min_small {}, using {}", b.rope_min_big,
                    b.rope_min_small, b.rope_min_small));
        b.rope_min_big = b.rope_min_small;
        log.push_uint("balloons", "rope_min_big", b.rope_min_big);
    }
    if (b.rope_max < b.rope_min_big) {
        warn(format("config rope_max {} below rope_min_big {}, using {}", b.rope_max, b.rope_min_big,
                    b.rope_min_big));
        b.rope_max = b.rope_min_big;
        log.push_uint("balloons", "rope_max", b.rope_max);
    }
    // Each float repair records the repaired single-precision value widened to double.
    const auto fix = [&](float& field, bool ok, std::string_view key, float fallback) {
        if (ok) return;
        warn(format("config {} {} invalid, using {}", key, show(field), show(fallback)));
        field = fallback;
        log.push_float("balloons", key, static_cast<double>(fallback));
    };
    fix(b.pendulum_g, positive(b.pendulum_g), "pendulum_g", 9.8f);
    fix(b.pendulum_damp, non_negative(b.pendulum_damp), "pendulum_damp", 0.35f);
    fix(b.pendulum_drive, non_negative(b.pendulum_drive), "pendulum_drive", 0.9f);
    if (b.pendulum_drive > 4.0f) {
        warn(format("config pendulum_drive {} above {}, using {}", show(b.pendulum_drive), 4, 4));
        b.pendulum_drive = 4.0f;
        log.push_float("balloons", "pendulum_drive", 4.0);
    }
    fix(b.pendulum_period, positive(b.pendulum_period), "pendulum_period", 1.6f);
}

std::optional<std::string> trimmed_name(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::string_view t = text::trim(*name);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Rule 14 (checked) or its quiet form (trimmed only).
void repair_assignments(Config& c, const AssetLookup* assets) {
    std::vector<std::optional<std::string>> names;
    for (const auto& entry : c.assignments.entries())
        names.push_back(entry.name ? trimmed_name(std::string(*entry.name)) : std::nullopt);
    for (std::size_t i = 0; i < ALL_SLOTS.size(); ++i) {
        const Slot& slot = ALL_SLOTS[i];
        std::optional<std::string>& name = names[i];
        if (name && assets) {
            const AssetKind kind = slot.kind == SlotKind::Balloon ? AssetKind::Balloon : AssetKind::Sprite;
            if (!assets->has(kind, *name)) {
                warn(format("config assignments: {} in slot {} does not exist, dropped",
                            text::quoted_excerpt(*name), slot.key()));
                name.reset();
            }
        }
        c.assignments.set_slot(slot, std::move(name));
    }
}

void repair_grass(Config& c, const AssetLookup* assets) {
    auto name = trimmed_name(c.grass.tile);
    if (name && assets && !assets->has(AssetKind::Grass, *name)) {
        warn(format("config grass.tile {} does not exist, dropped (the name stays in the file)",
                    text::quoted_excerpt(*name)));
        name.reset();
    }
    c.grass.tile = std::move(name);
}

Config run_pass(Config c, RepairLog& log, const AssetLookup* assets) {
    repair_numbers(c, log);
    repair_assignments(c, assets);
    Config::repair_text(c, log);
    Config::repair_sky(c, log);
    Config::repair_weather(c, log);
    Config::repair_audio(c, log);
    repair_grass(c, assets);
    if (assets) {
        Config::repair_decorations(c, true, *assets);
        Config::repair_decorations(c, false, *assets);
    } else {
        Config::trim_decorations(c, true);
        Config::trim_decorations(c, false);
    }
    Config::repair_backdrops(c);
    Config::repair_personalities(c, log);
    return c;
}

}  // namespace

Config Config::repair(Config config, RepairLog& log, const AssetLookup& assets) {
    return run_pass(std::move(config), log, &assets);
}

Config Config::repair_unchecked(Config config, RepairLog& log) {
    return run_pass(std::move(config), log, nullptr);
}

Config Config::repair_quiet(Config config) {
    RepairLog dropped;
    return repair_unchecked(std::move(config), dropped);
}

void Config::repair_text(Config& c, RepairLog& log) {
    std::string message = font_walk(c.message.text, true, "message");
    if (message != c.message.text) {
        c.message.text = std::move(message);
        log.push_text("message", "text", c.message.text);
    }
    if (!non_negative(c.message.fade_seconds)) {
        warn(format("config message.fade_seconds {} invalid, using {}", show(c.message.fade_seconds), 8));
        c.message.fade_seconds = 8.0f;
        log.push_float("message", "fade_seconds", 8.0);
    }
    std::string hint = font_walk(c.exit_hint, false, "exit_hint");
    if (hint != c.exit_hint) {
        c.exit_hint = std::move(hint);
        log.push_text("", "exit_hint", c.exit_hint);
    }
    if (text::trim(c.exit_hint).empty()) {
        constexpr std::string_view fallback = "press ESC to exit";
        warn(format("config exit_hint is blank, using {:?}", fallback));
        c.exit_hint = std::string(fallback);
        log.push_text("", "exit_hint", fallback);
    }
}

void Config::repair_sky(Config& c, RepairLog& log) {
    float& t = c.sky.time_of_day;
    if (!std::isfinite(t)) {
        warn("config sky.time_of_day invalid, using 0.35");
        t = 0.35f;
        log.push_float("sky", "time_of_day", 0.35);
        return;
    }
    const float clamped = std::clamp(t, 0.0f, 1.0f);
    if (std::fabs(clamped - t) > kEps) {
        warn(format("config sky.time_of_day {} outside 0.0..=1.0, using {}", show(t), show(clamped)));
        t = clamped;
        log.push_float("sky", "time_of_day", static_cast<double>(clamped));
    }
}

void Config::repair_weather(Config& c, RepairLog& log) {
    float& v = c.weather.intensity;
    if (!non_negative(v)) {
        warn(format("config weather.intensity {} invalid, using 1.0", show(v)));
        v = 1.0f;
        log.push_float("weather", "intensity", 1.0);
        return;
    }
    const float capped = std::min(v, 2.0f);
    if (std::fabs(capped - v) > kEps) {
        warn(format("config weather.intensity {} above 2.0, using 2.0", show(v)));
        v = 2.0f;
        log.push_float("weather", "intensity", 2.0);
    }
}

void Config::repair_audio(Config& c, RepairLog& log) {
    AudioConfig& a = c.audio;
    if (!std::isfinite(a.volume)) {
        warn(format("config audio.volume {} invalid, using {}", show(a.volume), show(0.7f)));
        a.volume = 0.7f;
        log.push_float("audio", "volume", static_cast<double>(0.7f));
    } else {
        const float clamped = std::clamp(a.volume, 0.0f, 1.0f);
        if (std::fabs(clamped - a.volume) > kEps) {
            warn(format("config audio.volume {} outside 0.0..=1.0, using {}", show(a.volume), show(clamped)));
            a.volume = clamped;
            log.push_float("audio", "volume", static_cast<double>(clamped));
        }
    }
    const std::uint64_t steps = a.strip_steps == 0 ? 1 : std::min<std::uint64_t>(a.strip_steps, 4096);
    if (steps != a.strip_steps) {
        warn(format("config audio.strip_steps {} outside {}..={}, using {}", a.strip_steps, 1, 4096, steps));
        a.strip_steps = steps;
        log.push_uint("audio", "strip_steps", steps);
    }
    a.track = trimmed_name(a.track);
    std::string wave = text::ascii_lower(text::trim(a.waveform));
    if (parse_waveform(wave)) {
        a.waveform = std::move(wave);
    } else {
        warn(format("config audio.waveform {} unknown, using {}", text::quoted_excerpt(a.waveform),
                    "triangle"));
        a.waveform = "triangle";
        log.push_text("audio", "waveform", "triangle");
    }
}

void Config::repair_decorations(Config& c, bool big, const AssetLookup& assets) {
    std::optional<std::string>& field = big ? c.decorations.big : c.decorations.small;
    auto name = trimmed_name(field);
    if (name && !assets.has(AssetKind::Decoration, *name)) {
        warn(format("config decorations {} does not exist, dropped (the name stays in the file)",
                    text::quoted_excerpt(*name)));
        name.reset();
    }
    field = std::move(name);
}

void Config::trim_assignments(Config& c) { repair_assignments(c, nullptr); }

void Config::trim_decorations(Config& c, bool big) {
    std::optional<std::string>& field = big ? c.decorations.big : c.decorations.small;
    field = trimmed_name(field);
}

void Config::repair_backdrops(Config& c) {
    std::vector<BackdropConfig> kept;
    for (BackdropConfig& entry : c.backdrop) {
        const std::string_view image = text::trim(entry.image);
        if (image.empty()) continue;
        if (kept.size() == 3) break;
        entry.image = std::string(image);
        entry.cols = std::clamp<std::uint64_t>(entry.cols, 1, 512);
        entry.rows = std::clamp<std::uint64_t>(entry.rows, 1, 128);
        kept.push_back(std::move(entry));
    }
    c.backdrop = std::move(kept);
}

void Config::repair_personalities(Config& c, RepairLog& log) {
    std::vector<PersonalityConfig> kept;
    for (std::size_t j = 0; j < c.personality.size(); ++j) {
        PersonalityConfig p = std::move(c.personality[j]);
        const auto slot = Slot::parse(p.slot);
        if (!slot || slot->kind == SlotKind::Balloon) {
            warn(format("config personality: slot {} does not name a duck, dropped",
                        text::quoted_excerpt(p.slot)));
            continue;
        }
        if (!non_negative(p.bob)) {
            warn(format("config personality {}: bob {} invalid, using 1.0", text::excerpt(p.slot),
                        show(p.bob)));
            p.bob = 1.0f;
            log.push_personality_float(j, "bob", 1.0);
        }
        if (!positive(p.gait_speed)) {
            warn(format("config personality {}: gait_speed {} invalid, using 1.0", text::excerpt(p.slot),
                        show(p.gait_speed)));
            p.gait_speed = 1.0f;
            log.push_personality_float(j, "gait_speed", 1.0);
        }
        if (!non_negative(p.hop)) {
            warn(format("config personality {}: hop {} invalid, using 0.0", text::excerpt(p.slot),
                        show(p.hop)));
            p.hop = 0.0f;
            log.push_personality_float(j, "hop", 0.0);
        }
        kept.push_back(std::move(p));
    }
    c.personality = std::move(kept);
}

}  // namespace zembrio
