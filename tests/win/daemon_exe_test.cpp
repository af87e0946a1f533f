// The daemon as the real zembrio.exe runs it: the configuration it loads from a private
// roaming folder, its exit reason there, `start`/`stop` around it and the parade chord
// against fake browsers. Real object names and the prefix's keyboard: these run alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "src/platform/daemon.hpp"
#include "src/platform/window_lookup.hpp"
#include "tests/win/failure_box.hpp"
#include "tests/win/fake_browsers.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::has_line_containing;
using testing::lines_of;
using testing::read_file;
using testing::wait_until;

const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

fs::path exe() { return testing::test_binary_dir() / "zembrio.exe"; }

// A missing `]`: python's tomllib puts it at line 1, column 8.
const std::string kBroken = "[hotkey\n";
const std::string kBrokenWhere = "config.toml: TOML parse error at line 1, column 8\n";

// Points the user's roaming application-data folder at another folder until destroyed.
// Wine's known-folder lookup ignores %APPDATA% and reads this value, afresh in every process.
class RoamingFolder {
  public:
    explicit RoamingFolder(const fs::path& folder) {
        wchar_t buf[1024];
        DWORD size = sizeof buf;
        if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, buf, &size) == ERROR_SUCCESS)
            saved_ = std::wstring(buf, size / sizeof(wchar_t) - 1);
        set(folder.wstring());
    }
    ~RoamingFolder() {
        if (saved_)
            set(*saved_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData");
    }
    RoamingFolder(const RoamingFolder&) = delete;
    RoamingFolder& operator=(const RoamingFolder&) = delete;

  private:
    static void set(const std::wstring& value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData", REG_EXPAND_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    std::optional<std::wstring> saved_;
};

class DesktopExeDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(daemon::is_running()) << "a daemon of another test is still up";
        fs::create_directories(roaming());
        env.set("APPDATA", platform::wide_to_wtf8(roaming().wstring()));
        env.set("ZEMBRIO_TRACE_FILE", platform::wide_to_wtf8(trace_path().wstring()));
    }
    void TearDown() override {
        daemon::request_stop();
        // The next test must find neither this one's daemon nor its windows (nor a failure box
        // a failed check left up), so wait until they are gone; a window still being made when
        // the first close came gets it again.
        wait_until(30s, [] {
            bool windows = false;
            for (const char* cls : {"ZEmbrioPopup", "ZEmbrioEditor"})
                if (HWND w = platform::find_window_by_class(cls)) {
                    PostMessageW(w, WM_CLOSE, 0, 0);
                    windows = true;
                }
            for (HWND box : testing::boxes_of(0)) {
                testing::press_ok(box);
                windows = true;
            }
            return !windows && !daemon::is_running();
        });
    }

    fs::path roaming() const { return dir / "roaming"; }
    fs::path config_dir() const { return roaming() / "ZEmbrio" / "ZEmbrio" / "config"; }
    fs::path trace_path() const { return dir / "trace.log"; }
    std::string trace() const { return read_file(trace_path()); }
    std::string exit_reason() const { return read_file(config_dir() / "run" / "exit-reason.txt"); }
    // The limits only end a wait for a state that never comes: a loaded machine may take
    // many seconds to start a process or draw its first frame.
    bool traced(const std::string& piece, std::chrono::milliseconds limit = 30s) const {
        return wait_until(limit, [&] { return has_line_containing(trace(), piece); });
    }
    void write_config(const std::string& text) const {
        fs::create_directories(config_dir());
        std::ofstream(config_dir() / "config.toml", std::ios::binary) << text;
    }
    testing::ChildResult verb(const std::vector<std::string>& args) { return testing::run_child(exe(), args); }

    // The daemon in the background, once its hook is in.
    std::unique_ptr<testing::Background> start_daemon() {
        auto d = std::make_unique<testing::Background>(exe(), std::vector<std::string>{"--daemon"});
        EXPECT_TRUE(traced("daemon.hotkey_spawned")) << trace();
        return d;
    }

    testing::TempDir dir;
    RoamingFolder redirect{dir / "roaming"};
    testing::EnvScope env;
};

