// Whether a process runs: the one question about other processes the portable stores ask
// (to tell a dead writer's temporary file from a live one's). Built on both sides.
#pragma once

#include <cstdint>

namespace zembrio::platform {

// True while a process with this id runs, and whenever the answer is unsure (no right to
// look at it); false for an id no process can have.
bool process_running(std::uint32_t pid);

}  // namespace zembrio::platform
