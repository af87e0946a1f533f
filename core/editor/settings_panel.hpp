// CFG mode: the settings rows stepped, dragged, typed and written into config.toml one
// key at a time through the set-key hook, each written value mirrored in the state's
// configuration copy; and the two PERSONALITY actions through their hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/editor/state.hpp"
#include "core/settings.hpp"

namespace zembrio::editor {

inline constexpr std::size_t SETTING_COUNT = 37;
inline constexpr std::size_t PERSONALITY_RANDOMISE_ROW = 35;
inline constexpr std::size_t PERSONALITY_RESET_ROW = 36;

// F1 and the CFG button: reads the file into the copy and starts at row 0, not typing.
void open_settings(EditorState& state);

// The value one step from the row's current one (direction below 0 counts as -1, any
// other as +1); none for text and action rows and rows beyond the list.
std::optional<SettingValue> setting_step_value(const EditorState& state, std::size_t row, int direction);
// Leaves the cursor row's stepped value as the pending commit; false when there is none.
bool step_setting(EditorState& state, int direction);
// Enter or Space on the cursor row (not typing): starts typing on a text row, opens or
// closes a dropdown, leaves a flipped toggle as the pending commit.
void press_setting(EditorState& state);

// Typing into a text row: starting (afresh, without writing what was typed), a
// keystroke's text, Backspace, and ending with the typed text committed.
void start_typing(EditorState& state, std::size_t row);
void type_setting_text(EditorState& state, std::string_view text);
void setting_backspace(EditorState& state);
// Gives the write's error text when the typed text could not be written.
std::optional<std::string> end_typing(EditorState& state);
// Leaving CFG by key: typing ends and the typed text is dropped.
void drop_typing(EditorState& state);

// Clamps, writes through the set-key hook and mirrors one value; "SAVED {}" or
// "SAVE FAILED: {}", stamped when the write has ended (it may wait for the file). Gives
// the write's error text when it failed.
std::optional<std::string> commit_setting(EditorState& state, std::size_t row, const SettingValue& value);
// Commits the pending value an operation left, if any.
void commit_pending(EditorState& state);
// Rows 35 and 36 run their action through the personality hook.
void personality_action(EditorState& state, std::size_t row);

// Up/Down and PageUp/PageDown move the cursor; the wheel moves the first visible row.
// `visible` is the layout's number of visible settings rows.
void move_settings_cursor(EditorState& state, std::int64_t delta, std::uint64_t visible);
void wheel_settings(EditorState& state, std::int64_t rows, std::uint64_t visible);

// The value of a slider at a fraction (clamped to 0..1) of its track; none for others.
std::optional<SettingValue> settings_slider_value(const EditorState& state, std::size_t row, float fraction);
// Where the row's current value lies on its track, 0..1; none for rows without a slider.
std::optional<float> settings_slider_fraction(const EditorState& state, std::size_t row);

// A value as shown: decimal, float literal, ON/OFF, the text, the choice's text.
std::string setting_value_text(const SettingValue& value, const SettingRow& row);
std::string personality_done_text(std::string_view action);
// What the row's value column shows: the typed text and '_' while typing, an action's
// button, otherwise the configured value.
std::string setting_display_text(const EditorState& state, std::size_t row);

namespace settings {
// The TOML literal a commit writes for the value.
std::string value_literal(const SettingRow& row, const SettingValue& value);
}  // namespace settings

}  // namespace zembrio::editor
