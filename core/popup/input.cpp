#include "core/popup/input.hpp"

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::popup {

KeyAction decide_key(const KeyPress& key) {
    if (key.named == NamedKey::Escape) return KeyAction::Exit;
    if (!key.named && key.control && (key.character == "o" || key.character == "O")) return KeyAction::OpenFolder;
    if (key.named == NamedKey::F12) return KeyAction::Shot;
    if (key.named == NamedKey::F1) return KeyAction::Help;
    if (key.named == NamedKey::F2) return KeyAction::Editor;
    return KeyAction::InputLine;
}

InputOutcome InputLine::handle_key(std::optional<NamedKey> named, std::optional<std::string_view> key_text) {
    if (named) {
        switch (*named) {
            case NamedKey::Backspace:
                if (text.empty()) return InputOutcome::Unchanged;
                text.pop_back();  // only ASCII ever enters the line
                return InputOutcome::Changed;
            case NamedKey::Space:
                if (text.size() >= kInputMax) return InputOutcome::Unchanged;
                text.push_back(' ');
                return InputOutcome::Changed;
            case NamedKey::Enter:
                return InputOutcome::Submit;
            default:
                return InputOutcome::Unchanged;
        }
    }
    if (!key_text) return InputOutcome::Unchanged;
    bool appended = false;
    for (char32_t c : text::decode_utf8_lossy(*key_text)) {
        if (c < 0x20 || c > 0x7E || text.size() >= kInputMax) continue;
        text.push_back(static_cast<char>(c));
        appended = true;
    }
    return appended ? InputOutcome::Changed : InputOutcome::Unchanged;
}

std::string input_line_text(const InputLine& line, const std::optional<std::string>& notice) {
    if (!line.text.empty()) return format("ADD BALLOON: {}_", line.text);
    if (notice) return *notice;
    return std::string(kIdleText);
}

}  // namespace zembrio::popup
