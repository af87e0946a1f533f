// The platform-neutral half of the editor window: the pointer, the window size, the
// modifiers and the slider drag beside the state, and one handler for plain event records
// (keys, pointer, buttons, wheel, resizing, closing, frames) that routes each to the
// state's operations. The window shell translates its platform's events into these
// records and supplies the presenter; native tests drive it with a fake one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/editor/layout.hpp"
#include "core/editor/render.hpp"

namespace zembrio::editor {

enum class KeyCode : std::uint8_t {
    Character,  // typed text, an unidentified or a dead key: `text` holds what it types
    Enter,
    Escape,
    Space,
    Backspace,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    Other,  // Tab, Home, End, Delete and the rest
};

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool operator==(const Modifiers&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };

namespace event {
// A key press or repeat (releases are not sent).
struct Key {
    KeyCode code = KeyCode::Character;
    std::string text{};
    bool repeat = false;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
struct PointerMoved {
    double x = 0;
    double y = 0;
};
struct Button {
    MouseButton button = MouseButton::Left;
    bool pressed = true;
};
// Lines (whole notches) or pixels; positive y turns away from the user.
struct Wheel {
    double x = 0;
    double y = 0;
    bool pixels = false;
};
struct Resized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct CloseRequested {};
struct Frame {};
}  // namespace event

using EditorEvent = std::variant<event::Key, event::ModifiersChanged, event::PointerMoved, event::Button,
                                 event::Wheel, event::Resized, event::CloseRequested, event::Frame>;

// What the handler needs of the window shell; every member may be absent.
struct EditorPresenter {
    // Enter in DRAW while a draft is offered: load it from the drafts folder (absent: no
    // drafts folder, the offer is dropped with "NO DRAFT FOLDER").
    std::function<void(EditorState&)> load_offered_draft;
    // Each frame before rendering: the workers' traffic and the frame loop's duties.
    std::function<void(EditorState&)> before_frame;
    // The frame's two grids.
    std::function<void(const EditorGrids&)> present;
    // Escape in DRAW with nothing open, or the window's close request.
    std::function<void(EditorState&)> close;
};

struct EditorApp {
    EditorState state;
    EditorPresenter presenter{};
    std::optional<std::uint64_t> slider_drag{};
    std::int64_t pointer_x = 0;
    std::int64_t pointer_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Modifiers modifiers{};
    bool exiting = false;

    void handle(const EditorEvent& event);

    EditorLayout layout() const;
    // A left-button press at the pointer.
    void on_click();
    // Enter in DRAW, ASSIGN and TRK.
    void on_enter();
    void on_key(const event::Key& key);
    void on_wheel(const event::Wheel& wheel);
    void on_pointer_moved();
    void on_release();
    // ArrowLeft and ArrowRight outside CFG.
    void scroll_canvas_x(std::int32_t delta);
    void close();

  private:
    void vertical_move(std::int64_t delta);
    void undo_or_redo(bool redo);
    void type_setting(const event::Key& key);
    void type_name(const event::Key& key);
};

}  // namespace zembrio::editor
