// config.toml's read-modify-write writers hold the file's one lock from the read to the
// rename, a lock that other processes see too, so writers on two threads of one process
// or in two processes never lose each other's change, and a reader never fails a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/slots.hpp"
#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/platform/file_lock.hpp"
#include "src/platform/file_replace.hpp"
#include "src/store/files.hpp"
#include "tests/shell/store_test_support.hpp"

#ifdef _WIN32
#include <io.h>
#endif

namespace zembrio {
namespace {

using namespace zembrio::testing;
using namespace std::chrono_literals;
using platform::FileLock;

TEST(ConfigLock, TwoThreadsEditingOneFileLoseNothing) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "# kept\nfps_cap = 1\n\n[grass]\ntile = \"t0\"\n");
    constexpr int rounds = 100;
    std::thread keys([&] {
        for (int i = 1; i <= rounds; ++i)
            ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", format("{}", i)));
    });
    std::thread tiles([&] {
        for (int i = 1; i <= rounds; ++i) {
            ASSERT_TRUE(config_edit::set_key_in_file(path, "grass", "tile", format("\"t{}\"", i)));
            AssignmentsConfig slots;
            slots.big_1 = format("b{}", i);
            ASSERT_TRUE(config_edit::write_assignments(path, slots));
        }
    });
    keys.join();
    tiles.join();
    const auto config = config_edit::load_file(path);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fps_cap, static_cast<std::uint32_t>(rounds));
    EXPECT_EQ(config->grass.tile, format("t{}", rounds));
    EXPECT_EQ(config->assignments.big_1, format("b{}", rounds));
    EXPECT_EQ(read_file(path).rfind("# kept\n", 0), 0u);
}

TEST(ConfigLock, AHolderOfTheLockMayWriteTheFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "fps_cap = 1\n");
    auto lock = store::lock_target(path);
    ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", "2"));
    EXPECT_EQ(read_file(path), "fps_cap = 2\n");
}

// The lock itself: one per file, waited for with a bound, given up by its holder.
TEST(FileLock, OneHolderPerFileAndABoundedWait) {
    TempDir dir;
    const auto path = dir / "config.toml";
    auto held = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(held) << held.error().error;
    // From another thread (on Windows a thread may take its own mutex again).
    const auto try_from_elsewhere = [](const fs::path& p, std::chrono::milliseconds bound) {
        std::optional<platform::FileLockFailure> failure;
        std::thread([&] {
            if (auto lock = FileLock::acquire(p, bound); !lock) failure = lock.error();
        }).join();
        return failure;
    };
    const auto refused = try_from_elsewhere(path, 30ms);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->timed_out);
    // The same file by another spelling is the same lock; another file is another lock.
    EXPECT_TRUE(try_from_elsewhere(dir / "." / "sub" / ".." / "config.toml", 0ms));
#ifdef _WIN32
    EXPECT_TRUE(try_from_elsewhere(dir / "CONFIG.Toml", 0ms));
#endif
    EXPECT_FALSE(try_from_elsewhere(dir / "other.toml", 0ms));
    held = FileLock::acquire(dir / "other.toml", 0ms);  // the move releases the first lock
    ASSERT_TRUE(held);
    EXPECT_FALSE(try_from_elsewhere(path, 0ms));
    // Nothing is put beside the file.
    EXPECT_TRUE(entries(dir.path()).empty());
}

// A holder that ends without letting go (a killed process) does not block the next one.
TEST(FileLock, AHolderThatDiesGivesItUp) {
    TempDir dir;
    const auto path = dir / "config.toml";
#ifdef _WIN32
    // A thread that ends while it owns the mutex abandons it.
    std::thread([&] {
        auto lock = FileLock::acquire(path, 0ms);
        ASSERT_TRUE(lock);
        new FileLock(std::move(*lock));  // never released
    }).join();
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = FileLock::acquire(path, 0ms);
        _exit(lock ? 0 : 1);  // without letting go
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    EXPECT_TRUE(FileLock::acquire(path, 2s));
}

