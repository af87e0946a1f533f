// An unbounded queue between threads, closable from either side: the receiver learns
// when every sender has gone, a sender learns when the receiver has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace zembrio::watch {

enum class ReceiveStatus { Value, Timeout, Closed };

template <class T>
struct Received {
    ReceiveStatus status = ReceiveStatus::Timeout;
    std::optional<T> value;
};

template <class T>
class Channel {
  public:
    // False (and nothing queued) once the receiving side has closed.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (receiver_closed_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }
    // The next value, waiting at most `wait`; Closed once the senders have closed and
    // the queue is empty.
    Received<T> receive_for(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !queue_.empty() || senders_closed_; });
        return take_locked();
    }
    Received<T> try_receive() {
        std::lock_guard lock(mutex_);
        return take_locked();
    }
    void close_sending() {
        {
            std::lock_guard lock(mutex_);
            senders_closed_ = true;
        }
        ready_.notify_all();
    }
    void close_receiving() {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        queue_.clear();
    }

  private:
    Received<T> take_locked() {
        if (!queue_.empty()) {
            Received<T> r{ReceiveStatus::Value, std::move(queue_.front())};
            queue_.pop_front();
            return r;
        }
        return {senders_closed_ ? ReceiveStatus::Closed : ReceiveStatus::Timeout, std::nullopt};
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool senders_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace zembrio::watch
