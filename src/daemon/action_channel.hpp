// The unbounded channel of chord actions from the hook thread to the daemon loop. The
// sender never blocks (the hook procedure must return promptly); the receiver only drains.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zembrio::hotkey {

namespace detail {
struct ActionQueue;
}

class ActionSender {
  public:
    ActionSender() = default;
    explicit ActionSender(std::shared_ptr<detail::ActionQueue> q) : q_(std::move(q)) {}
    ActionSender(ActionSender&&) noexcept = default;
    ActionSender& operator=(ActionSender&& o) noexcept;
    ActionSender(const ActionSender&) = delete;
    ActionSender& operator=(const ActionSender&) = delete;
    // Dropping the sender disconnects the channel.
    ~ActionSender();

    // False when the receiver is gone.
    bool send(std::uint8_t action);

  private:
    void close();
    std::shared_ptr<detail::ActionQueue> q_;
};

class ActionReceiver {
  public:
    ActionReceiver() = default;
    explicit ActionReceiver(std::shared_ptr<detail::ActionQueue> q) : q_(std::move(q)) {}
    ActionReceiver(ActionReceiver&&) noexcept = default;
    ActionReceiver& operator=(ActionReceiver&& o) noexcept;
    ActionReceiver(const ActionReceiver&) = delete;
    ActionReceiver& operator=(const ActionReceiver&) = delete;
    ~ActionReceiver();

    struct Drain {
        std::vector<std::uint8_t> actions;  // in arrival order
        bool disconnected = false;          // the sender is gone and nothing more is queued
    };
    // Takes everything queued now, without blocking.
    Drain drain();

  private:
    void close();
    std::shared_ptr<detail::ActionQueue> q_;
};

std::pair<ActionSender, ActionReceiver> make_action_channel();

}  // namespace zembrio::hotkey
