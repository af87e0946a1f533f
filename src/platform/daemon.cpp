// Everything here runs on the daemon's main thread, except `is_running` and `request_stop`,
// which any process (and any thread) may call.
#include "src/platform/daemon.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "src/daemon/bindings.hpp"
#include "src/daemon/browsers.hpp"
#include "src/daemon/child_command.hpp"
#include "src/daemon/pending_child.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/hotkey.hpp"
#include "src/platform/minimize.hpp"
#include "src/platform/process.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/wide.hpp"
#include "src/platform/window_lookup.hpp"

namespace zembrio::daemon {
namespace {

using namespace std::chrono_literals;
using minimize::kEditorClass;
using minimize::kPopupClass;

constexpr auto kStopWait = 25ms;
constexpr auto kCloseWait = 500ms;
constexpr auto kWindowWait = 1500ms;

std::string path_text(const std::filesystem::path& p) { return platform::wide_to_utf8_lossy(p.wstring()); }

DaemonError spawn_error(std::string text) { return DaemonError{DaemonError::Spawn{std::move(text)}}; }

struct Launched {
    platform::UniqueHandle watch;  // to see the child end, and to end it when it hangs
    DWORD pid = 0;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

// A child a chord started whose window has not appeared: it is still coming up, or it shows
// the failure box of a config.toml that does not read and ends once that is dismissed, or it
// hangs.
struct Pending {
    Launched child;
    bool parade = false;  // the browsers are minimized once its window appears
};

// The loop's own state, from the configuration read at start.
struct DaemonState {
    MonitorChoice monitor = MonitorChoice::Cursor;
    std::vector<std::string> browser_names;
    bool restore_on_close = false;
    MinimizedWindows remembered;
    bool parade_open = false;
    std::optional<Pending> pending;
};

bool stop_signalled(const Services& services) {
    const DaemonHandles& h = handles();
    if (h.stop_armed())
        return WaitForSingleObject(h.stop_event(), static_cast<DWORD>(kStopWait.count())) == WAIT_OBJECT_0;
    platform::UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, services.names.stop_event.c_str()));
    if (!event) {
        // Nothing to wait on: keep the tick's pace all the same.
        std::this_thread::sleep_for(kStopWait);
        return false;
    }
    return WaitForSingleObject(event.get(), static_cast<DWORD>(kStopWait.count())) == WAIT_OBJECT_0;
}

bool window_exists(std::string_view class_name) {
    return platform::find_window_by_class(class_name) != nullptr;
}

// Posts WM_CLOSE to the window of the class and waits up to 500 ms for it to go; false when
// there is no such window or the post fails.
bool close_window(std::string_view class_name) {
    HWND window = platform::find_window_by_class(class_name);
    if (window == nullptr || !PostMessageW(window, WM_CLOSE, 0, 0)) return false;
    platform::poll_until(kCloseWait, [&] { return !window_exists(class_name); });
    return true;
}

// Probes the display, starts the child with the arguments and hands it to a reaper.
std::expected<Launched, DaemonError> launch(const Services& services, MonitorChoice monitor, const char* role,
                                            std::vector<std::string> (*args_for)(const MonitorGeometry&)) {
    auto target = services.probe ? services.probe(monitor) : std::unexpected(std::string("no monitor probe"));
    if (!target) return std::unexpected(spawn_error(format("no {} target: {}", role, target.error())));
    auto exe = spawn::current_exe();
    if (!exe) return std::unexpected(spawn_error("current exe: " + spawn::current_exe_error(exe.error())));
    auto child = spawn::start_detached(*exe, args_for(*target));
    if (!child) return std::unexpected(spawn_error(format("{} spawn: {}", role, child.error())));
    Launched launched;
    launched.pid = child->pid;
    HANDLE watch = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), child->process.get(), GetCurrentProcess(), &watch,
                        SYNCHRONIZE | PROCESS_TERMINATE, FALSE, 0))
        launched.watch.reset(watch);
    spawn::reap_child(std::move(*child));
    return launched;
}

bool has_exited(const Launched& launched) {
    return launched.watch && WaitForSingleObject(launched.watch.get(), 0) == WAIT_OBJECT_0;
}

std::expected<void, DaemonError> minimize_for_parade(DaemonState& state) {
    auto minimized = minimize::minimize_browsers(state.browser_names, GetCurrentProcessId());
    if (!minimized) {
        trace::warn("daemon.minimize_failed: " + minimized.error());
        return std::unexpected(DaemonError{DaemonError::Minimize{minimized.error()}});
    }
    const std::size_t n = minimized->size();
    if (!state.remembered) {
        state.remembered = std::move(*minimized);
    } else {
        for (HWND w : *minimized)
            if (std::find(state.remembered->begin(), state.remembered->end(), w) == state.remembered->end())
                state.remembered->push_back(w);
    }
    if (n > 0)
        trace::info(format("daemon.minimized {}", n));
    else
        trace::warn("daemon.minimized_none: browsers still visible?");
    return {};
}

