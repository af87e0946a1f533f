// Runs a command line through cli::dispatch with the real handlers of the verbs under test
// (every other verb answers "not built yet"), collecting what it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/cli/dispatch.hpp"
#include "src/cli/unbuilt.hpp"

namespace zembrio::testing {

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

inline Outcome run_verbs(const std::function<void(cli::Handlers&)>& install, std::vector<std::string> args) {
    cli::Handlers handlers = cli::unbuilt_handlers();
    install(handlers);
    args.insert(args.begin(), "zembrio");
    Outcome o;
    cli::Console console([&](std::string_view s) { o.out += s; }, [&](std::string_view s) { o.err += s; });
    o.exit = cli::dispatch(args, handlers, console);
    return o;
}

}  // namespace zembrio::testing
