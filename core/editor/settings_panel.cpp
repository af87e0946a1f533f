/*
 * Moves settings between the screen, the configuration copy in the state and the file. Stepping or
 * flipping a value only leaves it pending; a separate commit step takes it, and typed text is
 * committed when typing ends. Both reach the same commit function, which clamps the value, turns
 * it into a TOML literal, calls the set-key hook and updates the copy only if the write succeeded.
 * The slider functions convert between values and track positions, and the text functions give
 * what a row shows. The personality actions go through their own hook and report in the same
 * status line.
 */
#include "core/editor/settings_panel.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/toml/writer.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"

namespace zembrio::editor {
namespace {

using namespace setting_kind;

// What a commit or an action says when the editor runs without its configuration hooks.
constexpr std::string_view NO_CONFIG = "NO CONFIG FILE";

// A written change's status; it says so when the file it replaced is not the backup.
std::string saved_text(std::string done, const ConfigWrite& written) {
    return written.backup_missed ? format("{} - NO BACKUP", done) : done;
}

// The bounds check for the row lookups here: a row past the list gives null, which the callers
// turn into doing nothing or an empty result.
const SettingRow* row_at(std::size_t row) { return row < SETTING_COUNT ? &setting_rows()[row] : nullptr; }

std::uint64_t sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The first visible row brought to the cursor when the cursor lies outside the rows shown.
void snap_to_cursor(CfgPanel& cfg, std::uint64_t visible) {
    // A panel with no visible rows counts as one, so the cursor becomes the first row. Otherwise
    // the scroll moves just far enough: cursor 12 with 10 rows visible from 0 scrolls to 3, which
    // makes row 12 the last one shown.
    visible = std::max<std::uint64_t>(visible, 1);
    if (cfg.cursor < cfg.scroll)
        cfg.scroll = cfg.cursor;
    else if (cfg.cursor >= cfg.scroll + visible)
        cfg.scroll = cfg.cursor - visible + 1;
}

// An integer slider's narrowed lower bound and its span, a span below 2 counting as 1.
std::pair<std::uint64_t, std::uint64_t> int_span(const SettingRow& row, const Config& config) {
    // The bounds can depend on other settings, hence the config argument. The minimum span of 1
    // keeps the slider's division away from zero when both bounds meet or are crossed.
    const auto [lo, hi] = row.int_range(config);
    const std::uint64_t span = sat(hi, lo);
    return {lo, span < 2 ? 1 : span};
}

// NaN is handled first because std::clamp would pass it through, and rounding it to an integer
// afterwards has no defined value.
float clamp_fraction(float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); }

}  // namespace

void open_settings(EditorState& state) {
    // Read afresh on each opening, so the rows start from the file and not from an older copy. The
    // pending value is cleared below for the same reason: it was computed from the previous copy.
    state.config = config_or_default(state.hooks.read_config, "editor.settings");
    drop_typing(state);
    state.cfg.open_dropdown.reset();
    state.cfg.cursor = 0;
    state.cfg.scroll = 0;
    state.cfg.pending.reset();
    state.mode = EditorMode::CFG;
}