// Ends the wait for a pending child once its window exists (a parade's browsers go down only
// then) or its process has ended: a parade that only showed a failure box leaves every
// browser as it was, since no window would ever close to restore them.
std::expected<void, DaemonError> settle_pending(DaemonState& state) {
    if (!state.pending) return {};
    const bool parade = state.pending->parade;
    if (window_exists(parade ? kPopupClass : kEditorClass)) {
        state.pending.reset();
        if (parade) return minimize_for_parade(state);
        return {};
    }
    if (has_exited(state.pending->child)) {
        state.pending.reset();
        if (parade) trace::warn("daemon.popup_exited: no parade window appeared, the browsers were left alone");
    }
    return {};
}

// A chord while a child it started has no window yet would stack a second process (and a
// second failure box) on the first. A child that has shown nothing for kShowLimit hangs: it
// is ended, and the chord goes on as if there had been none.
bool held_by_pending(DaemonState& state) {
    if (!state.pending) return false;
    const Pending& pending = *state.pending;
    const char* role = pending.parade ? "parade" : "editor";
    if (holds_chords(std::chrono::steady_clock::now() - pending.child.at,
                     platform::shows_a_window(pending.child.pid))) {
        trace::info(format("daemon.chord_ignored: the {} started before has no window yet", role));
        return true;
    }
    const HANDLE child = pending.child.watch.get();
    const bool terminated = TerminateProcess(child, 1);
    const DWORD error = terminated ? 0 : GetLastError();
    if (terminated || WaitForSingleObject(child, 0) == WAIT_OBJECT_0) {
        WaitForSingleObject(child, static_cast<DWORD>(kCloseWait.count()));
        trace::warn(
            format("daemon.child_ended: the {} started before showed nothing for {} s; process {} ended",
                   role, kShowLimit.count(), pending.child.pid));
    } else {
        trace::warn(
            format("daemon.child_not_ended: the {} started before showed nothing for {} s; process {}: {}",
                   role, kShowLimit.count(), pending.child.pid, platform::system_error_text(error)));
    }
    state.pending.reset();
    return false;
}

// Waits up to 1.5 s for the new child's window, then settles it or leaves it pending. A child
// without a handle to see it end is never left pending: no chord may be held up for good.
std::expected<void, DaemonError> await_window(DaemonState& state, Launched launched, bool parade) {
    const std::string_view cls = parade ? kPopupClass : kEditorClass;
    platform::poll_until(kWindowWait, [&] { return window_exists(cls) || has_exited(launched); });
    if (!launched.watch && !window_exists(cls)) return {};
    state.pending = Pending{std::move(launched), parade};
    auto settled = settle_pending(state);
    if (state.pending && parade)
        trace::info("daemon.popup_waiting: no parade window yet, the browsers go down once it appears");
    return settled;
}

std::expected<void, DaemonError> parade_action(DaemonState& state, const Services& services) {
    if (close_window(kPopupClass)) {
        trace::info("daemon.toggle_shut");
        return {};
    }
    if (held_by_pending(state)) return {};
    auto launched = launch(services, state.monitor, "popup", spawn::popup_args);
    if (!launched) return std::unexpected(launched.error());
    trace::info("daemon.popup_spawned");
    return await_window(state, std::move(*launched), true);
}

std::expected<void, DaemonError> editor_action(DaemonState& state, const Services& services) {
    if (close_window(kEditorClass)) {
        trace::info("daemon.editor_toggle_shut");
        return {};
    }
    if (window_exists(kPopupClass)) {
        trace::info("daemon.editor_chord_suppressed: the parade is open");
        return {};
    }
    if (held_by_pending(state)) return {};
    auto launched = launch(services, state.monitor, "editor", spawn::editor_args);
    if (!launched) return std::unexpected(launched.error());
    trace::info("daemon.editor_spawned");
    return await_window(state, std::move(*launched), false);
}

void report_trigger_failure(const Services& services, const DaemonError& error) {
    const std::string text = to_string(error);
    trace::warn("daemon.trigger_failed: " + text);
    if (services.console.err) services.console.err("zembrio: hotkey trigger failed: " + text);
}

// Releases and closes the single-instance mutex, when this process holds it.
void release_mutex() {
    HANDLE mutex = handles().mutex();
    if (mutex == nullptr) return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// The reason is recorded first, except for a second daemon: the file is the running one's.
int fail(const Services& services, const DaemonError& error) {
    if (!std::holds_alternative<DaemonError::AlreadyRunning>(error.value))
        write_exit_reason(services, to_string(error));
    if (services.console.err) services.console.err(failure_line(error));
    return 1;
}

}  // namespace

bool DaemonHandles::store_mutex(HANDLE mutex) {
    HANDLE expected = nullptr;
    return mutex_.compare_exchange_strong(expected, mutex);
}

bool DaemonHandles::store_stop_event(HANDLE event) {
    HANDLE expected = nullptr;
    if (!stop_event_.compare_exchange_strong(expected, event)) return false;
    stop_armed_.store(true);
    return true;
}

