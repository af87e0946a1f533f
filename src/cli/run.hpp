// The program's entry on Windows: every process, whatever its role, starts here.
#pragma once

namespace zembrio::cli {

// Installs the trace backend, declares per-monitor DPI awareness (a refusal is ignored),
// collects the arguments and dispatches them; returns the process exit code.
int run();

}  // namespace zembrio::cli