std::optional<SettingValue> setting_step_value(const EditorState& state, std::size_t row, int direction) {
    const SettingRow* r = row_at(row);
    if (!r) return std::nullopt;
    const std::int64_t d = direction < 0 ? -1 : 1;
    const SettingValue current = state.config.setting_value(*r);
    if (const auto* f = std::get_if<FloatSlider>(&r->kind)) {
        const auto* v = std::get_if<setting::Float>(&current);
        if (!v) return std::nullopt;
        // A twentieth of the range, but at least 0.01: a range of 0 to 1 steps by 0.05, while 0 to
        // 0.1 would give 0.005 and steps by 0.01. The result is clamped, so the last step may be
        // shorter.
        const float step = std::max(std::max(f->max - f->min, 0.0f) / 20.0f, 0.01f);
        return setting::Float{std::clamp(v->value + static_cast<float>(d) * step, f->min, f->max)};
    }
    if (std::holds_alternative<IntSlider>(r->kind)) {
        const auto* v = std::get_if<setting::Int>(&current);
        if (!v) return std::nullopt;
        const auto [lo, hi] = r->int_range(state.config);
        // Integer division, so a range of 0 to 100 steps by 5 and a range of 0 to 10 would step by
        // 0; the minimum of 1 keeps short ranges movable.
        const auto step =
            static_cast<std::int64_t>(std::max<std::uint64_t>(int_span(*r, state.config).second / 20, 1));
        // Signed on purpose: a step below 0 goes negative and is caught by the lower bound, where
        // unsigned arithmetic would wrap past the upper one.
        const std::int64_t moved = static_cast<std::int64_t>(v->value) + d * step;
        if (moved < static_cast<std::int64_t>(lo)) return setting::Int{lo};
        if (moved > static_cast<std::int64_t>(hi)) return setting::Int{hi};
        return setting::Int{static_cast<std::uint64_t>(moved)};
    }
    if (std::holds_alternative<Toggle>(r->kind)) {
        const auto* v = std::get_if<setting::Bool>(&current);
        if (!v) return std::nullopt;
        // Flips whichever direction was given.
        return setting::Bool{!v->value};
    }
    if (const auto* dd = std::get_if<Dropdown>(&r->kind)) {
        const auto* v = std::get_if<setting::Choice>(&current);
        if (!v || dd->choices.empty()) return std::nullopt;
        const auto n = static_cast<std::int64_t>(dd->choices.size());
        // Choices wrap around at both ends. With 3 choices, going down from index 0 gives -1, and
        // ((-1 % 3) + 3) % 3 = 2, the last one; the extra + n is needed because % keeps the sign.
        // An index beyond the list is first reduced into it.
        const std::int64_t i = static_cast<std::int64_t>(v->index % dd->choices.size()) + d;
        return setting::Choice{static_cast<std::uint64_t>(((i % n) + n) % n)};
    }
    return std::nullopt;
}

// Writes nothing itself: the value waits until commit_pending runs, and a second step before that
// replaces it. Since steps are computed from the copy, two steps without a commit between them
// move the value only once.
bool step_setting(EditorState& state, int direction) {
    const auto row = static_cast<std::size_t>(state.cfg.cursor);
    auto value = setting_step_value(state, row, direction);
    if (!value) return false;
    state.cfg.pending = std::pair{row, std::move(*value)};
    return true;
}

void press_setting(EditorState& state) {
    const auto row = static_cast<std::size_t>(state.cfg.cursor);
    const SettingRow* r = row_at(row);
    if (!r) return;
    if (std::holds_alternative<Text>(r->kind)) {
        start_typing(state, row);
    } else if (std::holds_alternative<Dropdown>(r->kind)) {
        // A single optional holds the open row, so opening one dropdown closes any other.
        if (state.cfg.open_dropdown == row)
            state.cfg.open_dropdown.reset();
        else
            state.cfg.open_dropdown = row;
    } else if (std::holds_alternative<Toggle>(r->kind)) {
        if (auto flipped = setting_step_value(state, row, 1))
            state.cfg.pending = std::pair{row, std::move(*flipped)};
    }
}

void start_typing(EditorState& state, std::size_t row) {
    // The buffer starts empty and text_editing stays false, so the row keeps showing its
    // configured value until the first key.
    state.cfg.typing_row = row;
    state.cfg.text_buffer.clear();
    state.cfg.text_editing = false;
}

void type_setting_text(EditorState& state, std::string_view text) {
    if (!state.cfg.typing_row) return;
    // A keystroke of exactly one space ends typing and commits; a space within a longer piece of
    // text is appended like any other character.
    if (text == " ") {
        end_typing(state);
        return;
    }
    if (!state.cfg.text_editing) state.cfg.text_buffer.clear();
    state.cfg.text_buffer += text;
    state.cfg.text_editing = true;
}

void setting_backspace(EditorState& state) {
    if (!state.cfg.typing_row) return;
    std::string& b = state.cfg.text_buffer;
    // Backspace as the first key starts from an empty field instead of shortening the configured
    // value, which was never copied into the buffer.
    if (!state.cfg.text_editing) {
        b.clear();
        state.cfg.text_editing = true;
        return;
    }
    if (b.empty()) return;
    // Removes one whole UTF-8 character. Continuation bytes have the form 10xxxxxx, so the cut
    // moves back to the lead byte: for "é", bytes C3 A9, it moves from A9 to C3 and both go.
    std::size_t cut = b.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(b[cut]) & 0xC0) == 0x80) --cut;
    b.erase(cut);
}

