// Plays zembrio.exe's roles for the daemon tests, over the daemon library:
//   --daemon | start | stop | install | uninstall        the daemon and its verbs
//   popup ARGS... | editor ARGS...                       a window of class ZEmbrioPopup / ZEmbrioEditor
//                                                        that records its arguments and runs until closed
//   echo-args FILE ARGS...                               writes its arguments and standard-handle kinds
//   sleep MS                                             waits, then ends
// Settings come from the environment (inherited by every child the daemon starts):
//   ZEMBRIO_TEST_DIR        the configuration folder; children.log is written there
//   ZEMBRIO_TEST_OBJECTS    suffix of the mutex and event names
//   ZEMBRIO_TEST_PARADE / ZEMBRIO_TEST_EDITOR   the chords ([hotkey] windows / editor)
//   ZEMBRIO_TEST_BROWSERS   comma-separated [browsers] names; ZEMBRIO_TEST_RESTORE=1 restore_on_close
//   ZEMBRIO_TEST_GEOMETRY   "x,y,w,h,scale" that the monitor probe answers
//   ZEMBRIO_TEST_RUN_VALUE  name of the Run value of install / uninstall
//   ZEMBRIO_TEST_POPUP_QUIT=1   the popup ends at once without a window
//   ZEMBRIO_TEST_WINDOW_GATE    name of an event: the popup and the editor open their window only
//                               once it is set (and end without one when it cannot be opened
//                               or is not set within a minute); each logs "ROLE waits as
//                               process PID" first
#include "src/platform/win32.hpp"

#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "src/cli/daemon_verbs.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/console_win32.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/daemon_control.hpp"
#include "src/platform/trace_win32.hpp"
#include "src/platform/wide.hpp"

namespace {

using namespace zembrio;

std::optional<std::string> env(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return std::nullopt;
    return platform::wide_to_wtf8({buf, n});
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, sep)) out.push_back(piece);
    return out;
}

std::filesystem::path test_dir() { return platform::wtf8_to_wide(env(L"ZEMBRIO_TEST_DIR").value_or(".")); }

void log_line(const std::string& line) {
    std::ofstream out(test_dir() / "children.log", std::ios::binary | std::ios::app);
    out << line << "\n";
}

daemon::Services services() {
    daemon::Services s;
    s.config_dir = []() -> std::expected<std::filesystem::path, std::string> { return test_dir(); };
    s.probe = [](MonitorChoice) -> std::expected<MonitorGeometry, std::string> {
        const auto g = env(L"ZEMBRIO_TEST_GEOMETRY");
        if (!g) return std::unexpected(std::string("no usable monitor found"));
        const auto parts = split(*g, ',');
        if (parts.size() != 5) return std::unexpected(std::string("bad ZEMBRIO_TEST_GEOMETRY"));
        return MonitorGeometry{std::stoi(parts[0]), std::stoi(parts[1]),
                               static_cast<std::uint32_t>(std::stoul(parts[2])),
                               static_cast<std::uint32_t>(std::stoul(parts[3])), std::stod(parts[4])};
    };
    static cli::Console console = platform::standard_console();
    s.console = cli::daemon_console(console);
    if (const auto suffix = env(L"ZEMBRIO_TEST_OBJECTS")) {
        s.names.mutex += L"-" + platform::utf8_to_wide(*suffix);
        s.names.stop_event += L"-" + platform::utf8_to_wide(*suffix);
    }
    return s;
}

Config config() {
    Config c;
    if (auto v = env(L"ZEMBRIO_TEST_PARADE")) c.hotkey.windows = *v;
    if (auto v = env(L"ZEMBRIO_TEST_EDITOR")) c.hotkey.editor = *v;
    if (auto v = env(L"ZEMBRIO_TEST_BROWSERS")) c.browsers.names = split(*v, ',');
    c.browsers.restore_on_close = env(L"ZEMBRIO_TEST_RESTORE") == "1";
    return c;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int run_window(const wchar_t* class_name, const std::string& role, const std::vector<std::string>& args) {
    std::string line = role;
    for (const auto& a : args) line += " " + a;
    log_line(line);
    if (env(L"ZEMBRIO_TEST_POPUP_QUIT") == "1") return 0;
    if (const auto gate = env(L"ZEMBRIO_TEST_WINDOW_GATE")) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, platform::wtf8_to_wide(*gate).c_str());
        if (event == nullptr) return 5;
        log_line(role + " waits as process " + std::to_string(GetCurrentProcessId()));
        const DWORD waited = WaitForSingleObject(event, 60000);
        CloseHandle(event);
        if (waited != WAIT_OBJECT_0) return 5;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, class_name, class_name, WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                                nullptr, wc.hInstance, nullptr);
    if (hwnd == nullptr) return 3;
    log_line(role + " window");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    log_line(role + " closed");
    return 0;
}

const char* handle_kind(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_DISK:
            return "disk";
        case FILE_TYPE_PIPE:
            return "pipe";
        default:
            return "unknown";
    }
}

}  // namespace

int main() {
    platform::install_trace_backend();
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::wide_to_wtf8(wargv[i]));
    LocalFree(wargv);
    if (args.empty()) return 2;
    const std::string role = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());

    if (role == "--daemon") return daemon::run(config(), services());
    if (role == "start") return daemon_control::start(services());
    if (role == "stop") return daemon_control::stop(services());
    autostart::RunValue run_value;
    if (auto name = env(L"ZEMBRIO_TEST_RUN_VALUE")) run_value.name = platform::utf8_to_wide(*name);
    if (role == "install") return autostart::install(services().console, run_value);
    if (role == "uninstall") return autostart::uninstall(services().console, services().names, run_value);
    if (role == "popup") return run_window(L"ZEmbrioPopup", role, rest);
    if (role == "editor") return run_window(L"ZEmbrioEditor", role, rest);
    if (role == "sleep" && rest.size() == 1) {
        Sleep(static_cast<DWORD>(std::stoul(rest[0])));
        return 0;
    }
    if (role == "echo-args" && !rest.empty()) {
        std::ofstream out(std::filesystem::path(platform::wtf8_to_wide(rest[0])), std::ios::binary);
        out << "stdin=" << handle_kind(STD_INPUT_HANDLE) << " stdout=" << handle_kind(STD_OUTPUT_HANDLE)
            << " stderr=" << handle_kind(STD_ERROR_HANDLE)
            << " console=" << (GetConsoleWindow() ? "yes" : "no") << "\n";
        for (std::size_t i = 1; i < rest.size(); ++i) out << "[" << rest[i] << "]\n";
        return 0;
    }
    std::fprintf(stderr, "fake_zembrio: unknown role %s\n", role.c_str());
    return 2;
}
