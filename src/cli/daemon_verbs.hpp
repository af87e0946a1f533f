// The handlers of the daemon's verbs: `install`, `uninstall`, `start` and `stop`.
#pragma once

#include "src/cli/dispatch.hpp"
#include "src/daemon/console.hpp"

namespace zembrio::cli {

// The daemon's line sinks over a command-line console.
daemon::Console daemon_console(Console& console);

// Replaces the four verbs' entries of the table with their work.
void install_daemon_handlers(Handlers& handlers);

}  // namespace zembrio::cli
