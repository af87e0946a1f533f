// Splitting a Windows command line into arguments by the platform's standard rules, kept
// free of system calls so that the rules are tested on every build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembrio::cli {

// The program path first (taken literally up to the first blank outside quotes), then the
// arguments: blanks separate them outside quotes; 2n backslashes before a quote give n and the
// quote toggles quoting; 2n+1 give n and a literal quote; other backslashes are literal; inside
// quotes a doubled quote is a literal quote.
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace zembrio::cli
