#include "src/cli/daemon_verbs.hpp"

#include <string>

#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/daemon_control.hpp"
#include "src/platform/monitor.hpp"

namespace zembrio::cli {
namespace {

std::expected<std::filesystem::path, std::string> config_dir() {
    auto dir = host::config_dir();
    if (!dir) return std::unexpected(dir.error().text());
    return *dir;
}

daemon::Services services(Console& console) {
    daemon::Services s;
    s.console = daemon_console(console);
    s.config_dir = config_dir;
    s.probe = monitor::probe;
    return s;
}

}  // namespace

daemon::Console daemon_console(Console& console) {
    return {[&console](std::string_view line) { console.out_line(line); },
            [&console](std::string_view line) { console.err_line(line); }};
}

void install_daemon_handlers(Handlers& handlers) {
    using C = CliCommand;
    handlers.install = [](const C::Install&, Console& console) {
        return autostart::install(daemon_console(console));
    };
    handlers.uninstall = [](const C::Uninstall&, Console& console) {
        return autostart::uninstall(daemon_console(console));
    };
    handlers.start = [](const C::Start&, Console& console) {
        // A file the daemon could not load is reported here, with its line and column: the
        // daemon itself would end before it has anywhere to say so.
        if (!host::load_config([&console](std::string_view line) { console.err_line(line); })) return 1;
        return daemon_control::start(services(console));
    };
    handlers.stop = [](const C::Stop&, Console& console) { return daemon_control::stop(services(console)); };
    handlers.daemon = [](Console& console) {
        // The loader prints its own failure; nothing is traced and exit-reason.txt stays as it was.
        const auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
        if (!config) return 1;
        return daemon::run(*config, services(console));
    };
}

}  // namespace zembrio::cli
