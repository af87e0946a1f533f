// The `start` and `stop` verbs: launching a detached daemon and confirming it stays up, and
// asking a running one to end. Both run on the main thread of a short-lived process.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/platform/daemon.hpp"

namespace zembrio::daemon_control {

// Loads config.toml as the daemon would: none when it loads, else the loader's message
// ("config error: …").
using ConfigCheck = std::function<std::optional<std::string>()>;

// Uses the services' console, object names and configuration folder (for exit-reason.txt).
// A file that does not load refuses the launch with the loader's message; with a daemon
// already running it only warns, since that daemon keeps the settings it started with.
int start(const daemon::Services& services, const ConfigCheck& check_config = {});
// Uses the services' console and object names.
int stop(const daemon::Services& services);

}  // namespace zembrio::daemon_control
