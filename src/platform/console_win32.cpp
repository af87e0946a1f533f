#include "src/platform/console_win32.hpp"

#include "src/platform/win32.hpp"

#include <algorithm>
#include <mutex>
#include <string>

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

// The screen DC with the font message boxes write their text in, for measuring it.
class MessageFontDc {
  public:
    MessageFontDc() {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (!dc_ || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
        if (font_ != nullptr) old_ = SelectObject(dc_, font_);
    }
    ~MessageFontDc() {
        if (old_ != nullptr) SelectObject(dc_, old_);
        if (font_ != nullptr) DeleteObject(font_);
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    MessageFontDc(const MessageFontDc&) = delete;
    MessageFontDc& operator=(const MessageFontDc&) = delete;

    // How many characters of the text, from its start, fit into `width` pixels; all of them
    // when nothing can be measured.
    std::size_t fitting(std::wstring_view text, int width) const {
        INT fit = 0;
        SIZE size{};
        if (old_ == nullptr || !GetTextExtentExPointW(dc_, text.data(), static_cast<int>(text.size()), width,
                                                      &fit, nullptr, &size))
            return text.size();
        return static_cast<std::size_t>(fit);
    }

  private:
    HDC dc_ = GetDC(nullptr);
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The text with a line end put into every run without a space that is too wide for the
// screen in the box's font. A message box breaks lines at spaces only and widens itself for
// a longer run (a deep path, a quoted line), past the screen's edges; the rest of the
// breaking it does itself. The width leaves room for the box's icon and borders.
std::wstring fitted_to_screen(std::wstring_view text) {
    const MessageFontDc measure;
    const int width = std::max(GetSystemMetrics(SM_CXSCREEN) * 3 / 4 - 100, 200);
    std::wstring out;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of(L" \n"), text.size());
        std::wstring_view run = text.substr(0, end);
        while (!run.empty()) {
            std::size_t fit = measure.fitting(run, width);
            if (fit >= run.size()) break;
            fit = std::max<std::size_t>(fit, 1);
            if (IS_HIGH_SURROGATE(run[fit - 1]) && fit < run.size()) ++fit;  // a pair stays whole
            out.append(run.substr(0, fit));
            out += L'\n';
            run.remove_prefix(fit);
        }
        out.append(run);
        if (end < text.size()) out += text[end];
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

}  // namespace

bool has_standard_error() {
    std::lock_guard lock(write_mutex());
    HANDLE h = output_handle(STD_ERROR_HANDLE);
    return h != nullptr && has_reader(h);
}

void show_failure_box(std::string_view text) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    MessageBoxW(nullptr, fitted_to_screen(wtf8_to_wide(text)).c_str(), L"ZEmbrio",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

cli::Console standard_console() {
    return cli::Console([](std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); },
                        [](std::string_view text) { write_text(STD_ERROR_HANDLE, text); });
}

}  // namespace zembrio::platform
