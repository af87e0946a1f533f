#include "src/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zembrio {
namespace {

TEST(Channel, TakesInOrderAndReportsEachSideGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_FALSE(rx.disconnected());
    Sender<std::string> tx2 = tx;
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx2.send("b"));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv(), "a");
    EXPECT_FALSE(rx.disconnected());  // "b" is still queued
    EXPECT_EQ(rx.try_recv(), "b");
    EXPECT_FALSE(rx.disconnected());  // tx2 is still alive
    { auto gone = std::move(tx2); }
    EXPECT_TRUE(rx.disconnected());

    auto [tx3, rx3] = make_channel<int>();
    { auto gone = std::move(rx3); }
    EXPECT_FALSE(tx3.send(1));
}

TEST(Channel, WorkerWaitsUntilValueOrDisconnect) {
    auto [tx, rx] = make_channel<int>();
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
