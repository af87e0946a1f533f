// The parade window's keyboard decisions and its input line: which action a key press asks
// for, how the typed balloon name changes, and which text the input line shows. Pure; the
// window's main thread owns the state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio::popup {

// The named keys the parade tells apart; every other named key is Other.
enum class NamedKey : std::uint8_t { Escape, F1, F2, F12, Backspace, Space, Enter, Other };

// One key press as the window layer reports it: its named key, or else the characters of
// its logical key, plus the text it produced and whether Control was held.
struct KeyPress {
    std::optional<NamedKey> named;
    std::string character;  // the logical key's characters when it is not a named key
    std::optional<std::string> text;
    bool control = false;
};

enum class KeyAction : std::uint8_t { Exit, OpenFolder, Shot, Help, Editor, InputLine };

// Escape, then Ctrl with exactly "o" or "O", then F12, F1, F2; anything else is the input
// line's.
KeyAction decide_key(const KeyPress& key);

enum class InputOutcome : std::uint8_t { Unchanged = 0, Changed = 1, Submit = 2 };

inline constexpr std::size_t kInputMax = 64;

// The typed name: at most 64 characters, each a space or printable ASCII.
struct InputLine {
    std::string text;

    // A named key decides alone (Backspace, Space, Enter; others change nothing); a
    // character key appends its acceptable characters while there is room.
    InputOutcome handle_key(std::optional<NamedKey> named, std::optional<std::string_view> key_text);
};

inline constexpr std::string_view kIdleText =
    "ADD BALLOON: NAME + ENTER - CTRL O FOLDER - F12 SHOT - F2 EDITOR - F1 HELP_";

// The line's text: the typed name while there is one, else the notice, else the idle hint.
std::string input_line_text(const InputLine& line, const std::optional<std::string>& notice);

}  // namespace zembrio::popup
