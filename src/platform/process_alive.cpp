#include "src/platform/process_alive.hpp"

#ifdef _WIN32
#include "src/platform/handle.hpp"
#else
#include <signal.h>

#include <cerrno>
#include <climits>
#endif

namespace zembrio::platform {

bool process_running(std::uint32_t pid) {
#ifdef _WIN32
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
#else
    // kill() reads 0 and negative ids as process groups: never ask about those.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace zembrio::platform
