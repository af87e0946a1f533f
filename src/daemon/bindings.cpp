#include "src/daemon/bindings.hpp"

#include <optional>

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::daemon {
namespace {

std::string no_key_text(std::string_view chord) {
    return format("the hotkey {} has no key, only modifiers", text::quoted_excerpt(chord));
}

// The editor chord as the start decides it: bound, disabled (blank), or dropped with the
// reason of its warning.
struct EditorChoice {
    std::optional<hotkey::Binding> binding;
    std::optional<std::string> dropped;
};

EditorChoice choose_editor(std::string_view editor_chord) {
    if (text::trim(editor_chord).empty()) return {};
    if (const auto editor = hotkey::parse_chord(editor_chord); !editor)
        return {std::nullopt, hotkey::to_string(editor.error())};
    else if (editor->keys.empty())
        return {std::nullopt, no_key_text(editor_chord)};
    return {hotkey::Binding{std::string(editor_chord), hotkey::HotkeyAction::Editor}, std::nullopt};
}

// The listener's refusal of a binding the start kept (a chord that binds Esc), as the
// daemon's failure text.
std::optional<std::string> listener_refusal(const hotkey::Binding& binding) {
    const auto matchers = hotkey::build_matchers({binding});
    if (matchers) return std::nullopt;
    return to_string(DaemonError{DaemonError::Hotkey{{hotkey::HotkeyError::Spec{matchers.error()}}}});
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

    EditorChoice editor = choose_editor(editor_chord);
    if (editor.binding) {
        bindings.push_back(std::move(*editor.binding));
    } else if (editor.dropped) {
        plan.notes.push_back({true, "daemon.editor_hotkey_invalid: " + *editor.dropped});
    } else {
        plan.notes.push_back({false, "daemon.editor_hotkey_disabled"});
    }
    plan.bindings = std::move(bindings);
    return plan;
}

std::vector<ChordFault> chord_faults(std::string_view parade_chord, std::string_view editor_chord) {
    std::vector<ChordFault> faults;
    // The parade chord alone (a blank editor chord adds nothing to the plan but a note).
    const BindingPlan parade = plan_bindings(parade_chord, "");
    if (!parade.bindings) {
        faults.push_back({"windows", true, to_string(parade.bindings.error())});
    } else if (auto refused = listener_refusal(parade.bindings->front())) {
        faults.push_back({"windows", true, std::move(*refused)});
    }
    EditorChoice editor = choose_editor(editor_chord);
    if (editor.dropped) {
        faults.push_back({"editor", false, std::move(*editor.dropped)});
    } else if (editor.binding) {
        if (auto refused = listener_refusal(*editor.binding))
            faults.push_back({"editor", true, std::move(*refused)});
    }
    return faults;
}

}  // namespace zembrio::daemon
