// The balloons-folder watcher on a temporary folder, with a fake folder watcher and, where
// the schedule matters, a fake clock that advances only when the thread waits or sleeps.
// Tests on the real clock wait for an outcome without a short deadline, never for a time.
#include "src/balloons/balloon_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/image_ascii.hpp"
#include "core/image_decode.hpp"
#include "core/png.hpp"
#include "src/balloons/balloon_sources.hpp"
#include "src/store/files.hpp"
#include "store_test_support.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/fake_folder_watcher.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeFolderWatcher;
using testing::TempDir;
using testing::write_file;

constexpr Radii RADII{3, 2};

Sprite art(const std::string& text) {
    auto sprite = image_ascii::sprite_from_text(text, RADII.first, RADII.second, image_ascii::TEXT_ART_INK);
    EXPECT_TRUE(sprite) << sprite.error().to_string();
    return sprite ? *sprite : Sprite{};
}

std::string png_bytes() {
    const image::Rgba img{2, 2, std::vector<std::uint8_t>(16, 200)};
    const auto bytes = *png::encode_rgba(img.pixels, img.width, img.height);
    return std::string(bytes.begin(), bytes.end());
}

// Collects results until `count` have arrived or the wait runs out.
std::vector<WatchResult> collect(BalloonWatchLink& link, std::size_t count, std::chrono::seconds limit = 20s) {
    std::vector<WatchResult> out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
        if (auto r = link.results().recv_for(50ms)) out.push_back(std::move(*r));
    }
    return out;
}

TEST(BalloonWatch, OffersTheFolderAtStartInPathOrderAndStampsTheCaches) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    write_file(folder / "b.ans", "bbb\n");
    write_file(folder / "a.ans", "a\n");
    write_file(folder / "sub" / "c.ans", "c c\n");
    auto [factory, control] = FakeFolderWatcher::make();
    {
        auto link = BalloonWatchLink::start(folder, factory, RADII);
        ASSERT_TRUE(link) << link.error().to_string();
        EXPECT_EQ(control->folder, folder);
        EXPECT_TRUE(control->recursive);
        const auto results = collect(*link, 3);
        ASSERT_EQ(results.size(), 3u);
        const std::pair<const char*, const char*> want[] = {{"a.ans", "a\n"}, {"b.ans", "bbb\n"}, {"c.ans", "c c\n"}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(results[i].name, want[i].first);
            ASSERT_TRUE(std::holds_alternative<Sprite>(results[i].result));
            EXPECT_EQ(std::get<Sprite>(results[i].result), art(want[i].second));
        }
        for (const fs::path& cache : {folder / "a.sprite.json", folder / "b.sprite.json", folder / "sub/c.sprite.json"}) {
            EXPECT_EQ(image_ascii::read_sprite_radii(cache), RADII) << cache;
        }
    }
    EXPECT_TRUE(control->stopped);

    // With caches stamped for the start radii nothing is converted: the caches answer.
    ASSERT_TRUE(image_ascii::write_sprite_cache(art("zz\n"), folder / "b.sprite.json", RADII.first, RADII.second));
    auto again = BalloonWatchLink::start(folder, factory, RADII);
    ASSERT_TRUE(again);
    const auto cached = collect(*again, 3);
    ASSERT_EQ(cached.size(), 3u);
    EXPECT_EQ(std::get<Sprite>(cached[1].result), art("zz\n"));
}

TEST(BalloonWatch, EventsReachBelowTheWalkAndUnfinishedDownloadsWait) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    fs::path deep = folder;
    for (int i = 1; i <= 12; ++i) deep /= "d" + std::to_string(i);
    write_file(deep / "deep.ans", "deep\n");
    write_file(folder / "picture.png.part", png_bytes());
    auto [factory, control] = FakeFolderWatcher::make();
    auto link = BalloonWatchLink::start(folder, factory, RADII);
    ASSERT_TRUE(link);
    control->changed({deep / "deep.ans", folder / "picture.png.part"});
    auto first = collect(*link, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "deep.ans");
    fs::rename(folder / "picture.png.part", folder / "picture.png");
    control->changed({folder / "picture.png.part", folder / "picture.png"});
    auto second = collect(*link, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].name, "picture.png");
    EXPECT_TRUE(std::holds_alternative<Sprite>(second[0].result));
}

