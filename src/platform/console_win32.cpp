#include "src/platform/console_win32.hpp"

#include "src/platform/win32.hpp"

#include <mutex>

#include "src/platform/wide.hpp"

namespace zembrio::platform {
namespace {

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Fills the missing standard output handles from the parent's console, when it has one. The
// console handles stay open for the life of the process.
void attach_parent_console() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (usable(GetStdHandle(which))) continue;
        HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        if (con != INVALID_HANDLE_VALUE) SetStdHandle(which, con);
    }
}

HANDLE output_handle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (usable(h)) return h;
    static std::once_flag attached;
    std::call_once(attached, attach_parent_console);
    h = GetStdHandle(which);
    return usable(h) ? h : nullptr;
}

std::mutex& write_mutex() {
    static std::mutex m;
    return m;
}

void write_text(DWORD which, std::string_view text) {
    std::lock_guard lock(write_mutex());
    HANDLE h = output_handle(which);
    if (h == nullptr || text.empty()) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = wtf8_to_wide(text);
        const wchar_t* p = wide.data();
        DWORD left = static_cast<DWORD>(wide.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(h, p, left, &written, nullptr) || written == 0) return;
            p += written;
            left -= written;
        }
        return;
    }
    const char* p = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(h, p, left, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

// A character device without a console behind it is the null device (what the daemon hands
// its children) or a port: nobody reads what goes there. A user at a console who sent it
// there on purpose (`2>nul`) asked for silence, so a parent console counts as a reader.
bool has_reader(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_CHAR) return true;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return true;
    return GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS) ||
           GetLastError() == ERROR_ACCESS_DENIED;  // already attached to one
}

}  // namespace

bool has_standard_error() {
    std::lock_guard lock(write_mutex());
    HANDLE h = output_handle(STD_ERROR_HANDLE);
    return h != nullptr && has_reader(h);
}

void show_failure_box(std::string_view text) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    MessageBoxW(nullptr, wtf8_to_wide(text).c_str(), L"ZEmbrio",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

cli::Console standard_console() {
    return cli::Console([](std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); },
                        [](std::string_view text) { write_text(STD_ERROR_HANDLE, text); });
}

}  // namespace zembrio::platform