TEST_F(DesktopExeDaemon, StartRefusesASecondDaemonAndStopIsRecorded) {
    fs::create_directories(config_dir() / "run");
    std::ofstream(config_dir() / "run" / "exit-reason.txt", std::ios::binary) << "earlier";
    const auto started = verb({"start"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(started.out, "zembrio: daemon started\n");
    // `start` removed the earlier reason; the running daemon has written none yet.
    EXPECT_FALSE(fs::exists(config_dir() / "run" / "exit-reason.txt"));
    // The start-up loader wrote the defaults into the private folder.
    EXPECT_TRUE(fs::exists(config_dir() / "config.toml"));

    const auto twice = verb({"start"});
    EXPECT_EQ(twice.exit_code, 0);
    EXPECT_EQ(twice.out, "zembrio: daemon already running\n");

    const auto beside = verb({"--daemon"});
    EXPECT_EQ(beside.exit_code, 1);
    EXPECT_EQ(beside.out, "");
    ASSERT_FALSE(lines_of(beside.err).empty());
    EXPECT_EQ(lines_of(beside.err).back(), "zembrio: daemon already running");
    // The file is the running daemon's: the second writes nothing over it.
    EXPECT_FALSE(fs::exists(config_dir() / "run" / "exit-reason.txt"));
    EXPECT_TRUE(daemon::is_running());

    const auto stop = verb({"stop"});
    EXPECT_EQ(stop.exit_code, 0);
    EXPECT_EQ(stop.out, "zembrio: stop requested\n");
    EXPECT_TRUE(wait_until(30s, [] { return !daemon::is_running(); }));
    EXPECT_TRUE(wait_until(30s, [&] { return exit_reason() == "stopped"; })) << exit_reason();
    EXPECT_TRUE(has_line_containing(trace(), "daemon.stopped"));
}

TEST_F(DesktopExeDaemon, AParadeChordWithoutAKeyFailsAndStartSaysWhy) {
    write_config("[hotkey]\nwindows = \"Ctrl+Shift\"\n");
    const std::string why = "the hotkey \"Ctrl+Shift\" has no key, only modifiers";
    const std::string text = "hotkey spec: " + why;
    const auto direct = verb({"--daemon"});
    EXPECT_EQ(direct.exit_code, 1);
    const auto err = lines_of(direct.err);
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(has_line_containing(direct.err, "daemon.parade_hotkey_invalid: " + why));
    EXPECT_TRUE(has_line_containing(direct.err, "daemon.hotkey_unavailable: " + text));
    EXPECT_EQ(err.back(), "zembrio: daemon failed: " + text);
    EXPECT_EQ(exit_reason(), text);

    // Whether `start` caught the short-lived daemon or not, it says why from the new reason.
    const auto start = verb({"start"});
    EXPECT_EQ(start.exit_code, 1);
    EXPECT_EQ(start.err, "zembrio: the daemon exited: " + text + "\n");
    EXPECT_EQ(exit_reason(), text);
}

TEST_F(DesktopExeDaemon, AnEditorChordWithEscEndsTheDaemonAndStartSaysWhy) {
    write_config("[hotkey]\neditor = \"Esc+D\"\n");
    const auto start = verb({"start"});
    EXPECT_EQ(start.exit_code, 1);
    EXPECT_EQ(start.out, "");
    EXPECT_EQ(start.err,
              "zembrio: the daemon exited: bad hotkey spec: chord spec \"Esc+D\" binds Esc, which is reserved "
              "for closing the windows\n");
    EXPECT_FALSE(daemon::is_running());
}

TEST_F(DesktopExeDaemon, StartOnAFileThatDoesNotReadSaysWhereAndStartsNoDaemon) {
    // A doubled `=`: python's tomllib puts it at line 2, column 20.
    write_config("[browsers]\nrestore_on_close = = true\n");
    const auto r = verb({"start"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: failed to parse ")) << r.err;
    EXPECT_NE(r.err.find("config.toml: TOML parse error at line 2, column 20\n"), std::string::npos) << r.err;
    // It ended before the launch: the run folder that the launch makes is not there.
    EXPECT_FALSE(fs::exists(config_dir() / "run"));
    EXPECT_FALSE(daemon::is_running());
    EXPECT_EQ(trace(), "");
}

TEST_F(DesktopExeDaemon, AConfigurationThatDoesNotLoadLeavesNoTraceAndRecordsTheLoadersText) {
    write_config(kBroken);
    fs::create_directories(config_dir() / "run");
    std::ofstream(config_dir() / "run" / "exit-reason.txt", std::ios::binary) << "stopped";
    const auto r = verb({"--daemon"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zembrio: config error: failed to parse ")) << r.err;
    EXPECT_NE(r.err.find(kBrokenWhere), std::string::npos) << r.err;
    // The loader's line after its prefix, in place of the false "stopped".
    EXPECT_EQ(exit_reason(), testing::plain(r.err).substr(std::string("zembrio: ").size()));
    EXPECT_EQ(trace(), "");
    EXPECT_FALSE(daemon::is_running());
}

TEST_F(DesktopExeDaemon, ADaemonOnAFileThatDoesNotReadWithNobodyReadingItsStandardErrorSaysWhyInABox) {
    write_config(kBroken);
    const auto printed = verb({"--daemon"}).err;
    ASSERT_TRUE(printed.starts_with("zembrio: config error: ")) << printed;
    const std::string reason = testing::plain(printed).substr(std::string("zembrio: ").size());
    // As the login entry starts it (no standard handles) and as `start` does (the null device).
    {
        std::ofstream(config_dir() / "run" / "exit-reason.txt", std::ios::binary) << "stopped";
        testing::Launched login({"--daemon"}, std::nullopt);
        testing::expect_box_then_exit(login, printed, "no handles");
        EXPECT_EQ(exit_reason(), reason);
    }
    {
        std::ofstream(config_dir() / "run" / "exit-reason.txt", std::ios::binary) << "stopped";
        testing::Background detached(exe(), {"--daemon"});
        // The reason is on disk while the box is still up.
        EXPECT_TRUE(wait_until(30s, [&] { return exit_reason() == reason; })) << exit_reason();
        testing::expect_box_then_exit(detached, printed, "null device");
    }
    EXPECT_EQ(trace(), "");
    EXPECT_FALSE(daemon::is_running());
}

TEST_F(DesktopExeDaemon, ASecondDaemonWithNobodyReadingItsStandardErrorShowsNoBox) {
    auto first = start_daemon();
    // The file is the running daemon's: no second daemon writes over it.
    fs::create_directories(config_dir() / "run");
    std::ofstream(config_dir() / "run" / "exit-reason.txt", std::ios::binary) << "earlier";
    // A box would hold the process until someone closed it: ending by itself means none came.
    const auto ends_without_box = [&](const char* how) {
        SCOPED_TRACE(how);
        testing::Launched login({"--daemon"}, std::nullopt);
        ASSERT_TRUE(login.started());
        EXPECT_EQ(login.wait(60s), std::optional<DWORD>(1));
        testing::Background detached(exe(), {"--daemon"});
        ASSERT_TRUE(detached.started());
        EXPECT_EQ(detached.wait(60s), std::optional<DWORD>(1));
        EXPECT_EQ(testing::box_of(0), nullptr);
    };
    ends_without_box("a file that reads");
    EXPECT_EQ(exit_reason(), "earlier");
    // Nor on a file that broke since: the running daemon answers the chords all the same.
    write_config(kBroken);
    ends_without_box("a file that does not read");
    // With a standard error the loader's line is printed, and the file is left all the same.
    const auto printed = verb({"--daemon"});
    EXPECT_EQ(printed.exit_code, 1);
    EXPECT_TRUE(printed.err.starts_with("zembrio: config error: failed to parse ")) << printed.err;
    EXPECT_EQ(exit_reason(), "earlier");
    EXPECT_TRUE(first->running());
}

TEST_F(DesktopExeDaemon, StartWhileADaemonRunsOnAFileThatBrokeSinceSaysItRunsAndWarns) {
    auto running = start_daemon();
    write_config(kBroken);
    const auto warned = verb({"start"});
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_EQ(warned.out, "zembrio: daemon already running\n");
    EXPECT_TRUE(running->running());

    // With no daemon the same file refuses the start, with the loader's line.
    ASSERT_EQ(verb({"stop"}).exit_code, 0);
    ASSERT_EQ(running->wait(30s), std::optional<DWORD>(0));
    const auto refused = verb({"start"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("zembrio: config error: failed to parse ")) << refused.err;
    EXPECT_NE(refused.err.find(kBrokenWhere), std::string::npos) << refused.err;
    EXPECT_FALSE(daemon::is_running());
    // The warning is one line around the loader's message.
    EXPECT_EQ(warned.err, "zembrio: warning: the running daemon keeps the settings it started with; " +
                              testing::plain(refused.err).substr(std::string("zembrio: ").size()) + "\n");
}

TEST_F(DesktopExeDaemon, StartShowsOnlyAReasonThatTheDaemonItLaunchedWrote) {
    write_config("[hotkey]\nwindows = \"Ctrl+Shift\"\n");
    const std::string text = "hotkey spec: the hotkey \"Ctrl+Shift\" has no key, only modifiers";
    const fs::path reason_file = config_dir() / "run" / "exit-reason.txt";
    // A previous reason that `start` cannot remove: another program holds it open without
    // delete sharing, letting the new daemon write it or not.
    struct Case {
        const char* how;
        DWORD share;
        bool rewritable;
    };
    for (const Case& c : {Case{"shared for writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                          Case{"shared for reading only", FILE_SHARE_READ, false}}) {
        SCOPED_TRACE(c.how);
        fs::create_directories(reason_file.parent_path());
        std::ofstream(reason_file, std::ios::binary | std::ios::trunc) << "stopped";
        platform::UniqueHandle holder(
            CreateFileW(reason_file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        const auto start = verb({"start"});
        EXPECT_EQ(start.out, "");
        EXPECT_FALSE(has_line_containing(start.err, "stopped")) << start.err;
        if (c.rewritable) {
            EXPECT_EQ(start.exit_code, 1);
            EXPECT_EQ(start.err, "zembrio: the daemon exited: " + text + "\n");
            EXPECT_EQ(exit_reason(), text);
        } else {
            EXPECT_TRUE(testing::start_reported_failure(start, "no exit reason was recorded")) << start.err;
            EXPECT_EQ(exit_reason(), "stopped");
        }
        EXPECT_FALSE(daemon::is_running());
    }
}

TEST_F(DesktopExeDaemon, AChordOnAFileThatBrokeUnderTheDaemonShowsWhyAndLeavesTheBrowsersAlone) {
    const std::string good = "[browsers]\nrestore_on_close = true\n";
    write_config(good);
    testing::FakeBrowsers fakes({"chrome.exe"});
    HWND browser = fakes[0].windows["visible"];
    auto daemon = start_daemon();
    // A doubled `=` on line 3: python's tomllib puts it at column 10.
    write_config(good + "fps_cap == 30\n");
    testing::send_chord(testing::kParadeChord);
    ASSERT_TRUE(traced("daemon.popup_spawned"));
    const auto launched_by = std::chrono::steady_clock::now();  // the launch came before the trace
    // The parade child has no standard handles: the loader's text comes in a box.
    HWND box = nullptr;
    ASSERT_TRUE(wait_until(30s, [&] { return (box = testing::box_of(0)) != nullptr; }));
    struct Dismiss {
        HWND box;
        ~Dismiss() {
            if (IsWindow(box)) testing::press_ok(box);
        }
    } dismiss{box};  // a failed check below must not leave the box for the next test
    const std::string text = testing::box_text(box);
    EXPECT_TRUE(text.starts_with("zembrio: config error: failed to parse ")) << text;
    EXPECT_NE(text.find("config.toml: TOML parse error at line 3, column 10\n"), std::string::npos) << text;
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    platform::UniqueHandle parade(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    ASSERT_TRUE(parade);

    // Well past the daemon's 1.5 s wait for a window, the browser is as it was; and past the
    // 10 s after which a child that shows nothing is ended, a box holds the chords still.
    std::this_thread::sleep_until(launched_by + 10s + 100ms);
    EXPECT_FALSE(testing::iconic(browser));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.minimized"));
    // The chords while the box is up start nothing. The parade chord is held while that is
    // checked: its Space reaches the box, and letting it go would press OK.
    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(traced("daemon.chord_ignored: the parade started before has no window yet"));
    testing::press_keys(testing::kParadeChord);
    EXPECT_TRUE(wait_until(30s, [&] {
        return testing::lines_containing(trace(), "daemon.chord_ignored: the parade started before") == 2;
    })) << trace();
    EXPECT_EQ(testing::boxes_of(0), std::vector<HWND>{box});
    EXPECT_EQ(testing::lines_containing(trace(), "daemon.popup_spawned"), 1u);
    EXPECT_FALSE(has_line_containing(trace(), "daemon.editor_spawned"));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.child_ended"));
    testing::release_keys(testing::kParadeChord);

    if (IsWindow(box)) testing::press_ok(box);
    ASSERT_EQ(WaitForSingleObject(parade.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(parade.get(), &code);
    EXPECT_EQ(code, 1u);
    // After OK nothing comes down (nor needs restoring), and the daemon answers on.
    EXPECT_TRUE(traced("daemon.popup_exited"));
    EXPECT_FALSE(testing::iconic(browser));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.minimized"));
    EXPECT_EQ(testing::boxes_of(0), std::vector<HWND>{});
    EXPECT_TRUE(daemon->running());
}

bool popup_open() { return platform::find_window_by_class("ZEmbrioPopup") != nullptr; }

long long ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(DesktopExeDaemon, TheParadeChordOpensTheParadeAndTogglesTheBrowsers) {
    write_config("[browsers]\nrestore_on_close = true\n");
    testing::FakeBrowsers fakes(testing::kFourFakes);
    auto daemon = start_daemon();

    testing::send_chord(testing::kParadeChord);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(traced("daemon.popup_spawned"));
    std::cout << "chord to popup child started: " << ms_since(pressed) << " ms\n";
    // The parade child traces into the same file.
    EXPECT_TRUE(traced("popup.first-frame"));
    std::cout << "chord to the parade's first frame: " << ms_since(pressed) << " ms\n";
    ASSERT_TRUE(wait_until(30s, popup_open));

    // The window covers the display under the pointer (the only one here).
    RECT r{};
    GetWindowRect(platform::find_window_by_class("ZEmbrioPopup"), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(traced("daemon.minimized 3"));
    EXPECT_EQ(testing::browser_faults(fakes, true), "");

    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(traced("daemon.editor_chord_suppressed: the parade is open"));

    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.toggle_shut"));
    EXPECT_TRUE(wait_until(30s, [] { return !popup_open(); }));
    EXPECT_TRUE(traced("daemon.browsers_restored"));
    EXPECT_EQ(testing::browser_faults(fakes, false), "");

    // With the parade closed the editor chord launches `editor`: its window opens, and once
    // it is closed the child ends (the daemon reaps it) while the daemon lives on.
    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(traced("daemon.editor_spawned"));
    EXPECT_TRUE(wait_until(30s, [] { return platform::find_window_by_class("ZEmbrioEditor") != nullptr; }));
    if (HWND w = platform::find_window_by_class("ZEmbrioEditor")) PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until(30s, [] { return platform::find_window_by_class("ZEmbrioEditor") == nullptr; }));
    EXPECT_TRUE(daemon->running());

    // `uninstall` stops a running daemon too.
    const auto removed = verb({"uninstall"});
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_EQ(daemon->wait(30s), std::optional<DWORD>(0));
    EXPECT_EQ(exit_reason(), "stopped");
}

}  // namespace
}  // namespace zembrio
