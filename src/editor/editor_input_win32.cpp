#include "src/editor/editor_input.hpp"

#include "core/util/overloaded.hpp"

namespace zembrio::editor_window {
namespace {

editor::event::Key editor_key(const platform::event::Key& k, bool control) {
    using editor::KeyCode;
    editor::event::Key key{KeyCode::Character, {}, k.repeat};
    switch (k.virtual_key) {
        case VK_RETURN: key.code = KeyCode::Enter; break;
        case VK_ESCAPE: key.code = KeyCode::Escape; break;
        case VK_SPACE: key.code = KeyCode::Space; break;
        case VK_BACK: key.code = KeyCode::Backspace; break;
        case VK_LEFT: key.code = KeyCode::ArrowLeft; break;
        case VK_RIGHT: key.code = KeyCode::ArrowRight; break;
        case VK_UP: key.code = KeyCode::ArrowUp; break;
        case VK_DOWN: key.code = KeyCode::ArrowDown; break;
        case VK_PRIOR: key.code = KeyCode::PageUp; break;
        case VK_NEXT: key.code = KeyCode::PageDown; break;
        case VK_F1: key.code = KeyCode::F1; break;
        case VK_F2: key.code = KeyCode::F2; break;
        case VK_F3: key.code = KeyCode::F3; break;
        case VK_F4: key.code = KeyCode::F4; break;
        default: key.code = k.named ? KeyCode::Other : KeyCode::Character; break;
    }
    if (key.code == KeyCode::Character) {
        key.text = control ? k.character : k.text.value_or(std::string{});
        // Control with Alt on a layout that gives the key no AltGr character: the letter's
        // control code, which is no text.
        const auto first = key.text.empty() ? 0x20 : static_cast<unsigned char>(key.text[0]);
        if (!control && key.text.size() == 1 && (first < 0x20 || first == 0x7F)) key.text.clear();
    } else if (k.text) {
        key.text = *k.text;
    }
    return key;
}

editor::MouseButton editor_button(platform::event::Button b) {
    switch (b) {
        case platform::event::Button::Right: return editor::MouseButton::Right;
        case platform::event::Button::Middle: return editor::MouseButton::Middle;
        case platform::event::Button::Left: break;
    }
    return editor::MouseButton::Left;
}

}  // namespace

std::optional<editor::EditorEvent> editor_event(const platform::Event& event, bool control) {
    using namespace platform::event;
    using Out = std::optional<editor::EditorEvent>;
    return std::visit(
        Overloaded{
            [&](const Key& k) -> Out {
                if (!k.pressed) return std::nullopt;
                return editor_key(k, control);
            },
            // Control without Alt only: AltGr is no undo, redo or "types nothing".
            [](const ModifiersChanged& m) -> Out {
                return editor::event::ModifiersChanged{{m.modifiers.shift, m.modifiers.control_alone()}};
            },
            [](const PointerMoved& p) -> Out { return editor::event::PointerMoved{p.x, p.y}; },
            [](const MouseButton& b) -> Out { return editor::event::Button{editor_button(b.button), b.pressed}; },
            // Both sides count notches with positive y away from the user and positive x to
            // the right; the window layer reports whole notches only.
            [](const Wheel& w) -> Out { return editor::event::Wheel{w.across, w.lines, false}; },
            [](const Resized& r) -> Out { return editor::event::Resized{r.width, r.height}; },
            [](const CloseRequested&) -> Out { return editor::event::CloseRequested{}; },
            [](const auto&) -> Out { return std::nullopt; },
        },
        event);
}

}  // namespace zembrio::editor_window
