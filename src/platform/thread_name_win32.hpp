// Thread names on Windows: SetThreadDescription, looked up at run time (Windows 10 1607 and
// later; older systems and wine builds without it simply leave threads unnamed).
#pragma once

namespace zembrio::platform {

// Installs the namer used by name_current_thread; call once at process start.
void install_thread_namer();

}  // namespace zembrio::platform
