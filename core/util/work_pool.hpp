// Worker threads for work that splits into independent jobs (encoding frames), and an ordered
// window over them: jobs are handed out in order and their results taken back in the same
// order, with at most a fixed number in flight so memory stays bounded.
//
// Threads: a WorkPool and its OrderedJobs belong to one owner thread, which submits and takes;
// the jobs run on the pool's threads and must touch nothing but what they own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zembrio {

class WorkPool {
  public:
    // `threads` workers; 0 means one per hardware thread, at most `max_auto`. When the system
    // gives fewer threads the pool works with those, and with none submit() runs the job.
    explicit WorkPool(unsigned threads, unsigned max_auto = 8);
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    // Runs every job already submitted, then joins the workers.
    ~WorkPool();

    void submit(std::function<void()> job);
    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Results of jobs in submission order. push() refuses nothing: the owner takes the oldest
// result whenever full() says the window is used up.
template <class T>
class OrderedJobs {
  public:
    OrderedJobs(WorkPool& pool, std::size_t depth) : pool_(pool), depth_(depth < 1 ? 1 : depth) {}
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;
    // Waits for the jobs still running: they may reference what the owner frees next.
    ~OrderedJobs() {
        for (auto& slot : slots_) slot->wait();
    }

    bool full() const { return slots_.size() >= depth_; }
    bool empty() const { return slots_.empty(); }

    template <class Job>
    void push(Job&& job) {
        auto slot = std::make_shared<Slot>();
        slots_.push_back(slot);
        pool_.submit([slot, job = std::forward<Job>(job)]() mutable {
            std::optional<T> value;
            std::exception_ptr failure;
            try {
                value.emplace(job());
            } catch (...) {
                failure = std::current_exception();
            }
            slot->fill(std::move(value), failure);
        });
    }

    // The oldest job's result, waiting for it; a job's exception is thrown here.
    T take() {
        std::shared_ptr<Slot> slot = std::move(slots_.front());
        slots_.pop_front();
        slot->wait();
        if (slot->failure) std::rethrow_exception(slot->failure);
        return std::move(*slot->value);
    }

  private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        bool filled = false;
        std::optional<T> value;
        std::exception_ptr failure;

        void fill(std::optional<T> v, std::exception_ptr f) {
            {
                std::lock_guard lock(mutex);
                value = std::move(v);
                failure = f;
                filled = true;
            }
            done.notify_all();
        }
        void wait() {
            std::unique_lock lock(mutex);
            done.wait(lock, [this] { return filled; });
        }
    };

    WorkPool& pool_;
    std::size_t depth_;
    std::deque<std::shared_ptr<Slot>> slots_;
};

}  // namespace zembrio
