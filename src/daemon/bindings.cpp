#include "src/daemon/bindings.hpp"

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::daemon {
namespace {

std::string no_key_text(std::string_view chord) {
    return format("the hotkey {:?} has no key, only modifiers", chord);
}

}  // namespace

BindingPlan plan_bindings(std::string_view parade_chord, std::string_view editor_chord) {
    BindingPlan plan;
    const auto parade = hotkey::parse_chord(parade_chord);
    if (!parade) {
        plan.bindings =
            std::unexpected(DaemonError{DaemonError::Hotkey{{hotkey::HotkeyError::Spec{parade.error()}}}});
        return plan;
    }
    if (parade->keys.empty()) {
        std::string t = no_key_text(parade_chord);
        plan.notes.push_back({true, "daemon.parade_hotkey_invalid: " + t});
        plan.bindings = std::unexpected(DaemonError{DaemonError::HotkeySpec{std::move(t)}});
        return plan;
    }
    std::vector<hotkey::Binding> bindings{{std::string(parade_chord), hotkey::HotkeyAction::Parade}};

    if (text::trim(editor_chord).empty()) {
        plan.notes.push_back({false, "daemon.editor_hotkey_disabled"});
    } else if (const auto editor = hotkey::parse_chord(editor_chord); !editor) {
        plan.notes.push_back({true, "daemon.editor_hotkey_invalid: " + hotkey::to_string(editor.error())});
    } else if (editor->keys.empty()) {
        plan.notes.push_back({true, "daemon.editor_hotkey_invalid: " + no_key_text(editor_chord)});
    } else {
        bindings.push_back({std::string(editor_chord), hotkey::HotkeyAction::Editor});
    }
    plan.bindings = std::move(bindings);
    return plan;
}

}  // namespace zembrio::daemon
