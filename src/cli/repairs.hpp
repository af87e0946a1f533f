// The lines that report a repair pass's recorded changes, shared by the verbs that repair a
// configuration in memory.
#pragma once

#include "core/config_repair.hpp"
#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

// One "zembrio: repaired {key} = {literal}" line per repair on standard output, in order;
// the key is prefixed with its table and a dot unless it is top-level (fps_cap,
// balloons.max, personality.#0.bob).
void print_repairs(const RepairLog& log, Console& console);

}  // namespace zembrio::cli
