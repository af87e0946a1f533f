// The trace log's Windows services: the environment read as UTF-16, console lines written
// raw to the standard handles, and the trace file opened with read, write and delete sharing.
#pragma once

namespace zembrio::platform {

// Installs them; call first thing in every process.
void install_trace_backend();

}  // namespace zembrio::platform
