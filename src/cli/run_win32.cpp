#include "src/platform/win32.hpp"

#include "src/cli/assign_verbs.hpp"
#include "src/cli/balloon_verbs.hpp"
#include "src/cli/config_verbs.hpp"
#include "src/cli/daemon_verbs.hpp"
#include "src/cli/dispatch.hpp"
#include "src/cli/render_verbs.hpp"
#include "src/cli/run.hpp"
#include "src/cli/share_verbs.hpp"
#include "src/cli/track_verbs.hpp"
#include "src/cli/unbuilt.hpp"
#include "src/platform/arguments.hpp"
#include "src/platform/console_win32.hpp"
#include "src/platform/file_links_win32.hpp"
#include "src/platform/monitor.hpp"
#include "src/platform/thread_name_win32.hpp"
#include "src/platform/trace_win32.hpp"
#include "src/platform/wide.hpp"
#include "src/editor/editor.hpp"
#include "src/help/help_window.hpp"
#include "src/popup/popup.hpp"

namespace zembrio::cli {
namespace {

// Looked up at run time: older systems lack the call, and the manifest declares the same
// awareness anyway, so a refusal (for example, awareness already set) changes nothing.
void declare_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    auto set = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set != nullptr && !set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) (void)GetLastError();
}

// A window role started from Explorer or a shortcut (no standard handles, no console to
// attach to) or by the daemon (the null device) has no standard error anyone reads: what it
// would print when it fails (a config.toml that does not read, say) is shown in a message box
// instead, so the failure is not a window that silently never opens.
int run_window_role(Console& console, const std::function<int(Console&)>& role) {
    std::string unprinted;
    Console boxed([&console](std::string_view text) { console.out(text); },
                  [&console, &unprinted](std::string_view text) {
                      if (platform::has_standard_error())
                          console.err(text);
                      else
                          unprinted += text;
                  });
    const int code = role(boxed);
    if (code != 0 && !unprinted.empty()) platform::show_failure_box(unprinted);
    return code;
}

}  // namespace

int run() {
    platform::install_trace_backend();
    platform::install_thread_namer();
    platform::install_link_test();
    declare_dpi_awareness();
    const std::vector<std::string> args = platform::process_arguments();
    Console console = platform::standard_console();
    Handlers handlers = unbuilt_handlers();
    install_daemon_handlers(handlers);
    const PathFromOs to_path = [](const OsString& s) { return std::filesystem::path(platform::wtf8_to_wide(s)); };
    install_render_handlers(handlers, to_path);
    install_balloon_handlers(handlers, to_path, [](MonitorChoice choice) { return monitor::probe(choice); });
    install_assign_handlers(handlers);
    install_share_handlers(handlers, to_path);
    install_config_handlers(handlers, to_path);
    install_track_handlers(handlers);
    handlers.parade = [](Console& c) { return run_window_role(c, popup::run_default); };
    handlers.help = [](const CliCommand::Help& r, Console& c) {
        return run_window_role(c, [&r](Console& boxed) { return help::run_verb(r.origin, r.size, boxed); });
    };
    handlers.popup = [](const CliCommand::Popup& r, Console& c) {
        return run_window_role(c, [&r](Console& boxed) {
            return popup::run_verb(r.origin.x, r.origin.y, r.size.w, r.size.h, r.scale, boxed);
        });
    };
    handlers.editor = [](const CliCommand::Editor& r, Console& c) {
        return run_window_role(c, [&r](Console& boxed) {
            return editor_window::run_editor(r.origin.x, r.origin.y, r.size.w, r.size.h, boxed);
        });
    };
    return dispatch(args, handlers, console);
}

}  // namespace zembrio::cli
