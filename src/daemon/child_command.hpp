// The command lines of the processes the daemon and `start` launch: the verb with the
// monitor rectangle, and the Windows command-line quoting that carries them. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/monitor_geometry.hpp"

namespace zembrio::spawn {

// The scale in its shortest round-trip form, never an exponent: 1.0 -> "1", 1.25 -> "1.25".
std::string format_scale(double scale);

// popup --origin X,Y --size W,H --scale S
std::vector<std::string> popup_args(const MonitorGeometry& g);
// VERB --origin X,Y --size W,H: the help and editor windows the parade opens on its display
std::vector<std::string> window_args(std::string_view verb, const MonitorGeometry& g);
// editor --origin X,Y --size W,H
std::vector<std::string> editor_args(const MonitorGeometry& g);

// One argument quoted so that the C runtime's and CommandLineToArgvW's splitting give it back
// unchanged: left bare when it has no blank or quote, else in double quotes with backslashes
// doubled before a quote and at the end.
std::wstring quote_argument(std::wstring_view arg);
// The whole command line: the program path in double quotes (the first token is split without
// backslash escapes, and a path holds no quote), then each argument quoted.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace zembrio::spawn
