// The `start` and `stop` verbs: launching a detached daemon and confirming it stays up, and
// asking a running one to end. Both run on the main thread of a short-lived process.
#pragma once

#include "src/platform/daemon.hpp"

namespace zembrio::daemon_control {

// Uses the services' console, object names and configuration folder (for exit-reason.txt).
int start(const daemon::Services& services);
// Uses the services' console and object names.
int stop(const daemon::Services& services);

}  // namespace zembrio::daemon_control
