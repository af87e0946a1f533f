// Threads: `HotkeyListener` runs on the daemon's main thread; `hook_thread_main` and every
// call of `keyboard_hook_proc` run on the thread "zembrio-hotkey".
#include "src/platform/hotkey.hpp"

#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <variant>

#include "core/trace.hpp"
#include "src/platform/process.hpp"

namespace zembrio::hotkey {
namespace {

constexpr const char* kRefusal =
    "the low-level keyboard hook was refused (policy, non-interactive session, or 32/64-bit mismatch)";

// The matchers and the sending end, shared by the start and the hook thread. `poisoned` is
// the failure mark: set when an exception leaves while the lock is held.
struct HookState {
    ActionSender sender;
    std::mutex mutex;
    bool poisoned = false;
    std::vector<ChordMatcher> matchers;
};

// Sets the failure mark when destroyed by an exception that is leaving the locked section.
class PoisonOnUnwind {
  public:
    explicit PoisonOnUnwind(bool& mark) : mark_(mark), pending_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > pending_) mark_ = true;
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

  private:
    bool& mark_;
    int pending_;
};

// The hook thread's own slot: its state while the hook is installed.
struct HookSlot {
    HookState* state = nullptr;
    HHOOK hook = nullptr;
};
thread_local HookSlot t_slot;

// The thread id once the hook is in, or the refusal text.
using Reply = std::variant<DWORD, std::string>;

void handle_event(HookState& state, std::uint32_t vk, bool press) {
    std::lock_guard lock(state.mutex);
    PoisonOnUnwind guard(state.poisoned);
    if (state.poisoned) {
        trace::warn("hotkey.matcher_poisoned: held state cleared");
        for (auto& m : state.matchers) m.clear_held();
        // Cleared once; later events need not repeat the warning.
        state.poisoned = false;
    }
    if (const auto action = handle_vk_event(state.matchers, vk, press))
        state.sender.send(static_cast<std::uint8_t>(*action));
}

void hook_thread_main(std::unique_ptr<HookState> state, std::promise<Reply> reply,
                      std::shared_ptr<HotkeyListener::Shared> shared) {
    try {
        spawn::set_current_thread_name(L"zembrio-hotkey");
        HMODULE module = GetModuleHandleW(nullptr);
        // Give the thread its message queue before anyone can post the quit message to it.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, module, 0);
        if (hook == nullptr) {
            reply.set_value(std::string(kRefusal));
            return;
        }
        t_slot = {state.get(), hook};
        reply.set_value(GetCurrentThreadId());
        while (!shared->stop.load()) {
            const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
            if (r == 0 || r == -1) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(hook);
        t_slot = {};
    } catch (...) {
        if (t_slot.hook != nullptr) UnhookWindowsHookEx(t_slot.hook);
        t_slot = {};
        shared->failed.store(true);
    }
    // The state goes with this frame, closing the action channel.
}

}  // namespace

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept {
    // Nothing may leave the procedure but the next hook's answer: no exception, no value of its own.
    try {
        const bool key_message =
            wparam == WM_KEYDOWN || wparam == WM_KEYUP || wparam == WM_SYSKEYDOWN || wparam == WM_SYSKEYUP;
        if (code >= 0 && key_message && lparam != 0) {
            const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
            if (t_slot.state != nullptr && info->vkCode <= 255)
                handle_event(*t_slot.state, info->vkCode, wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN);
        }
    } catch (...) {
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::expected<std::pair<HotkeyListener, ActionReceiver>, HotkeyError> HotkeyListener::start(
    const std::vector<Binding>& bindings) {
    auto matchers = build_matchers(bindings);
    if (!matchers) return std::unexpected(HotkeyError{HotkeyError::Spec{matchers.error()}});

    auto [sender, receiver] = make_action_channel();
    auto state = std::make_unique<HookState>();
    state->sender = std::move(sender);
    state->matchers = std::move(*matchers);
    auto shared = std::make_shared<Shared>();
    std::promise<Reply> reply;
    std::future<Reply> answer = reply.get_future();

    HotkeyListener listener;
    listener.shared_ = shared;
    try {
        listener.thread_ = std::thread(hook_thread_main, std::move(state), std::move(reply), shared);
    } catch (const std::system_error& e) {
        return std::unexpected(HotkeyError{HotkeyError::Backend{e.code().message()}});
    }

    Reply got;
    try {
        got = answer.get();
    } catch (const std::future_error&) {
        // The thread ended without replying.
        listener.thread_.detach();
        return std::unexpected(HotkeyError{HotkeyError::ListenerExited{}});
    }
    if (auto* refusal = std::get_if<std::string>(&got)) {
        listener.thread_.join();
        trace::warn("hotkey.unsupported: " + *refusal);
        return std::unexpected(HotkeyError{HotkeyError::Unsupported{std::move(*refusal)}});
    }
    listener.thread_id_ = std::get<DWORD>(got);
    return std::pair{std::move(listener), std::move(receiver)};
}

HotkeyListener& HotkeyListener::operator=(HotkeyListener&& other) noexcept {
    if (this != &other) {
        shutdown();
        shared_ = std::move(other.shared_);
        thread_id_ = other.thread_id_;
        thread_ = std::move(other.thread_);
        stop_requested_ = other.stop_requested_;
    }
    return *this;
}

void HotkeyListener::request_stop() {
    if (stop_requested_ || !shared_) return;
    stop_requested_ = true;
    shared_->stop.store(true);
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
}

void HotkeyListener::shutdown() {
    request_stop();
    if (!thread_.joinable()) return;
    thread_.join();
    if (shared_ && shared_->failed.load()) trace::warn("hotkey.listener_panicked: thread exited abnormally");
}

}  // namespace zembrio::hotkey
