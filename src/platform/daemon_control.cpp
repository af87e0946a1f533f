#include "src/platform/daemon_control.hpp"

#include "src/platform/win32.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "core/util/text.hpp"
#include "src/platform/process.hpp"
#include "src/store/files.hpp"

namespace zembrio::daemon_control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far above any reason a daemon writes; a larger file is not read.
constexpr std::uint64_t kReasonLimit = 1 << 20;

void print(const std::function<void(std::string_view)>& sink, std::string_view line) {
    if (sink) sink(line);
}

// exit-reason.txt as `start` leaves it before its launch. A file that could not be removed
// (held open without delete sharing, immutable) may still hold the previous daemon's reason,
// so what is in it later counts only once it has been written again.
struct ReasonFile {
    std::optional<fs::path> path;
    bool stale = false;
    std::optional<std::uint64_t> stale_time;
};

// The last write time in the system's 100 ns steps (the C runtime's gives whole seconds, in
// which a daemon that fails at once may well write again).
std::optional<std::uint64_t> write_time(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

ReasonFile remove_previous_reason(const daemon::Services& services) {
    ReasonFile file;
    const auto path = daemon::exit_reason_path(services);
    if (!path) return file;
    file.path = *path;
    std::error_code ec;
    fs::remove(*path, ec);
    if (!ec || store::is_not_found(ec)) return file;
    file.stale = true;
    file.stale_time = write_time(*path);
    return file;
}

// The file's content when the daemon this `start` launched wrote it, read as every other
// reader reads (sharing reading, writing and deletion).
std::optional<std::string> launched_daemons_text(const ReasonFile& file) {
    if (!file.path) return std::nullopt;
    if (file.stale) {
        const auto time = write_time(*file.path);
        if (!time || !file.stale_time || *time == *file.stale_time) return std::nullopt;
    }
    auto text = store::read_file(*file.path, kReasonLimit);
    if (!text) return std::nullopt;
    return std::move(*text);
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
    const ReasonFile reason = remove_previous_reason(services);
    auto child = spawn::start_detached(*exe, {"--daemon"});
    if (!child) {
        print(console.err, "zembrio: could not start daemon: " + child.error());
        return 1;
    }

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A daemon that ended at once, between two looks, has still written why.
            if (const auto why = daemon::written_reason(launched_daemons_text(reason))) {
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
    print(console.err, "zembrio: the daemon exited: " + daemon::recorded_reason(launched_daemons_text(reason)));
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
