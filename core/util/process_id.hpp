// The id of the running process, for temporary file names that differ between processes.
#pragma once

#include <cstdint>

namespace zembrio {

std::uint32_t process_id();

}  // namespace zembrio
