#include "src/platform/thread_name_win32.hpp"

#include "src/platform/win32.hpp"

#include "src/platform/wide.hpp"
#include "src/thread_name.hpp"

namespace zembrio::platform {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn g_set_description = nullptr;

void set_description(std::string_view name) {
    // A name that cannot be set is only a debugging aid lost; nothing to report.
    (void)g_set_description(GetCurrentThread(), utf8_to_wide(name).c_str());
}

}  // namespace

void install_thread_namer() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    g_set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (g_set_description != nullptr) zembrio::install_thread_namer(&set_description);
}

}  // namespace zembrio::platform