// A clock that moves only when the thread waits or sleeps; each step first notes the
// results sent so far with the time they were sent at and runs the test's hook.
struct FakeTime {
    WatchTiming::Instant start = WatchTiming::Instant{} + 1000h;
    WatchTiming::Instant now = start;
    Receiver<WatchResult>* results = nullptr;
    std::vector<std::pair<double, WatchResult>> seen;
    std::function<void(double)> hook;
    int sleeps = 0;

    double seconds() const { return std::chrono::duration<double>(now - start).count(); }
    void step(std::chrono::milliseconds d) {
        for (auto& r : results->drain()) seen.emplace_back(seconds(), std::move(r));
        if (hook) hook(seconds());
        now += d;
    }
    WatchTiming timing() {
        return {[this] { return now; },
                // Like a real wait, the lock is let go meanwhile.
                [this](std::unique_lock<std::mutex>& lock, std::condition_variable&, std::chrono::milliseconds d) {
                    lock.unlock();
                    step(d);
                    lock.lock();
                },
                [this](std::chrono::milliseconds d) {
                    ++sleeps;
                    step(d);
                }};
    }
};

TEST(BalloonWatch, AGrowingPictureIsSentOnceAfterItSettles) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    fs::create_directories(folder);
    const fs::path file = folder / "grow.ans";
    auto shared = std::make_shared<WatchShared>();
    auto [tx, rx] = make_channel<WatchResult>();
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    FakeTime time;
    time.results = &rx;
    // The file grows at every step of the thread's clock, so also between the two samples
    // of every batch, until the 61st write; trailing blanks grow it without changing its
    // art and only the last write adds ink, so a conversion made before the file settled
    // would be sent a second time. Rescans then have seconds to send it again.
    int writes = 0;
    time.hook = [&](double t) {
        if (writes <= 60) {
            write_file(
                file, (writes < 60 ? "x" : "xy") + std::string(static_cast<std::size_t>(writes), ' ') + "\n");
            event_tx.send(FolderChange{ChangeKind::Modify, {file}});
            ++writes;
        }
        if (t > 8) shared->request_stop();
    };
    balloon_watch::thread_main(std::move(event_rx), std::move(tx), folder, shared, RADII, time.timing());
    for (auto& r : rx.drain()) time.seen.emplace_back(time.seconds(), std::move(r));
    EXPECT_EQ(writes, 61);
    ASSERT_EQ(time.seen.size(), 1u);
    EXPECT_EQ(time.seen[0].second.name, "grow.ans");
    EXPECT_EQ(std::get<Sprite>(time.seen[0].second.result), art("xy\n"));
}

