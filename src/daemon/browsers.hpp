// The rules of the browser minimizer that need no window system: which windows are
// candidates, which process names count as browsers, and the program's own window classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembrio::minimize {

// The window classes of the program's own windows, never minimized.
inline constexpr std::string_view kPopupClass = "ZEmbrioPopup";
inline constexpr std::string_view kEditorClass = "ZEmbrioEditor";
inline constexpr std::string_view kHelpClass = "ZEmbrioHelp";

bool is_own_window_class(std::string_view class_name);

// What a pass reads of a top-level window before it looks at its process.
struct WindowFacts {
    bool visible = false;
    bool minimized = false;
    bool tool_window = false;  // WS_EX_TOOLWINDOW
    bool cloaked = false;      // on another virtual desktop, or otherwise hidden by the compositor
};

// Only visible, not minimized, not tool and not cloaked windows are looked at further.
bool is_candidate(const WindowFacts& w);

// Trimmed, A to Z lowered, and one ".exe" ending removed (".exe" alone gives the empty name).
std::string normalize_process_name(std::string_view name);

// The file name of an executable path (after the last backslash or slash), trimmed.
std::string base_name_of_path(std::string_view path);

// Whether a normalized process name is a browser: equal to the normalized form of one of the
// names, or to one of the built-in names when the list is empty.
bool is_browser(std::string_view normalized_name, const std::vector<std::string>& names);

}  // namespace zembrio::minimize
