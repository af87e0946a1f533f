// Where the daemon and its control verbs print their lines: one call per line, without the
// line feed, which the writer adds.
#pragma once

#include <functional>
#include <string_view>

namespace zembrio::daemon {

struct Console {
    std::function<void(std::string_view)> out;  // standard output
    std::function<void(std::string_view)> err;  // standard error
};

}  // namespace zembrio::daemon