// Typing is over before the commit starts, whether or not the write succeeds, and a second call
// finds no row and writes nothing. An empty result therefore means either that there was no error
// or that nothing was being typed.
std::optional<std::string> end_typing(EditorState& state) {
    const auto row = std::exchange(state.cfg.typing_row, std::nullopt);
    if (!row) return std::nullopt;
    std::string text = std::exchange(state.cfg.text_buffer, {});
    state.cfg.text_editing = false;
    return commit_setting(state, *row, setting::Text{std::move(text)});
}

void drop_typing(EditorState& state) {
    state.cfg.typing_row.reset();
    state.cfg.text_buffer.clear();
    state.cfg.text_editing = false;
}

std::optional<std::string> commit_setting(EditorState& state, std::size_t row, const SettingValue& value) {
    const SettingRow* r = row_at(row);
    if (!r) return std::nullopt;
    // Clamped against the current copy, so the literal in the file and the value mirrored below
    // are the same. Unknown ends the commit quietly: no write, no status and no error text.
    const SettingValue clamped = r->clamp_value(value, state.config);
    if (std::holds_alternative<setting::Unknown>(clamped)) return std::nullopt;
    const std::string literal = settings::value_literal(*r, clamped);
    // With no hook, the write result is built from the NO_CONFIG text and takes the failure path
    // below.
    ConfigWrite written = state.hooks.set_key ? state.hooks.set_key(r->table, r->key, literal)
                                              : ConfigWrite(std::string(NO_CONFIG));
    // Stamped after the write, which may have waited for the file: its status shows its
    // full time from now on.
    if (written.error) {
        set_status(state, format("SAVE FAILED: {}", *written.error));
        return written.error;
    }
    // Only reached after a successful write. Doing this earlier would leave the panel showing a
    // value the file does not hold.
    state.config.apply_setting(*r, clamped);
    set_status(state, saved_text(format("SAVED {}", r->label), written));
    return std::nullopt;
}

void commit_pending(EditorState& state) {
    // Taken out of the state before committing, so one pending value is written once even if the
    // write fails. The returned error is not needed, as the commit has already put it in the
    // status.
    if (auto pending = std::exchange(state.cfg.pending, std::nullopt))
        commit_setting(state, pending->first, pending->second);
}

void personality_action(EditorState& state, std::size_t row) {
    if (row != PERSONALITY_RANDOMISE_ROW && row != PERSONALITY_RESET_ROW) return;
    // The row's key doubles as the action word given to the hook and to the status text, so
    // renaming a key changes both.
    const std::string_view word = setting_rows()[row].key;
    const ConfigWrite written =
        state.hooks.personality ? state.hooks.personality(word) : ConfigWrite(std::string(NO_CONFIG));
    set_status(state, written.error ? format("SAVE FAILED: {}", *written.error)
                                    : saved_text(personality_done_text(word), written));
}

void move_settings_cursor(EditorState& state, std::int64_t delta, std::uint64_t visible) {
    // Capping the cursor first keeps the cast to signed in range. The result stays within 0 to 36:
    // cursor 30 moved by 10 stops at 36.
    const std::int64_t moved =
        static_cast<std::int64_t>(std::min<std::uint64_t>(state.cfg.cursor, SETTING_COUNT)) + delta;
    state.cfg.cursor = static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, SETTING_COUNT - 1));
    snap_to_cursor(state.cfg, visible);
}

void wheel_settings(EditorState& state, std::int64_t rows, std::uint64_t visible) {
    // The furthest scroll that still fills the panel: 37 rows with 20 visible give 17. When all
    // rows fit it is 0 and the wheel cannot scroll.
    const std::uint64_t top = sat(SETTING_COUNT, visible);
    const std::uint64_t before = std::min(state.cfg.scroll, top);
    const bool cursor_shown = state.cfg.cursor >= before && state.cfg.cursor < before + visible;
    const std::int64_t moved = static_cast<std::int64_t>(before) + rows;
    state.cfg.scroll =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(top)));
    if (!cursor_shown) snap_to_cursor(state.cfg, visible);
}

// The inverse of settings_slider_fraction, used to turn a track position into a value. It does not
// commit anything.
std::optional<SettingValue> settings_slider_value(const EditorState& state, std::size_t row, float fraction) {
    const SettingRow* r = row_at(row);
    if (!r) return std::nullopt;
    const float f = clamp_fraction(fraction);
    if (const auto* s = std::get_if<FloatSlider>(&r->kind))
        return setting::Float{s->min + f * (s->max - s->min)};
    if (std::holds_alternative<IntSlider>(r->kind)) {
        auto [lo, hi] = r->int_range(state.config);
        // If the bounds are crossed, both become hi; otherwise hi - lo would wrap. With bounds 10
        // and 21, a fraction of 0.5 gives 5.5, rounded to 6, so the value is 16.
        lo = std::min(lo, hi);
        return setting::Int{lo + static_cast<std::uint64_t>(
                                     std::llround(static_cast<double>(f) * static_cast<double>(hi - lo)))};
    }
    return std::nullopt;
}

