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
#include <type_traits>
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

// `count` items through the pool in order, pool size + 2 in flight: `fill(item, i)` on this
// thread, `work(item)` on a worker, then `take(item)` back on this thread in the same order.
// Items come from `spare` when it has some and go back to it once taken, so their buffers
// serve later items (and later runs). `take` gives an std::expected; its first failure ends
// the run and is returned. A job's exception is thrown here, once every job has ended.
template <class Item, class Fill, class Work, class Take>
std::invoke_result_t<Take&, Item&> run_in_order(WorkPool& pool, std::uint32_t count, std::vector<Item>& spare,
                                                Fill&& fill, Work&& work, Take&& take) {
    // Its end waits for the jobs still running: they use `work`, and `take` may end the run early.
    OrderedJobs<Item> jobs(pool, pool.size() + 2);
    auto take_oldest = [&] {
        Item done = jobs.take();
        auto taken = take(done);
        spare.push_back(std::move(done));
        return taken;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (jobs.full()) {
            if (auto taken = take_oldest(); !taken) return taken;
        }
        Item item;
        if (!spare.empty()) {
            item = std::move(spare.back());
            spare.pop_back();
        }
        fill(item, i);
        jobs.push([item = std::move(item), &work]() mutable {
            work(item);
            return std::move(item);
        });
    }
    while (!jobs.empty()) {
        if (auto taken = take_oldest(); !taken) return taken;
    }
    return {};
}

}  // namespace zembrio
