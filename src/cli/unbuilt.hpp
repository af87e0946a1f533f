// The handler table of roles whose work is not built yet: each prints
// "zembrio: {verb} is not built yet" on standard error and ends with 1. The program starts
// from this table and replaces an entry as each verb's work lands.
#pragma once

#include <string>

#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

// The verb as typed: "add", "add-from-text", "config show", "preset save".
std::string verb_path(const CliCommand& command);

Handlers unbuilt_handlers();

}  // namespace zembrio::cli
