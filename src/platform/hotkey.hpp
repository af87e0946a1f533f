// The keyboard listener: the thread "zembrio-hotkey" with its low-level keyboard hook. The
// hook procedure only records held keys and sends one action byte per completed chord; the
// daemon's main thread starts the listener, drains the actions and stops it.
#pragma once

#include "src/platform/win32.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "src/daemon/action_channel.hpp"
#include "src/daemon/chord_matcher.hpp"

namespace zembrio::hotkey {

class HotkeyListener {
  public:
    // Parses the bindings, starts the hook thread and waits for it to install the hook.
    static std::expected<std::pair<HotkeyListener, ActionReceiver>, HotkeyError> start(
        const std::vector<Binding>& bindings);

    HotkeyListener(HotkeyListener&&) noexcept = default;
    HotkeyListener& operator=(HotkeyListener&& other) noexcept;
    HotkeyListener(const HotkeyListener&) = delete;
    HotkeyListener& operator=(const HotkeyListener&) = delete;
    ~HotkeyListener() { shutdown(); }

    // Sets the stop flag and posts WM_QUIT to the hook thread; once.
    void request_stop();
    // The stop request, then the join; idempotent.
    void shutdown();

    // What the hook thread and the listener share.
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};  // the thread ended by an exception
    };

  private:
    HotkeyListener() = default;

    std::shared_ptr<Shared> shared_;
    DWORD thread_id_ = 0;
    std::thread thread_;
    bool stop_requested_ = false;
};

// The hook procedure; exposed for the tests of its contract.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept;

}  // namespace zembrio::hotkey
