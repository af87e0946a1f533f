// A stand-in browser for the minimizer tests: copied under browser names, it opens
//   a visible window, a tool window, a hidden window and an already minimized window
// (and with "own" also a visible window of class ZEmbrioPopup), writes
//   "<label> <handle>" per window to the file given first, and runs for the given seconds
// (it ends at once with 4 when a window did not open).
//   fake_browser FILE SECONDS [own]
#include "src/platform/win32.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND open_window(const wchar_t* class_name, DWORD ex_style, DWORD style, int x) {
    return CreateWindowExW(ex_style, class_name, L"fake browser", style, x, 10, 120, 90, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    for (const wchar_t* name : {L"FakeBrowserWindow", L"ZEmbrioPopup"}) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    struct Labelled {
        const char* label;
        HWND window;
    };
    std::vector<Labelled> windows = {
        {"visible", open_window(L"FakeBrowserWindow", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10)},
        {"tool", open_window(L"FakeBrowserWindow", WS_EX_TOOLWINDOW, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 140)},
        {"hidden", open_window(L"FakeBrowserWindow", 0, WS_OVERLAPPEDWINDOW, 270)},
        {"minimized",
         open_window(L"FakeBrowserWindow", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 400)},
    };
    if (argc > 3 && std::string(argv[3]) == "own")
        windows.push_back({"own", open_window(L"ZEmbrioPopup", 0, WS_POPUP | WS_VISIBLE, 530)});
    // Written under a temporary name and renamed, so a reader never sees half the list (it
    // may still find the file refused for a moment: the rename holds it open for deletion).
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) return 3;
    for (const auto& w : windows)
        std::fprintf(out, "%s %llu\n", w.label,
                     static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w.window)));
    if (std::fclose(out) != 0 || !MoveFileExA(tmp.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING)) return 3;
    // A window that did not open is listed as 0; ending tells the reader at once.
    for (const auto& w : windows)
        if (w.window == nullptr) return 4;

    const ULONGLONG end = GetTickCount64() + 1000ull * std::stoul(argv[2]);
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return 0;
}
