#include "src/platform/minimize.hpp"

#include <psapi.h>

#include <mutex>

#include "core/trace.hpp"
#include "src/daemon/browsers.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::minimize {
namespace {

constexpr DWORD kDwmwaCloaked = 14;

bool is_cloaked(HWND window) {
    HMODULE dwm = dwmapi_module();
    if (dwm == nullptr) return false;
    using GetAttribute = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
    FARPROC proc = GetProcAddress(dwm, "DwmGetWindowAttribute");
    if (proc == nullptr) return false;
    const auto get_attribute = reinterpret_cast<GetAttribute>(reinterpret_cast<void*>(proc));
    DWORD cloaked = 0;
    const HRESULT hr = get_attribute(window, kDwmwaCloaked, &cloaked, sizeof cloaked);
    return hr >= 0 && cloaked != 0;
}

std::optional<std::string> process_name(DWORD pid) {
    platform::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    wchar_t base[260];
    const DWORD n = GetModuleBaseNameW(process.get(), nullptr, base, static_cast<DWORD>(std::size(base)));
    if (n != 0) return platform::wide_to_utf8_lossy({base, n});
    wchar_t path[1024];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
        std::string name = base_name_of_path(platform::wide_to_utf8_lossy({path, size}));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

void visit(HWND window, BrowserScan& scan) {
    WindowFacts facts;
    facts.tool_window = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    facts.visible = IsWindowVisible(window) != FALSE;
    facts.minimized = IsIconic(window) != FALSE;
    facts.cloaked = is_cloaked(window);
    if (!is_candidate(facts)) return;

    wchar_t class_name[64];
    const int n = GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
    if (n > 0 && is_own_window_class(platform::wide_to_utf8_lossy({class_name, static_cast<std::size_t>(n)})))
        return;

    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == scan.own_pid || pid == GetCurrentProcessId()) return;

    auto cached = scan.name_cache.find(pid);
    if (cached == scan.name_cache.end()) {
        auto name = process_name(pid);
        // Not cached when unknown: another window of the process tries again.
        if (!name) return;
        cached = scan.name_cache.emplace(pid, std::move(*name)).first;
    }
    const std::string normalized = normalize_process_name(cached->second);
    if (normalized.empty() || !is_browser(normalized, scan.names)) return;

    ShowWindow(window, SW_MINIMIZE);
    scan.minimized.push_back(window);
}

}  // namespace

BOOL CALLBACK visit_window(HWND window, LPARAM scan) {
    // An exception must not cross the system's enumeration frames; the window is then skipped.
    try {
        visit(window, *reinterpret_cast<BrowserScan*>(scan));
    } catch (...) {
    }
    return TRUE;
}

std::expected<std::vector<HWND>, std::string> minimize_browsers(const std::vector<std::string>& names,
                                                                DWORD own_pid) {
    BrowserScan scan;
    scan.names = names;
    scan.own_pid = own_pid;
    if (!EnumWindows(visit_window, reinterpret_cast<LPARAM>(&scan)))
        return std::unexpected(platform::last_error_text());
    return std::move(scan.minimized);
}

HMODULE dwmapi_module() {
    static const HMODULE module = LoadLibraryW(L"dwmapi.dll");
    return module;
}

}  // namespace zembrio::minimize

namespace zembrio::daemon {

void restore_browsers(MinimizedWindows& remembered) {
    if (remembered && !remembered->empty()) {
        for (HWND window : *remembered)
            if (IsWindow(window)) ShowWindow(window, SW_RESTORE);
        trace::info("daemon.browsers_restored");
    }
    remembered.reset();
}

}  // namespace zembrio::daemon
