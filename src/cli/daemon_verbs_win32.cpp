#include "src/cli/daemon_verbs.hpp"

#include <string>

#include "src/platform/autostart.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/daemon_control.hpp"

namespace zembrio::cli {
namespace {

daemon::Services services(Console& console) {
    daemon::Services s;
    s.console = daemon_console(console);
    // The configuration folder (host::config_dir) is not built yet: until it is, `start`
    // cannot clear or read exit-reason.txt and reports "no exit reason was recorded".
    s.config_dir = []() -> std::expected<std::filesystem::path, std::string> {
        return std::unexpected(std::string("could not determine platform config dir"));
    };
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
        return daemon_control::start(services(console));
    };
    handlers.stop = [](const C::Stop&, Console& console) { return daemon_control::stop(services(console)); };
    // `--daemon` (handlers.daemon) waits for the start-up loader and the monitor probe:
    //   auto config = host::load_config(); if (!config) return 1;
    //   return daemon::run(*config, services) with services.config_dir = host::config_dir and
    //   services.probe = monitor::probe.
}

}  // namespace zembrio::cli
