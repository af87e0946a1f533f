#include "src/platform/monitor.hpp"

#include "src/platform/win32.hpp"

namespace zembrio::monitor {
namespace {

// GetDpiForMonitor lives in shcore.dll, which older systems lack: looked up at run time.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

GetDpiForMonitorFn dpi_for_monitor() {
    static const GetDpiForMonitorFn fn = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (shcore == nullptr) return GetDpiForMonitorFn{};
        return reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    return fn;
}

double scale_of(HMONITOR monitor) {
    if (auto fn = dpi_for_monitor()) {
        UINT dx = 0, dy = 0;
        if (SUCCEEDED(fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dx, &dy)) && dx != 0) return dx / 96.0;
    }
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 1.0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi >= 1 ? dpi / 96.0 : 1.0;
}

BOOL CALLBACK enum_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT r = info.rcMonitor;
    reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(
        {{r.left, r.top, extent(r.left, r.right), extent(r.top, r.bottom), scale_of(monitor)},
         (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

}  // namespace

std::expected<std::vector<MonitorInfo>, std::string> enumerate() {
    std::vector<MonitorInfo> list;
    if (!EnumDisplayMonitors(nullptr, nullptr, enum_proc, reinterpret_cast<LPARAM>(&list)))
        return std::unexpected(std::string("monitor query failed: EnumDisplayMonitors failed"));
    return list;
}

std::expected<MonitorGeometry, std::string> probe(MonitorChoice choice) {
    auto list = enumerate();
    if (!list) return std::unexpected(list.error());
    POINT p{};
    std::optional<Point> pointer;
    if (GetCursorPos(&p)) pointer = Point{p.x, p.y};
    return choose(*list, pointer, choice);
}

}  // namespace zembrio::monitor
