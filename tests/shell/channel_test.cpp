#include "src/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zembrio {
namespace {

TEST(Channel, PollsInOrderAndReportsEachSideGone) {
    auto [tx, rx] = channel::make<std::string>();
    std::string got;
    EXPECT_EQ(rx.try_recv(got), channel::Poll::Empty);
    auto tx2 = tx.clone();
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx2.send("b"));
    { auto gone = std::move(tx); }
    ASSERT_EQ(rx.try_recv(got), channel::Poll::Value);
    EXPECT_EQ(got, "a");
    ASSERT_EQ(rx.try_recv(got), channel::Poll::Value);
    EXPECT_EQ(got, "b");
    EXPECT_EQ(rx.try_recv(got), channel::Poll::Empty);  // tx2 still alive
    { auto gone = std::move(tx2); }
    EXPECT_EQ(rx.try_recv(got), channel::Poll::Closed);

    auto [tx3, rx3] = channel::make<int>();
    { auto gone = std::move(rx3); }
    EXPECT_FALSE(tx3.send(1));
}

TEST(Channel, WorkerWaitsUntilValueOrDisconnect) {
    auto [tx, rx] = channel::make<int>();
    int sum = 0;
    std::thread worker([&, rx = std::move(rx)]() mutable {
        while (auto v = rx.recv()) sum += *v;
    });
    for (int i = 1; i <= 100; ++i) tx.send(i);
    { auto gone = std::move(tx); }
    worker.join();
    EXPECT_EQ(sum, 5050);
}

}  // namespace
}  // namespace zembrio
