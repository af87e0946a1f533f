// An unbounded multi-producer channel between the parade's main thread and a worker: the
// sender never blocks, the receiver polls (main thread) or waits (worker). Dropping every
// sender or the receiver disconnects it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zembrio::channel {

namespace detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    Sender clone() const {
        if (!s_) return {};
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
        return Sender(s_);
    }

    // False, and the value dropped, when the receiver is gone.
    bool send(T value) {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
        }
        s_->ready.notify_one();
        return true;
    }

  private:
    void close() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->senders;
        }
        s_->ready.notify_all();
        s_.reset();
    }
    std::shared_ptr<detail::Shared<T>> s_;
};

enum class Poll { Value, Empty, Closed };

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Without waiting: a value into `out`, nothing queued, or nothing queued and no sender.
    Poll try_recv(T& out) {
        if (!s_) return Poll::Closed;
        std::lock_guard lock(s_->mutex);
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            return Poll::Value;
        }
        return s_->senders > 0 ? Poll::Empty : Poll::Closed;
    }

    // Waits for the next value; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (s_->queue.empty()) return std::nullopt;
        T value = std::move(s_->queue.front());
        s_->queue.pop_front();
        return value;
    }

  private:
    void close() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        s_->receiver_alive = false;
        s_->queue.clear();
    }
    std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make() {
    auto shared = std::make_shared<detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace zembrio::channel
