#include "core/util/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace zembrio {
namespace {

// Job 0 cannot finish before the last job of the window has run, so results come back out of
// order from the workers; take() still gives them in submission order.
TEST(OrderedJobs, ResultsComeInSubmissionOrderWhateverOrderTheyFinish) {
    WorkPool pool(4);
    ASSERT_EQ(pool.size(), 4u);
    std::promise<void> last_ran;
    std::shared_future<void> last_ran_seen = last_ran.get_future().share();
    OrderedJobs<std::string> jobs(pool, 4);
    jobs.push([last_ran_seen] {
        last_ran_seen.wait();
        return std::string("zero");
    });
    jobs.push([] { return std::string("one"); });
    jobs.push([] { return std::string("two"); });
    EXPECT_FALSE(jobs.full());
    jobs.push([&last_ran] {
        last_ran.set_value();
        return std::string("three");
    });
    EXPECT_TRUE(jobs.full());
    EXPECT_EQ(jobs.take(), "zero");
    EXPECT_FALSE(jobs.full());
    jobs.push([] { return std::string("four"); });
    for (const char* want : {"one", "two", "three", "four"}) EXPECT_EQ(jobs.take(), want);
    EXPECT_TRUE(jobs.empty());
}

TEST(WorkPool, RunsEveryJobSubmittedBeforeItGoes) {
    std::atomic<int> ran{0};
    {
        WorkPool pool(3);
        for (int i = 0; i < 200; ++i) pool.submit([&ran] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 200);
}

TEST(WorkPool, AutomaticSizeIsBounded) {
    WorkPool pool(0, 2);
    EXPECT_GE(pool.size(), 1u);
    EXPECT_LE(pool.size(), 2u);
}

}  // namespace
}  // namespace zembrio
