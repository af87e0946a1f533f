// The resident daemon: the single-instance mutex and the stop event, start-up and shut-down,
// the loop that answers the chords by opening and closing the parade and editor windows,
// and the stop-event operations other processes use.
#pragma once

#include "src/platform/win32.hpp"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "src/daemon/action_channel.hpp"
#include "src/daemon/console.hpp"
#include "src/daemon/daemon_error.hpp"
#include "src/monitor_geometry.hpp"

namespace zembrio::daemon {

// The names of the kernel objects through which the processes find the daemon. Tests give
// their own so that they do not meet a daemon of another test.
struct ObjectNames {
    std::wstring mutex = L"Local\\ZEmbrioDaemonSingleton";
    std::wstring stop_event = L"Local\\ZEmbrioDaemonStop";
};

// The process-wide slots of the daemon's handles, each written at most once.
class DaemonHandles {
  public:
    // False, and nothing stored, when the slot is taken.
    bool store_mutex(HANDLE mutex);
    bool store_stop_event(HANDLE event);  // also arms the stop check
    HANDLE mutex() const { return mutex_.load(); }
    HANDLE stop_event() const { return stop_event_.load(); }
    bool stop_armed() const { return stop_armed_.load(); }

  private:
    std::atomic<HANDLE> mutex_{nullptr};
    std::atomic<HANDLE> stop_event_{nullptr};
    std::atomic<bool> stop_armed_{false};
};

// The slots of this process.
DaemonHandles& handles();

// What the daemon and its control verbs use of other subsystems.
struct Services {
    // The configuration folder, created (host::config_dir); its error text on failure.
    std::function<std::expected<std::filesystem::path, std::string>()> config_dir;
    // The target display of a window process (monitor::probe).
    std::function<std::expected<MonitorGeometry, std::string>(MonitorChoice)> probe;
    Console console;
    ObjectNames names;
};

// The `--daemon` role, after the configuration has been loaded: claims the mutex, arms the
// stop event, binds the chords, runs the loop until a stop request and records the exit
// reason. 0 after a requested stop, 1 after any failure (with its line on standard error).
int run(const Config& config, const Services& services);

// The loop, until a stop request (success) or the loss of the hook thread.
std::expected<void, DaemonError> run_loop(const Config& config, const Services& services,
                                          hotkey::ActionReceiver& actions);

// exit-reason.txt in the `run` folder of the configuration folder (the folder created).
std::expected<std::filesystem::path, std::string> exit_reason_path(const Services& services);
// Writes the reason as the file's whole content; every failure is ignored.
void write_exit_reason(const Services& services, std::string_view reason);

// Whether a daemon runs: its stop event can be opened.
bool is_running(const ObjectNames& names = {});

enum class StopOutcome { Signalled, NotRunning };
// Signals the stop event (this process's own handle when it is the daemon); never waits.
StopOutcome request_stop(const ObjectNames& names = {});

}  // namespace zembrio::daemon
