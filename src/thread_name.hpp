// Names threads for debuggers and crash reports where the platform has a way to. The standard
// library has none, so a platform installs its namer at process start (on Windows
// platform::install_thread_namer); until then naming does nothing.
#pragma once

#include <string_view>

namespace zembrio {

using ThreadNamer = void (*)(std::string_view name);

// Replaces the namer; safe to call from any thread.
void install_thread_namer(ThreadNamer namer);
// Names the calling thread ("zembrio-audio"), when a namer is installed.
void name_current_thread(std::string_view name);

}  // namespace zembrio
