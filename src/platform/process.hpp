// Launching the program's own child processes, detached and without a console, and the
// reaper threads that wait for them.
#pragma once

#include "src/platform/win32.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/handle.hpp"

namespace zembrio::spawn {

struct ChildProcess {
    platform::UniqueHandle process;
    platform::UniqueHandle thread;
    DWORD pid = 0;
};

// The full path the system reports for the running executable, or the system error text.
std::expected<std::filesystem::path, std::string> current_exe();
// The folder error's text for a failed lookup of the executable's path.
std::string current_exe_error(const std::string& system_text);

// Starts `exe` (the application name, so no search path is involved) with the quoted
// arguments: detached, without a console window, its standard handles on the null device,
// and inheriting no other handle. Fails with the system error text.
std::expected<ChildProcess, std::string> start_detached(const std::filesystem::path& exe,
                                                        const std::vector<std::string>& args);

// Hands the child to a thread "zembrio-reap" that waits for it without a time limit and then
// closes its handles; the thread is never joined. Without a thread the handles close at once.
void reap_child(ChildProcess child);

// Names the calling thread for debuggers and crash dumps, where the system supports it.
void set_current_thread_name(const wchar_t* name);

}  // namespace zembrio::spawn
