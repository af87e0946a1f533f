// The process's arguments as the command-line parser takes them: split from the wide command
// line by the platform's rules and converted to WTF-8, so that a path argument holding an
// unpaired UTF-16 surrogate reaches the system again unchanged, while text arguments, which
// must be valid Unicode, are refused by the parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembrio::platform {

// The program path first; an empty command line gives the executable's own path.
std::vector<std::string> arguments_from_command_line(std::wstring_view line);

std::vector<std::string> process_arguments();

}  // namespace zembrio::platform
