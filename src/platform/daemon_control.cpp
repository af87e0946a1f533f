#include "src/platform/daemon_control.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/util/text.hpp"
#include "src/platform/process.hpp"

namespace zembrio::daemon_control {
namespace {

using namespace std::chrono_literals;

void print(const std::function<void(std::string_view)>& sink, std::string_view line) {
    if (sink) sink(line);
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

std::optional<std::string> exit_reason_text(const daemon::Services& services) {
    const auto path = daemon::exit_reason_path(services);
    if (!path) return std::nullopt;
    return read_whole(*path);
}

}  // namespace

int start(const daemon::Services& services, const ConfigCheck& check_config) {
    const auto& console = services.console;
    if (daemon::is_running(services.names)) {
        // Scripts rely on this line and its 0; the running daemon read the file at its start.
        if (check_config)
            if (const auto problem = check_config())
                print(console.err, "zembrio: warning: the running daemon keeps the settings it started with; " +
                                       std::string(text::trim_end(*problem)));
        print(console.out, "zembrio: daemon already running");
        return 0;
    }
    // A file the daemon could not load is reported here, with its line and column: the
    // daemon itself would end where nobody reads its standard error.
    if (check_config)
        if (const auto problem = check_config()) {
            print(console.err, "zembrio: " + *problem);
            return 1;
        }
    const auto exe = spawn::current_exe();
    if (!exe) {
        print(console.err, "zembrio: cannot locate executable: " + spawn::current_exe_error(exe.error()));
        return 1;
    }
    if (const auto reason = daemon::exit_reason_path(services)) {
        std::error_code ec;
        std::filesystem::remove(*reason, ec);
    }
    auto child = spawn::start_detached(*exe, {"--daemon"});
    if (!child) {
        print(console.err, "zembrio: could not start daemon: " + child.error());
        return 1;
    }

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A daemon that ended at once, between two looks, has still written why: the file
            // was removed before the launch, so a reason in it is this daemon's.
            if (const auto why = daemon::written_reason(exit_reason_text(services))) {
                print(console.err, "zembrio: the daemon exited: " + *why);
                return 1;
            }
            print(console.err, "zembrio: the daemon did not come up");
            print(console.err, "zembrio: it may have failed to start (set ZEMBRIO_TRACE_FILE to see why)");
            return 1;
        }
        if (daemon::is_running(services.names)) break;
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    if (daemon::is_running(services.names)) {
        print(console.out, "zembrio: daemon started");
        return 0;
    }
    print(console.err, "zembrio: the daemon exited: " + daemon::recorded_reason(exit_reason_text(services)));
    return 1;
    // The child's handles close here; the daemon runs on by itself.
}

int stop(const daemon::Services& services) {
    if (daemon::request_stop(services.names) == daemon::StopOutcome::Signalled) {
        print(services.console.out, "zembrio: stop requested");
        return 0;
    }
    print(services.console.out, "zembrio: no daemon running");
    return 1;
}

}  // namespace zembrio::daemon_control
