// The console of the command-line verbs over the process's standard handles.
//
// Text goes out as UTF-8 with WriteFile, byte for byte (no CRT text mode), or as UTF-16 with
// WriteConsoleW when a handle is a console. A windowed program started from a terminal
// without redirection has no standard handles: the first line written then attaches to the
// parent's console, once per process. Attaching only when there is something to say keeps
// long-lived roles (the daemon, the windows) from tying themselves to the terminal that
// launched them.
#pragma once

#include "src/cli/dispatch.hpp"

namespace zembrio::platform {

cli::Console standard_console();

}  // namespace zembrio::platform