std::optional<float> settings_slider_fraction(const EditorState& state, std::size_t row) {
    const SettingRow* r = row_at(row);
    if (!r) return std::nullopt;
    const SettingValue v = state.config.setting_value(*r);
    if (const auto* s = std::get_if<FloatSlider>(&r->kind)) {
        const auto* f = std::get_if<setting::Float>(&v);
        if (!f) return std::nullopt;
        // FLT_MIN stands in for a zero-width range and avoids dividing by zero; a value at the
        // minimum then gives 0.
        return clamp_fraction((f->value - s->min) / std::max(s->max - s->min, FLT_MIN));
    }
    if (std::holds_alternative<IntSlider>(r->kind)) {
        const auto* i = std::get_if<setting::Int>(&v);
        if (!i) return std::nullopt;
        const auto [lo, range] = int_span(*r, state.config);
        // Subtracted as doubles because a value below the narrowed lower bound would wrap if
        // unsigned; here it goes negative and clamps to 0. A value of 15 in 10 to 30 gives 5 / 20
        // = 0.25.
        const double at = static_cast<double>(i->value) - static_cast<double>(lo);
        return clamp_fraction(static_cast<float>(at / static_cast<double>(range)));
    }
    return std::nullopt;
}

// For the screen only; value_literal makes the form for the file. The two must each handle every
// alternative of SettingValue, or the visit does not compile. A choice index beyond the list shows
// as empty text.
std::string setting_value_text(const SettingValue& value, const SettingRow& row) {
    return std::visit(Overloaded{
                          [](const setting::Int& v) { return format("{}", v.value); },
                          [](const setting::Float& v) { return zembrio::settings::float_literal(v.value); },
                          [](const setting::Bool& v) { return std::string(v.value ? "ON" : "OFF"); },
                          [](const setting::Text& v) { return v.value; },
                          [&](const setting::Choice& v) {
                              const auto* d = std::get_if<Dropdown>(&row.kind);
                              return d && v.index < d->choices.size() ? std::string(d->choices[v.index])
                                                                      : std::string();
                          },
                          [](const setting::Unknown&) { return std::string(); },
                      },
                      static_cast<const SettingValue::variant&>(value));
}

std::string personality_done_text(std::string_view action) {
    if (action == "randomise") return "PERSONALITY RANDOMISED";
    if (action == "reset") return "PERSONALITY RESET";
    return format("{} DONE", action);
}

std::string setting_display_text(const EditorState& state, std::size_t row) {
    const SettingRow* r = row_at(row);
    if (!r) return "";
    // Both conditions matter: a row being typed into keeps its configured value until the first
    // key sets text_editing. When no row is being typed into, the empty optional equals no row.
    if (state.cfg.typing_row == row && state.cfg.text_editing) return state.cfg.text_buffer + "_";
    if (const auto* a = std::get_if<Action>(&r->kind)) return std::string(a->text);
    return setting_value_text(state.config.setting_value(*r), *r);
}

namespace settings {

// Text and choices are written as TOML strings, and numbers and booleans bare. A choice is stored
// by its text and not its index, so changing that text changes what is written to the file.
std::string value_literal(const SettingRow& row, const SettingValue& value) {
    return std::visit(Overloaded{
                          [](const setting::Int& v) { return format("{}", v.value); },
                          [](const setting::Float& v) { return zembrio::settings::float_literal(v.value); },
                          [](const setting::Bool& v) { return std::string(v.value ? "true" : "false"); },
                          [](const setting::Text& v) { return toml::string_literal(v.value); },
                          [&](const setting::Choice& v) {
                              const auto* d = std::get_if<Dropdown>(&row.kind);
                              return toml::string_literal(d && v.index < d->choices.size()
                                                              ? d->choices[v.index]
                                                              : std::string_view());
                          },
                          [](const setting::Unknown&) { return std::string(); },
                      },
                      static_cast<const SettingValue::variant&>(value));
}

}  // namespace settings
}  // namespace zembrio::editor
