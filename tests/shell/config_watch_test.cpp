/*
 * Checks the path from a folder event to an applied configuration in two halves that meet at a
 * channel of reload notices. The first half runs the watch loop on scripted events and a fake
 * clock, where a notice is due 150 ms after the last change to the config file, and then starts
 * the real thread over a fake folder watcher. The second half sends notices by hand and lets
 * reload_config read a file from a fake profile. The target records its calls in one list, so the
 * tests pin their order as well as their presence.
 */
#include "src/host/config_watch.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/trace.hpp"
#include "src/config/config_files.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/support/fake_folder_watcher.hpp"

namespace zembrio {
namespace {

using namespace zembrio::testing;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace fs = std::filesystem;

// A scripted event source on a fake clock: a receive with a wait returns the next
// scripted message when it falls within the wait (moving the clock to it), otherwise
// moves the clock by the whole wait. Notices are stamped with the fake time at which
// the loop next asks for events, which is the instant it sent them.
struct Script {
    // Times count from the start of the script. Items must be listed in rising order, because only
    // the next one is looked at.
    struct Item {
        milliseconds at;
        std::optional<FolderEvent> message;  // none: the channel closes
    };
    std::vector<Item> items;
    milliseconds now{0};
    // An idle loop would ask for events forever. Raising the flag at this time ends a script whose
    // items have run out, and leaves room for notices due before it.
    milliseconds end{2000};  // the stop flag goes up from here on
    std::vector<milliseconds> notices;