DaemonHandles& handles() {
    static DaemonHandles h;
    return h;
}

std::expected<std::filesystem::path, std::string> exit_reason_path(const Services& services) {
    if (!services.config_dir) return std::unexpected(std::string("could not determine platform config dir"));
    auto dir = services.config_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto run_dir = *dir / "run";
    std::error_code ec;
    std::filesystem::create_directories(run_dir, ec);
    if (ec) return std::unexpected(format("io error at {}: {}", path_text(run_dir), ec.message()));
    return run_dir / "exit-reason.txt";
}

void write_exit_reason(const Services& services, std::string_view reason) {
    const auto path = exit_reason_path(services);
    if (!path) return;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reason.data(), static_cast<std::streamsize>(reason.size()));
}

bool is_running(const ObjectNames& names) {
    platform::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, names.stop_event.c_str()));
    return static_cast<bool>(event);
}

StopOutcome request_stop(const ObjectNames& names) {
    if (HANDLE own = handles().stop_event())
        return SetEvent(own) ? StopOutcome::Signalled : StopOutcome::NotRunning;
    platform::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, names.stop_event.c_str()));
    if (!event) return StopOutcome::NotRunning;
    return SetEvent(event.get()) ? StopOutcome::Signalled : StopOutcome::NotRunning;
}

std::expected<void, DaemonError> run_loop(const Config& config, const Services& services,
                                          hotkey::ActionReceiver& actions) {
    DaemonState state;
    state.monitor = config.monitor;
    state.browser_names = config.browsers.effective_names();
    state.restore_on_close = config.browsers.restore_on_close;
    for (;;) {
        if (stop_signalled(services)) {
            trace::info("daemon.stopped");
            if (state.restore_on_close && window_exists(kPopupClass)) restore_browsers(state.remembered);
            return {};
        }
        auto drained = actions.drain();
        if (drained.disconnected) {
            trace::info("daemon.hotkey_disconnected");
            return std::unexpected(DaemonError{DaemonError::Control{"hotkey listener thread exited"}});
        }
        if (auto settled = settle_pending(state); !settled) report_trigger_failure(services, settled.error());
        for (std::uint8_t action : drained.actions) {
            auto done = action == static_cast<std::uint8_t>(hotkey::HotkeyAction::Editor)
                            ? editor_action(state, services)
                            : parade_action(state, services);
            if (!done) report_trigger_failure(services, done.error());
        }
        if (state.restore_on_close) {
            const bool open = window_exists(kPopupClass);
            if (state.parade_open && !open) restore_browsers(state.remembered);
            state.parade_open = open;
        }
    }
}

int run(const Config& config, const Services& services) {
    trace::info("daemon.start");
    DaemonHandles& h = handles();

    HANDLE mutex = CreateMutexW(nullptr, TRUE, services.names.mutex.c_str());
    const DWORD mutex_error = GetLastError();
    if (mutex == nullptr)
        return fail(services,
                    DaemonError{DaemonError::Control{"could not create the single-instance mutex: " +
                                                     platform::system_error_text(mutex_error)}});
    if (mutex_error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        trace::warn("daemon.already_running: daemon already running");
        return fail(services, DaemonError{DaemonError::AlreadyRunning{"daemon already running"}});
    }
    h.store_mutex(mutex);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, services.names.stop_event.c_str());
    if (event == nullptr)
        return fail(services, DaemonError{DaemonError::Control{platform::last_error_text()}});
    // A daemon that is still ending keeps its signalled event alive for a moment; this daemon,
    // now the mutex owner, must not take that old request as its own.
    if (GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(event);
    h.store_stop_event(event);
    trace::info("daemon.stop_armed");

    auto plan = plan_bindings(config.hotkey.windows, config.hotkey.editor);
    for (const auto& note : plan.notes) {
        if (note.warning)
            trace::warn(note.text);
        else
            trace::info(note.text);
    }
    auto start_listener =
        [&]() -> std::expected<std::pair<hotkey::HotkeyListener, hotkey::ActionReceiver>, DaemonError> {
        if (!plan.bindings) return std::unexpected(plan.bindings.error());
        auto started = hotkey::HotkeyListener::start(*plan.bindings);
        if (!started) return std::unexpected(DaemonError{DaemonError::Hotkey{started.error()}});
        return std::move(*started);
    };
    auto listening = start_listener();
    if (!listening) {
        trace::warn("daemon.hotkey_unavailable: " + to_string(listening.error()));
        release_mutex();
        return fail(services, listening.error());
    }
    trace::info("daemon.hotkey_spawned");

    auto& [listener, actions] = *listening;
    auto outcome = run_loop(config, services, actions);
    listener.shutdown();
    release_mutex();
    if (!outcome) return fail(services, outcome.error());
    write_exit_reason(services, kStoppedReason);
    return 0;
}

}  // namespace zembrio::daemon
