// The editor window's platform events as the editor's event handler's plain records.
#pragma once

#include <optional>

#include "core/editor/app.hpp"
#include "src/platform/window.hpp"

namespace zembrio::editor_window {

// The handler's record for an input, resize or close event; none for key releases and for
// the loop's own events. `control`: whether Control is held without Alt (as the editor's
// modifiers hold it: Control with Alt is AltGr), which makes a character key's text its
// layout's logical letter (so Ctrl+Z is found on AZERTY too) and drops the control
// character the key typed as well.
std::optional<editor::EditorEvent> editor_event(const platform::Event& event, bool control);

}  // namespace zembrio::editor_window
