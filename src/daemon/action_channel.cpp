#include "src/daemon/action_channel.hpp"

#include <deque>
#include <mutex>

namespace zembrio::hotkey {

namespace detail {
struct ActionQueue {
    std::mutex mutex;
    std::deque<std::uint8_t> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

ActionSender& ActionSender::operator=(ActionSender&& o) noexcept {
    if (this != &o) {
        close();
        q_ = std::move(o.q_);
    }
    return *this;
}

ActionSender::~ActionSender() { close(); }

void ActionSender::close() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    q_->sender_alive = false;
}

bool ActionSender::send(std::uint8_t action) {
    if (!q_) return false;
    std::lock_guard lock(q_->mutex);
    if (!q_->receiver_alive) return false;
    q_->queue.push_back(action);
    return true;
}

ActionReceiver& ActionReceiver::operator=(ActionReceiver&& o) noexcept {
    if (this != &o) {
        close();
        q_ = std::move(o.q_);
    }
    return *this;
}

ActionReceiver::~ActionReceiver() { close(); }

void ActionReceiver::close() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    q_->receiver_alive = false;
    q_->queue.clear();
}

ActionReceiver::Drain ActionReceiver::drain() {
    Drain out;
    if (!q_) {
        out.disconnected = true;
        return out;
    }
    std::lock_guard lock(q_->mutex);
    out.actions.assign(q_->queue.begin(), q_->queue.end());
    q_->queue.clear();
    out.disconnected = !q_->sender_alive;
    return out;
}

std::pair<ActionSender, ActionReceiver> make_action_channel() {
    auto q = std::make_shared<detail::ActionQueue>();
    return {ActionSender(q), ActionReceiver(q)};
}

}  // namespace zembrio::hotkey