    // Runs the loop to its end in no real time and returns the times of its notices. The caller
    // owns the flag, which is left raised if the script reached its end.
    std::vector<milliseconds> play(std::atomic<bool>& stop) {
        auto [reload, received] = make_channel<config_watch::ReloadNotice>();
        std::size_t next = 0;
        const steady_clock::time_point base{};
        const auto receive = [&](milliseconds wait) -> config_watch::Received {
            while (received.try_recv()) notices.push_back(now);
            // The flag goes up during a receive, so the loop sees it at its next check; this
            // receive still answers normally.
            if (now >= end) stop = true;
            if (next < items.size() && items[next].at <= now + wait) {
                // An item that lies in the past is delivered at the current time, so the clock
                // cannot run backwards.
                now = std::max(now, items[next].at);
                auto& item = items[next++];
                if (!item.message) return {std::nullopt, true};
                return {item.message, false};
            }
            // Nothing falls within the wait, so the clock jumps to its end and the empty result
            // tells the loop that the wait ran out.
            now += wait;
            return {};
        };
        // The loop's clock reads the same variable that receive moves, so its deadlines and the
        // scripted times agree. Notices sent just before the loop ends are collected afterwards,
        // since no further receive would pick them up.
        config_watch::run(receive, reload, fs::path("cfg") / "config.toml", stop, [&] { return base + now; });
        while (received.try_recv()) notices.push_back(now);
        return notices;
    }
};

// An event for one file inside cfg, the folder of the watched path. The loop has to tell the
// config file from its neighbours by the name.
FolderEvent event(ChangeKind kind, const char* name) { return FolderChange{kind, {fs::path("cfg") / name}}; }

// The quiet period starts again with each change to the config file and ignores other files. In
// the editor save the last change that counts is at 4 ms, so the notice is due at 154 ms; removing
// the swap file at 5 ms does not move it to 155.
TEST(ConfigWatch, OneNoticeAfterTheQuietPeriod) {
    using K = ChangeKind;
    struct Case {
        const char* name;
        std::vector<Script::Item> items;
        std::vector<milliseconds> want;
    };
    // Saves at 0, 100 and 200 ms leave gaps shorter than 150 ms, so they give one notice at 350.
    // Changes at 0 and 500 ms are far enough apart for two, and a removal counts like a save. An
    // event of kind Other on the config file and a watcher error give no notice. A channel that
    // closes at 10 ms drops the change still waiting.
    const std::vector<Case> cases = {
        {"editor save: temporary file and rename",
         {{0ms, event(K::Create, "config.toml.swp")},
          {3ms, event(K::Remove, "config.toml")},
          {4ms, event(K::Create, "config.toml")},
          {5ms, event(K::Remove, "config.toml.swp")}},
         {154ms}},
        {"three saves 100 ms apart",
         {{0ms, event(K::Modify, "config.toml")},
          {100ms, event(K::Modify, "config.toml")},
          {200ms, event(K::Modify, "config.toml")}},
         {350ms}},
        {"other files alone",
         {{0ms, event(K::Modify, "config.toml.bak")},
          {10ms, event(K::Create, "config.toml.42.tmp")},
          {20ms, event(K::Modify, "stats.json")},
          {30ms, event(K::Other, "config.toml")},
          {40ms, FolderWatchError{"lost"}}},
         {}},
        {"two bursts",
         {{0ms, event(K::Modify, "config.toml")}, {500ms, event(K::Remove, "config.toml")}},
         {150ms, 650ms}},
        {"a closed channel ends the loop before the quiet time",
         {{0ms, event(K::Modify, "config.toml")}, {10ms, {}}},
         {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Script script;
        script.items = tc.items;
        // A new flag for each case: a run that begins with the flag raised would end without
        // asking for an event.
        std::atomic<bool> stop{false};
        EXPECT_EQ(script.play(stop), tc.want);
    }
}

TEST(ConfigWatch, EndsOnStopAndOnADroppedReceiver) {
    auto [reload, received] = make_channel<config_watch::ReloadNotice>();
    std::atomic<bool> stop{true};
    int calls = 0;
    const auto clock = [] { return steady_clock::time_point{}; };
    config_watch::run(
        [&](milliseconds) {
            ++calls;
            return config_watch::Received{};
        },
        reload, "config.toml", stop, clock);
    // With the flag already raised the loop must not even ask once, since a receive could block
    // for its whole wait.
    EXPECT_EQ(calls, 0);

    stop = false;
    // With the receiver gone, the next send fails; that is how the loop learns that nobody is
    // listening any more.
    received.reset();
    milliseconds now{0};
    config_watch::run(
        [&](milliseconds wait) -> config_watch::Received {
            ++calls;
            // The count is still 0 from the first part, so the first receive delivers the change
            // at time 0 and later ones only let time pass.
            if (calls == 1) return {event(ChangeKind::Modify, "config.toml"), false};
            now += wait;
            return {};
        },
        reload, fs::path("cfg") / "config.toml", stop, [&] { return steady_clock::time_point{} + now; });
    // The stop flag stays down here, so only the failed send can end the loop. If the failure were
    // ignored, the loop would go on waiting and the test would hang.
    EXPECT_EQ(now, 150ms);  // sent once, failed, ended
}

// Uses the real thread, so the wait for the notice is in real time. The 20 s bound only limits a
// failing run.
TEST(ConfigWatch, StartingRunsTheThreadAndStoppingEndsIt) {
    auto [factory, control] = FakeFolderWatcher::make();
    auto watch = start_config_watch_at(fs::path("cfg") / "config.toml", factory);
    ASSERT_TRUE(watch);
    // The watch is set on the parent folder, without its subfolders, so a file that is replaced by
    // a rename is still seen.
    EXPECT_EQ(control->folder, fs::path("cfg"));
    EXPECT_FALSE(control->recursive);
    control->changed({fs::path("cfg") / "config.toml"});
    // The thread holds the sender, so only a notice (or a thread gone wrong) ends the wait.
    const auto got = (*watch)->notices().recv_for(20s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, fs::path("cfg") / "config.toml");
    watch->reset();  // joins the thread
    EXPECT_TRUE(control->stopped);

    // The factory and this control share their state, so the refusal applies to the next watcher
    // the factory is asked for.
    control->refuse = "denied";
    EXPECT_EQ(start_config_watch_at("cfg/config.toml", factory).error().text(),
              "could not create the config watcher: denied");
    // The factory still refuses, yet the error is about the path: a bare file name has an empty
    // parent, and that is reported ahead of the watcher's refusal.
    EXPECT_EQ(start_config_watch_at("config.toml", factory).error().text(),
              "the config file config.toml has no parent directory to watch");
    // A factory may also return a null watcher, which has to become an error with its own text
    // instead of a watch that can never report.
    const FolderWatcherFactory none = [](Sender<FolderEvent>) { return std::unique_ptr<FolderWatcher>(); };
    EXPECT_EQ(start_config_watch_at("cfg/config.toml", none).error().text(),
              "could not create the config watcher: no folder watcher on this system");
}

// The parade window's state, recording every operation the reload calls.
struct FakeParade : ReloadTarget {
    Config snapshot = Config::defaults();
    // Columns, rows, cell width and cell height. The 8 by 12 cells give the ratio of 1.5 that the
    // balloon radii are worked out from while no new grid is applied.
    GridSize current{480, 60, 8, 12};
    bool window = true;
    // Two displays side by side, the primary one starting at x 1920, so a move between them shows
    // in the recorded coordinates. Removing an entry makes that choice fail to resolve.
    std::map<MonitorChoice, MonitorGeometry> displays{{MonitorChoice::Cursor, {0, 0, 1920, 1080, 1.0}},
                                                      {MonitorChoice::Primary, {1920, 0, 2560, 1440, 1.0}}};
    AudioShared shared;
    std::vector<std::string> calls;
    std::optional<std::pair<std::string, milliseconds>> notice;

    const Config& config() const override { return snapshot; }
    void set_config(Config c) override {
        snapshot = std::move(c);
        calls.push_back("set_config");
    }
    void reload_drawn_assets(const Config&) override { calls.push_back("reload_drawn_assets"); }
    std::expected<MonitorGeometry, std::string> probe_monitor(MonitorChoice choice) override {
        calls.push_back("probe");
        // Checked before the lookup, because operator[] would insert an empty geometry for a
        // missing choice and report success.
        if (!displays.contains(choice)) return std::unexpected(std::string("no usable monitor found"));
        return displays[choice];
    }
    void set_monitor_geometry(const MonitorGeometry&) override { calls.push_back("set_monitor_geometry"); }
    GridSize grid() const override { return current; }
    void apply_grid(const GridSize& g) override {
        calls.push_back(format("apply_grid {} {} {} {}", g.cols, g.rows, g.cell_w, g.cell_h));
        // The new grid is kept, so radii worked out later in the same reload use its cell size and
        // not the old one.
        current = g;
    }
    bool has_window() const override { return window; }
    void place_window(const MonitorGeometry& g) override {
        calls.push_back(format("place {} {} {} {}", g.x, g.y, g.w, g.h));
    }
    void request_fullscreen_snap(std::int32_t x, std::int32_t y) override {
        calls.push_back(format("snap {} {}", x, y));
    }
    void set_balloon_radii(std::uint64_t rx, std::uint64_t ry) override {
        calls.push_back(format("radii {} {}", rx, ry));
    }
    void update_days_counter() override { calls.push_back("days"); }
    AudioShared& audio() override { return shared; }
    void request_backdrops() override { calls.push_back("backdrops"); }
    void show_notice(std::string text, milliseconds d) override {
        calls.push_back("notice");
        notice = {std::move(text), d};
    }
};

// Informational trace lines, without prefix and time, while the capture lives.
class InfoCapture {
  public:
    // The list is static and outlives each capture, so lines from an earlier test are cleared
    // here. Two captures alive at once would share it.
    InfoCapture() { lines().clear(); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }

  private:
    test::TraceSink sink_{[](test::TraceChannel channel, std::string_view line) {
        if (channel != test::TraceChannel::Info) return;
        // Finds the second space, so the text after the first two words is kept. With fewer than
        // two spaces the search gives npos, adding 1 wraps to 0, and the whole line is kept.
        const auto cut = line.find(' ', line.find(' ') + 1);
        std::string msg(line.substr(cut + 1));
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
        lines().push_back(msg);
    }};
};

// A watch without a folder watcher or thread, whose notices the test sends in their place.
struct QuietWatch {
    // Held here so that the channel stays open for as long as the watch may be asked for notices.
    Sender<config_watch::ReloadNotice> sender;
    std::unique_ptr<ConfigWatch> watch;

    ConfigWatch* get() { return watch.get(); }
};

// The sender stays with the test and the receiver goes into the watch. The null watcher and the
// empty thread leave nothing running, so notices arrive only when the test sends them.
QuietWatch quiet_watch() {
    auto [tx, rx] = make_channel<config_watch::ReloadNotice>();
    return {std::move(tx),
            std::make_unique<ConfigWatch>(nullptr, std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                          std::thread())};
}

// Several notices can be queued before one reload. The tests expect the values of the profile's
// own file, whatever relative path the notice carries.
void notify(QuietWatch& w, int times = 1) {
    for (int i = 0; i < times; ++i) w.sender.send({"config.toml"});
}

TEST(ConfigReload, BrokenFileKeepsEverythingAndShowsTheNotice) {
    InfoCapture info;
    FakeProfile profile;
    FakeParade parade;
    auto watch = quiet_watch();
    // A null watch is accepted and does nothing, which is the case when starting the watch has
    // failed.
    reload_config(parade, nullptr);
    reload_config(parade, watch.get());
    EXPECT_TRUE(parade.calls.empty());  // no notice, nothing done

    write_file(profile.file(), "fps_cap = [\n");
    notify(watch, 3);
    reload_config(parade, watch.get());
    EXPECT_EQ(parade.calls, (std::vector<std::string>{"notice"}));
    EXPECT_EQ(parade.notice,
              (std::pair<std::string, milliseconds>{"CONFIG ERROR - OLD VALUES KEPT", 3000ms}));
    // A file that does not parse must change nothing: neither the snapshot nor the shared audio
    // values, where the volume stays at 0.7.
    EXPECT_EQ(parade.snapshot, Config::defaults());
    EXPECT_EQ(parade.shared.volume.load(), 0.7f);
    EXPECT_EQ(InfoCapture::lines(),
              (std::vector<std::string>{"config.reload: broken config, keeping the old values"}));

    // Three notices gave one reload: nothing is left waiting.
    parade.calls.clear();
    reload_config(parade, watch.get());
    EXPECT_TRUE(parade.calls.empty());

    fs::remove(profile.file());  // a deleted file is broken too
    notify(watch);
    reload_config(parade, watch.get());
    EXPECT_EQ(parade.calls, (std::vector<std::string>{"notice"}));
}

TEST(ConfigReload, AppliesTheQuietlyRepairedValuesWithoutWriting) {
    InfoCapture info;
    FakeProfile profile;
    FakeParade parade;
    auto watch = quiet_watch();
    // Three values need repair: fps_cap 0 becomes 30, volume 3.0 is limited to 1.0 and the unknown
    // waveform falls back to Triangle. The muted flag and the radius of 10 rows are taken as
    // written.
    const std::string text =
        "fps_cap = 0\n[audio]\nvolume = 3.0\nmuted = true\nwaveform = "
        "\"organ\"\n[balloons]\nballoon_radius_rows = 10\n";
    write_file(profile.file(), text);
    notify(watch);
    reload_config(parade, watch.get());
    EXPECT_EQ(parade.snapshot.fps_cap, 30u);
    EXPECT_EQ(read_file(profile.file()), text);  // the file keeps 0
    // A backup belongs to a write, so its absence is a second sign that the reload only read the
    // file.
    EXPECT_FALSE(fs::exists(profile.config() / "config.toml.bak"));
    // ratio 12 / 8 = 1.5, rx = round(15) = 15.
    EXPECT_EQ(parade.calls, (std::vector<std::string>{"set_config", "reload_drawn_assets", "radii 15 10",
                                                      "days", "backdrops"}));
    // The audio values are set straight in the shared atomics, so they do not show up in the
    // recorded calls.
    EXPECT_EQ(parade.shared.volume.load(), 1.0f);
    EXPECT_TRUE(parade.shared.muted.load());
    EXPECT_EQ(parade.shared.waveform.load(), Waveform::Triangle);
    EXPECT_EQ(InfoCapture::lines().back(), "config.reload applied");
}

// The order matters: the display is probed first, the grid is built from its size, and the radii
// come after the grid because they use its cells. With cells 3 wide and 4 high, 36 rows give 36 x
// 4 / 3 = 48 columns.
TEST(ConfigReload, AMonitorChangeMovesTheWindowAndRebuildsTheGrid) {
    FakeProfile profile;
    FakeParade parade;
    auto watch = quiet_watch();
    write_file(profile.file(), "monitor = \"primary\"\nmax_cols = 1000\n");
    notify(watch);
    reload_config(parade, watch.get());
    // 1440 / 360 = 4 rows of pixels per cell; 2 x 4 / 3 = 2.67 -> 3; 2560 / 3 = 853 < 1000.
    EXPECT_EQ(parade.calls,
              (std::vector<std::string>{"set_config", "reload_drawn_assets", "probe", "set_monitor_geometry",
                                        "apply_grid 853 360 3 4", "place 1920 0 2560 1440", "snap 1920 0",
                                        "radii 48 36", "days", "backdrops"}));

    // A choice that cannot be resolved: the window stays, the rest applies.
    parade.calls.clear();
    parade.displays.erase(MonitorChoice::Cursor);
    write_file(profile.file(), "monitor = \"cursor\"\n");
    notify(watch);
    reload_config(parade, watch.get());
    // The failed probe leaves out the geometry, grid and window calls. The radii are still 48 by
    // 36 because the grid from the first reload is in force.
    EXPECT_EQ(parade.calls, (std::vector<std::string>{"set_config", "reload_drawn_assets", "probe",
                                                      "radii 48 36", "days", "backdrops"}));
    EXPECT_EQ(parade.snapshot.monitor, MonitorChoice::Cursor);
}

TEST(ConfigReload, GridForDisplays) {
    // Here 1080 / 360 gives cells 3 high, 2 x 3 / 3 makes them 2 wide, and 1920 / 2 gives 960
    // columns. In the last case 100 / 360 is 0, so the height is raised to 3 and 100 / 3 leaves 33
    // rows; the column limit of 0 is raised to 8.
    EXPECT_EQ(grid_size_for(1920, 1080, 4096), (GridSize{960, 360, 2, 3}));
    EXPECT_EQ(grid_size_for(3840, 2160, 4096), (GridSize{960, 360, 4, 6}));
    EXPECT_EQ(grid_size_for(100, 100, 0), (GridSize{8, 33, 2, 3}));
}

}  // namespace
}  // namespace zembrio

namespace zembrio {
namespace {

TEST(ConfigWatch, StartFailuresAreTracedAndLeaveNoWatch) {
    InfoCapture info;
    FakeProfile profile;
    auto [failing, control] = FakeFolderWatcher::make();
    control->refuse = "denied";
    EXPECT_EQ(start_config_watch(failing), nullptr);
    EXPECT_EQ(control->folder, profile.config());
    EXPECT_TRUE(fs::is_directory(control->folder));  // the configuration folder, created
    // Emptied so that the next check can tell whether the factory was asked again; without a
    // configuration folder it must not be.
    control->folder.clear();
    // The lookup is shared by the whole process, so the previous one is put back below. The checks
    // in between are EXPECT, not ASSERT, so a failure cannot skip that step.
    const auto previous = host::set_folder_lookup({});
    EXPECT_EQ(start_config_watch(failing), nullptr);
    EXPECT_TRUE(control->folder.empty());
    host::set_folder_lookup(previous);
    // The caller only gets a null pointer, so these trace lines are where the two reasons can be
    // told apart.
    EXPECT_EQ(
        InfoCapture::lines(),
        (std::vector<std::string>{"popup.config-watch error: could not create the config watcher: denied",
                                  "popup.config-watch error: could not determine platform config dir"}));
}

}  // namespace
}  // namespace zembrio