TEST(BalloonWatch, ABadPictureIsRetriedOnTheBackOffScheduleAndTracedOnce) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    const fs::path bad = folder / "bad.png";
    write_file(bad, "not a picture");
    auto shared = std::make_shared<WatchShared>();
    auto [tx, rx] = make_channel<WatchResult>();
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    FakeTime time;
    time.results = &rx;
    bool fixed = false, broken = false;
    time.hook = [&](double t) {
        // A good picture between the tries at 315 s and 615 s, a bad one again at 650 s.
        if (t > 400 && !fixed) {
            fixed = true;
            write_file(bad, png_bytes());
        }
        if (t > 650 && !broken) {
            // Its cache goes too, or the cache stamped at 615 s would answer for it.
            broken = true;
            write_file(bad, "broken again");
            fs::remove(folder / "bad.sprite.json");
        }
        if (t > 660) shared->request_stop();
    };
    test::clear_trace();
    balloon_watch::thread_main(std::move(event_rx), std::move(tx), folder, shared, RADII, time.timing());

    // Each try comes at the first pass after its due instant (passes are 175 ms apart here):
    // delays of 5, 10, ... 160 s, then 300 s to the good picture; a new failure within a
    // rescan of 650 s, and its retry 5 s later, since the success cleared the count.
    ASSERT_EQ(time.seen.size(), 10u);
    const double gaps[] = {5, 10, 20, 40, 80, 160, 300};
    EXPECT_LT(time.seen[0].first, 0.5);
    for (std::size_t i = 0; i < std::size(gaps); ++i) {
        const double gap = time.seen[i + 1].first - time.seen[i].first;
        EXPECT_GE(gap, gaps[i]) << i;
        EXPECT_LT(gap, gaps[i] + 0.25) << i;
    }
    EXPECT_GE(time.seen[8].first, 650);
    EXPECT_LT(time.seen[8].first, 651.5);
    EXPECT_GE(time.seen[9].first - time.seen[8].first, 5);
    EXPECT_LT(time.seen[9].first - time.seen[8].first, 5.25);
    for (std::size_t i = 0; i < time.seen.size(); ++i) {
        EXPECT_EQ(time.seen[i].second.name, "bad.png");
        EXPECT_EQ(std::holds_alternative<Sprite>(time.seen[i].second.result), i == 7) << i;
    }
    EXPECT_TRUE(std::get<std::string>(time.seen[0].second.result).starts_with("image decode failed: "));
    const std::string traced = "balloon " + store::path_text(bad) + " failed, retrying with backoff";
    const auto lines = test::trace_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), traced), 2);
    EXPECT_EQ(balloon_watch::retry_delay(7), 300s);
    EXPECT_EQ(balloon_watch::retry_delay(40), 300s);
}

TEST(BalloonWatch, OnlyArtTheFolderHeldAtStartIsMarkedSo) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    write_file(folder / "a.ans", "a\n");
    write_file(folder / "bad.png", "not a picture");
    auto shared = std::make_shared<WatchShared>();
    auto [tx, rx] = make_channel<WatchResult>();
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    FakeTime time;
    time.results = &rx;
    bool added = false, edited = false;
    time.hook = [&](double t) {
        if (t > 2 && !added) {
            added = true;
            write_file(folder / "late.ans", "late\n");
            event_tx.send(FolderChange{ChangeKind::Create, {folder / "late.ans"}});
        }
        if (t > 3 && !edited) {  // a start-up picture edited while the parade runs
            edited = true;
            write_file(folder / "a.ans", "a longer\n");
            event_tx.send(FolderChange{ChangeKind::Modify, {folder / "a.ans"}});
        }
        if (t > 6) shared->request_stop();
    };
    balloon_watch::thread_main(std::move(event_rx), std::move(tx), folder, shared, RADII, time.timing());

    // The bad picture's retry 5 s on is still the same start-up file.
    struct Want {
        const char* name;
        bool sprite, at_start;
    };
    const Want want[] = {
        {"a.ans", true, true}, {"bad.png", false, true}, {"late.ans", true, false}, {"a.ans", true, false},
        {"bad.png", false, true}};
    ASSERT_EQ(time.seen.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(time.seen[i].second.name, want[i].name);
        EXPECT_EQ(std::holds_alternative<Sprite>(time.seen[i].second.result), want[i].sprite);
        EXPECT_EQ(time.seen[i].second.found_at_start, want[i].at_start);
    }
    EXPECT_GE(time.seen[4].first, 5);
}

TEST(BalloonWatch, StopWhileSamplingEndsBeforeAnyConversion) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    for (const char* name : {"a.ans", "b.ans", "c.ans"}) write_file(folder / name, "x\n");
    auto shared = std::make_shared<WatchShared>();
    auto [tx, rx] = make_channel<WatchResult>();
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    FakeTime time;
    time.results = &rx;
    // The first sleep is the first sampling step of the batch the start-up rescan found.
    time.hook = [&](double) {
        if (time.sleeps == 1) shared->request_stop();
    };
    balloon_watch::thread_main(std::move(event_rx), std::move(tx), folder, shared, RADII, time.timing());
    EXPECT_EQ(time.sleeps, 1);
    EXPECT_TRUE(rx.drain().empty());
    EXPECT_FALSE(fs::exists(folder / "a.sprite.json"));
}

