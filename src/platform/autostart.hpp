// Login autostart: the `install` and `uninstall` verbs and the Run value behind them.
#pragma once

#include "src/platform/win32.hpp"

#include <expected>
#include <string>

#include "src/daemon/console.hpp"
#include "src/daemon/daemon_error.hpp"
#include "src/platform/daemon.hpp"

namespace zembrio::autostart {

// Where the value lives. Tests name their own value.
struct RunValue {
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::wstring name = L"ZEmbrio";
};

// "\"{}\" --daemon" with the executable's path.
std::string command_line_for(const std::string& exe_path);

// Writes the command line of the running executable, unless the same text is stored already.
std::expected<void, PlatformError> register_value(const RunValue& where = {});
// Removes the value; a missing key or value counts as removed.
std::expected<void, PlatformError> remove_value(const RunValue& where = {});

// The verbs, printing on the console. `uninstall` also asks a running daemon to stop.
int install(const daemon::Console& console, const RunValue& where = {});
int uninstall(const daemon::Console& console, const daemon::ObjectNames& names = {},
              const RunValue& where = {});

}  // namespace zembrio::autostart
