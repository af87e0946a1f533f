// The console of the command-line verbs over the process's standard handles.
//
// Text goes out as UTF-8 with WriteFile, byte for byte (no CRT text mode), or as UTF-16 with
// WriteConsoleW when a handle is a console. A windowed program started from a terminal
// without redirection has no standard handles: the first line written then attaches to the
// parent's console, once per process. Attaching only when there is something to say keeps
// long-lived roles (the daemon, the windows) from tying themselves to the terminal that
// launched them.
#pragma once

#include <string_view>

#include "src/cli/dispatch.hpp"

namespace zembrio::platform {

cli::Console standard_console();

// Whether the process's standard error reaches a reader: its own handle (a file, a pipe, a
// console; not the null device), or the parent's console, attached here as the first written
// line would attach it.
bool has_standard_error();

// A modal box with an OK button, no owner and the program's name as caption, for a failure
// that has no standard error to be printed on. The text's trailing line ends are dropped, and
// a line too wide for the screen is broken.
void show_failure_box(std::string_view text);

}  // namespace zembrio::platform