TEST(BalloonWatch, StopBetweenPicturesLeavesTheRestPending) {
    TempDir dir;
    const fs::path folder = dir / "balloons";
    // a.ans fails (blank art), so handling it asks the clock for its retry instant: that is
    // when the parade window closes, between the batch's first and second picture.
    write_file(folder / "a.ans", "   \n");
    for (const char* name : {"b.ans", "c.ans"}) write_file(folder / name, "x\n");
    auto shared = std::make_shared<WatchShared>();
    auto [tx, rx] = make_channel<WatchResult>();
    auto [event_tx, event_rx] = make_channel<FolderEvent>();
    WatchState state;
    state.events = std::move(event_rx);
    state.folder = folder;
    state.radii = RADII;
    FakeTime time;
    time.results = &rx;
    state.last_scan = time.now - 1s;
    WatchTiming timing = time.timing();
    timing.now = [&] {
        if (time.sleeps == 3) shared->request_stop();
        return time.now;
    };
    balloon_watch::run(state, tx, *shared, timing);
    const auto sent = rx.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "a.ans");
    EXPECT_EQ(std::get<std::string>(sent[0].result), "ascii art error: empty ascii art");
    EXPECT_EQ(state.pending, (std::set<fs::path>{folder / "a.ans", folder / "b.ans", folder / "c.ans"}));
    EXPECT_FALSE(fs::exists(folder / "b.sprite.json"));
}

TEST(BalloonWatch, NewRadiiApplyToLaterPicturesAndTheLinkSendsOnlyChanges) {
    TempDir dir;
    const fs::path folder = dir / "balloons";  // start() creates it
    auto [factory, control] = FakeFolderWatcher::make();
    // Counts the thread's waits for a signal, after each of which it takes the new radii.
    auto waits = std::make_shared<std::atomic<int>>(0);
    WatchTiming timing = WatchTiming::real();
    timing.wait = [waits, wait = timing.wait](std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                              std::chrono::milliseconds d) {
        ++*waits;
        wait(lock, cv, d);
    };
    auto link = BalloonWatchLink::start(folder, factory, RADII, timing);
    ASSERT_TRUE(link);
    link->set_radii(RADII);
    link->set_radii({6, 4});
    // The picture comes once the thread has taken the pair: a wait begun after it was
    // sent has ended when the next one begins.
    const int sent_at = waits->load();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (waits->load() < sent_at + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(waits->load(), sent_at + 2);
    write_file(folder / "late.ans", "late\n");
    control->changed({folder / "late.ans"});
    const auto results = collect(*link, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<Sprite>(results[0].result),
              *image_ascii::sprite_from_text("late\n", 6, 4, image_ascii::TEXT_ART_INK));
    EXPECT_EQ(image_ascii::read_sprite_radii(folder / "late.sprite.json"), (Radii{6, 4}));
}

TEST(BalloonWatch, StartFailuresAreWatchErrors) {
    TempDir dir;
    auto [factory, control] = FakeFolderWatcher::make();
    control->refuse = "access denied";
    auto refused = BalloonWatchLink::start(dir / "balloons", factory, RADII);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "folder watcher: access denied");
    write_file(dir / "file", "x");
    auto blocked = BalloonWatchLink::start(dir / "file" / "balloons", factory, RADII);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().to_string().starts_with("io error: ")) << blocked.error().to_string();
    EXPECT_EQ(balloon_watch::display_name(fs::path("x") / "Sunset.PNG"), "Sunset.PNG");
}

}  // namespace
}  // namespace zembrio
