// Test helper: `keys NAME...` sends each key (a letter or digit, or one of esc, enter, f1,
// f2, f3, f4, f12, space, minus, backspace, end, home, pgdn, up, down, left, right, ctrl-LETTER,
// ctrl-shift-LETTER, altgr-LETTER (left Control with right Alt, as AltGr arrives), alt-f4,
// wheel-down, wheel-right, wheel-left; a wheel name with ":DELTA" turns it by that
// delta in place of a notch of 120, as a touchpad does) through SendInput to whatever window
// has the focus, printing "sent NAME SECONDS" as each goes (the Unix time, which the Linux
// side's clock reads too);
// `click X Y` moves the pointer to that screen point and clicks the left button there;
// `point X Y` only moves it there; `foreground` prints the class of the foreground window;
// `front CLASS` makes the top-level window of that class the foreground window;
// `close TITLE` asks the top-level window of that title to close; `clipboard` prints the
// size and header fields of the clipboard's CF_DIB as "dib BYTES WIDTH HEIGHT BITS";
// `window CLASS` prints the top-level window of that class as "X Y W H CLIENT_W CLIENT_H
// TITLE".
#include "src/platform/win32.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void key(WORD vk, bool up, bool extended = false) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &in, sizeof(in));
    Sleep(30);
}

WORD vk_of(const std::string& name) {
    if (name == "esc") return VK_ESCAPE;
    if (name == "enter") return VK_RETURN;
    if (name == "f1") return VK_F1;
    if (name == "f12") return VK_F12;
    if (name == "space") return VK_SPACE;
    if (name == "minus") return VK_OEM_MINUS;
    if (name == "backspace") return VK_BACK;
    if (name == "end") return VK_END;
    if (name == "home") return VK_HOME;
    if (name == "pgdn") return VK_NEXT;
    if (name == "down") return VK_DOWN;
    if (name == "up") return VK_UP;
    if (name == "left") return VK_LEFT;
    if (name == "right") return VK_RIGHT;
    if (name == "f2") return VK_F2;
    if (name == "f3") return VK_F3;
    if (name == "f4") return VK_F4;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
    return 0;
}

void button(DWORD flag) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flag;
    SendInput(1, &in, sizeof(in));
    Sleep(30);
}

int click(const char* x, const char* y) {
    if (!SetCursorPos(std::atoi(x), std::atoi(y))) return 3;
    Sleep(30);
    button(MOUSEEVENTF_LEFTDOWN);
    button(MOUSEEVENTF_LEFTUP);
    return 0;
}

int clipboard() {
    if (!OpenClipboard(nullptr)) return 3;
    HANDLE h = GetClipboardData(CF_DIB);
    int rc = 4;
    if (h != nullptr) {
        const SIZE_T size = GlobalSize(h);
        const auto* p = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h));
        if (p != nullptr) {
            std::printf("dib %zu %ld %ld %u\n", static_cast<std::size_t>(size), p->biWidth, p->biHeight, p->biBitCount);
            GlobalUnlock(h);
            rc = 0;
        }
    }
    CloseClipboard();
    return rc;
}

int window_of_class(const char* name) {
    std::wstring cls(name, name + std::strlen(name));  // ASCII class names only
    HWND hwnd = FindWindowW(cls.c_str(), nullptr);
    if (hwnd == nullptr) return 4;
    RECT r{}, c{};
    GetWindowRect(hwnd, &r);
    GetClientRect(hwnd, &c);
    char title[256] = {};
    GetWindowTextA(hwnd, title, sizeof(title));
    std::printf("%ld %ld %ld %ld %ld %ld %s\n", r.left, r.top, r.right - r.left, r.bottom - r.top, c.right, c.bottom, title);
    return 0;
}

// FILETIME counts 100 ns from 1601; Unix time starts 11644473600 s later.
void sent(const std::string& name) {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    std::printf("sent %s %.6f\n", name.c_str(), static_cast<double>(ticks) / 1e7 - 11644473600.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "clipboard") == 0) return clipboard();
    if (argc == 4 && std::strcmp(argv[1], "click") == 0) return click(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "foreground") == 0) {
        wchar_t name[256] = {};
        HWND hwnd = GetForegroundWindow();
        if (hwnd == nullptr || GetClassNameW(hwnd, name, 256) == 0) return 4;
        std::printf("%ls\n", name);  // ASCII class names only
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "front") == 0) {
        std::wstring cls(argv[2], argv[2] + std::strlen(argv[2]));  // ASCII class names only
        HWND hwnd = FindWindowW(cls.c_str(), nullptr);
        if (hwnd == nullptr) return 4;
        SetForegroundWindow(hwnd);
        return GetForegroundWindow() == hwnd ? 0 : 5;
    }
    if (argc == 4 && std::strcmp(argv[1], "point") == 0)
        return SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 3;
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        std::wstring title(argv[2], argv[2] + std::strlen(argv[2]));  // ASCII titles only
        HWND hwnd = FindWindowW(nullptr, title.c_str());
        if (hwnd == nullptr) return 4;
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "window") == 0) return window_of_class(argv[2]);
    if (argc < 2 || std::strcmp(argv[1], "keys") != 0) return 2;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t colon = arg.find(':');
        const std::string name = arg.substr(0, colon);
        sent(arg);
        // wheel-down: one notch toward the user; wheel-right and wheel-left: one notch of a
        // tilted wheel.
        if (name == "wheel-down" || name == "wheel-right" || name == "wheel-left") {
            const int delta = colon == std::string::npos ? WHEEL_DELTA : std::atoi(arg.c_str() + colon + 1);
            if (delta <= 0 || delta > 32767) return 2;
            INPUT in{};
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = name == "wheel-down" ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL;
            in.mi.mouseData = static_cast<DWORD>(name == "wheel-right" ? delta : -delta);
            SendInput(1, &in, sizeof(in));
            Sleep(30);
            continue;
        }
        if (colon != std::string::npos) return 2;
        if (name == "alt-f4") {
            key(VK_MENU, false);
            key(VK_F4, false);
            key(VK_F4, true);
            key(VK_MENU, true);
            continue;
        }
        if (name.starts_with("altgr-")) {
            const std::string rest = name.substr(6);
            if (rest.size() != 1 || !std::isalpha(static_cast<unsigned char>(rest[0]))) return 2;
            const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
            key(VK_LCONTROL, false);
            key(VK_RMENU, false, true);
            key(letter, false);
            key(letter, true);
            key(VK_RMENU, true, true);
            key(VK_LCONTROL, true);
            continue;
        }
        // ctrl-LETTER and ctrl-shift-LETTER (the editor chord is ctrl-shift-d).
        if (name.starts_with("ctrl-")) {
            const bool shift = name.starts_with("ctrl-shift-");
            const std::string rest = name.substr(shift ? 11 : 5);
            if (rest.size() != 1 || !std::isalpha(static_cast<unsigned char>(rest[0]))) return 2;
            const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
            key(VK_CONTROL, false);
            if (shift) key(VK_SHIFT, false);
            key(letter, false);
            key(letter, true);
            if (shift) key(VK_SHIFT, true);
            key(VK_CONTROL, true);
            continue;
        }
        const WORD vk = vk_of(name);
        if (vk == 0) return 2;
        key(vk, false);
        key(vk, true);
    }
    return 0;
}
