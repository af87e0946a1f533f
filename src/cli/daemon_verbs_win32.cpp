#include "src/cli/daemon_verbs.hpp"

#include <string>

#include "core/util/text.hpp"
#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/console_win32.hpp"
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

// The start-up loader's message, as its line carries it after "zembrio: ".
std::string loader_message(const ConfigError& error) { return "config error: " + error.text(); }

std::optional<std::string> load_failure() {
    const auto config = host::try_load_config();
    if (config) return std::nullopt;
    return loader_message(config.error());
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
        return daemon_control::start(services(console), [] { return load_failure(); });
    };
    handlers.stop = [](const C::Stop&, Console& console) { return daemon_control::stop(services(console)); };
    handlers.daemon = [](Console& console) {
        const auto config = host::try_load_config();
        if (config) return daemon::run(*config, services(console));
        // Nothing is traced and no named object is touched. The reason replaces an earlier
        // one ("stopped" would be false), and a daemon started at login has nobody reading
        // its standard error, so the text comes in the window roles' failure box then. Not
        // while another daemon runs: the file is that daemon's, and it answers the chords
        // all the same.
        const auto s = services(console);
        const std::string message = loader_message(config.error());
        const bool another_runs = daemon::is_running(s.names);
        if (!another_runs) daemon::write_exit_reason(s, text::trim_end(message));
        if (platform::has_standard_error())
            console.err_line("zembrio: " + message);
        else if (!another_runs)
            platform::show_failure_box("zembrio: " + message);
        return 1;
    };
}

}  // namespace zembrio::cli