TEST(ConfigLock, AWaitThatRunsOutNamesTheFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "fps_cap = 1\n");
    // Futures, not atomic waits: those of this standard library can miss a wake-up under
    // wine, and a refused lock must end the test rather than hang it.
    std::promise<bool> taken;
    std::promise<void> done;
    std::thread other([&, released = done.get_future()] {  // stands in for another process
        auto lock = FileLock::acquire(path, 0ms);
        taken.set_value(lock.has_value());
        released.wait_for(30s);
    });
    auto was_taken = taken.get_future();
    const bool held = was_taken.wait_for(30s) == std::future_status::ready && was_taken.get();
    const auto refused = config_edit::lock_file(path, 50ms);
    done.set_value();
    other.join();
    ASSERT_TRUE(held);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "io error at " + store::path_text(path) +
                  ": another zembrio process kept the file locked for more than 0.05 s");
    // Once it is free the lock is taken again, and by its holder any number of times.
    auto lock = config_edit::lock_file(path, 0ms);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", "2"));
    EXPECT_EQ(read_file(path), "fps_cap = 2\n");
}

// A file held open by a reader (the parade's live reload, another writer's backup copy)
// is replaced all the same: natively at once, on Windows (where the rename may be refused
// while the reader holds the file) once the reader lets go.
TEST(ConfigLock, AnOpenReaderDoesNotFailAWrite) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "fps_cap = 1\n");
    auto fd = platform::open_for_reading(path);
    ASSERT_TRUE(fd) << fd.error().error;
    std::expected<void, ConfigError> written;
    std::atomic<bool> finished = false;
    std::thread writer([&] {
        written = config_edit::set_key_in_file(path, "", "fps_cap", "2");
        finished = true;
    });
    // The reader lets go once the writer has its new text on disk, just before its rename.
    const auto tmp = store::temporary_path(path, "config.toml");
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::error_code ec;
    while (!fs::exists(tmp, ec) && !finished && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
#ifdef _WIN32
    _close(*fd);
#else
    close(*fd);
#endif
    writer.join();
    EXPECT_TRUE(written) << written.error().text();
    EXPECT_EQ(read_file(path), "fps_cap = 2\n");
    EXPECT_EQ(read_file(dir / "config.toml.bak"), "fps_cap = 1\n");
}

#ifndef _WIN32
// Writers in several processes, each doing what the assign verb does (read the slots,
// change its own, write them back) and setting a key of its own, while this process
// reads the file in a loop: every edit lands and every read finds a whole file.
TEST(ConfigLock, WritersInManyProcessesAndAReaderLoseNothing) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "# mine\nfps_cap = 30\n\n[stress]\n");
    const std::vector<Slot> slots = {Slot::parse("big1").value(),     Slot::parse("big2").value(),
                                     Slot::parse("small1").value(),   Slot::parse("small2").value(),
                                     Slot::parse("small3").value(),   Slot::parse("balloon1").value(),
                                     Slot::parse("balloon2").value(), Slot::parse("balloon3").value()};
    constexpr int rounds = 25;
    std::vector<pid_t> children;
    for (std::size_t w = 0; w < slots.size(); ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
            children.push_back(child);
            continue;
        }
        int failures = 0;
        for (int i = 1; i <= rounds; ++i) {
            {
                auto lock = config_edit::lock_file(path);
                auto config = lock ? config_edit::load_file(path) : std::unexpected(lock.error());
                if (config) {
                    config->assignments.set_slot(slots[w], format("w{}-{}", w, i));
                    if (!config_edit::write_assignments(path, config->assignments)) ++failures;
                } else {
                    ++failures;
                }
            }
            if (!config_edit::set_key_in_file(path, "stress", format("w{}", w), format("{}", i))) ++failures;
        }
        _exit(failures == 0 ? 0 : 1);
    }
    std::size_t reads = 0;
    std::size_t bad_reads = 0;
    for (std::size_t running = children.size(); running > 0;) {
        if (!config_edit::load_file(path)) ++bad_reads;
        ++reads;
        int status = 0;
        while (running > 0) {
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended <= 0) break;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << ended;
            --running;
        }
    }
    EXPECT_EQ(bad_reads, 0u) << "of " << reads;
    const auto config = config_edit::load_file(path);
    ASSERT_TRUE(config) << config.error().text();
    const std::string text = read_file(path);
    EXPECT_TRUE(text.starts_with("# mine\nfps_cap = 30\n\n[stress]\n")) << text;
    AssignmentsConfig wanted;
    for (std::size_t w = 0; w < slots.size(); ++w) wanted.set_slot(slots[w], format("w{}-{}", w, rounds));
    const auto got = config->assignments.entries();
    const auto want = wanted.entries();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].name, want[i].name) << got[i].key;
    for (std::size_t w = 0; w < slots.size(); ++w) {
        EXPECT_NE(text.find(format("\nw{} = {}\n", w, rounds)), std::string::npos) << w << "\n" << text;
    }
}
#endif

}  // namespace
}  // namespace zembrio
