#include "src/cli/daemon_verbs.hpp"

#include "src/platform/win32.hpp"

#include <string>

#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/daemon_control.hpp"

namespace zembrio::cli {
namespace {

std::expected<std::filesystem::path, std::string> config_dir() {
    auto dir = host::config_dir();
    if (!dir) return std::unexpected(dir.error().text());
    return *dir;
}

// Interim target display until the parade window's monitor probe lands: the display under
// the pointer (else the nearest) or the primary one, with its effective DPI as the scale.
std::expected<MonitorGeometry, std::string> probe_display(MonitorChoice choice) {
    POINT at{0, 0};
    HMONITOR monitor = choice == MonitorChoice::Cursor && GetCursorPos(&at)
                           ? MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info))
        return std::unexpected(std::string("no usable monitor found"));
    const RECT r = info.rcMonitor;
    const auto extent = [](LONG from, LONG to) { return static_cast<std::uint32_t>(to > from ? to - from : 1); };
    double scale = 1.0;
    if (HDC screen = GetDC(nullptr)) {
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        if (dpi > 0) scale = dpi / 96.0;
    }
    return MonitorGeometry{r.left, r.top, extent(r.left, r.right), extent(r.top, r.bottom), scale};
}

daemon::Services services(Console& console) {
    daemon::Services s;
    s.console = daemon_console(console);
    s.config_dir = config_dir;
    s.probe = probe_display;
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
    handlers.daemon = [](Console& console) {
        // The loader prints its own failure; nothing is traced and exit-reason.txt stays as it was.
        const auto config = host::load_config([&console](std::string_view line) { console.err_line(line); });
        if (!config) return 1;
        return daemon::run(*config, services(console));
    };
}

}  // namespace zembrio::cli
