// The daemon end to end: the fake zembrio probe plays the daemon, its verbs and the parade
// and editor windows; fake browsers stand in for the browsers; chords come from SendInput.
// The window classes and the keyboard are shared by the whole prefix, so these run alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "src/platform/daemon.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/window_lookup.hpp"
#include "tests/win/fake_browsers.hpp"

namespace zembrio {
namespace {

using namespace std::chrono_literals;
using testing::has_line_containing;
using testing::iconic;
using testing::lines_of;
using testing::read_file;
using testing::wait_until;

const std::string kProbe = "fake_zembrio_win32";

class DesktopDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string suffix = "test-" + testing::unique_suffix();
        names.mutex += platform::utf8_to_wide("-" + suffix);
        names.stop_event += platform::utf8_to_wide("-" + suffix);
        env.set("ZEMBRIO_TEST_DIR", platform::wide_to_wtf8(dir.path().wstring()));
        env.set("ZEMBRIO_TEST_OBJECTS", suffix);
        env.set("ZEMBRIO_TRACE_FILE", platform::wide_to_wtf8(trace_path().wstring()));
        env.set("ZEMBRIO_TEST_GEOMETRY", "-1920,0,1920,1080,1.25");
    }
    void TearDown() override {
        daemon::request_stop(names);
        // The next test must find neither this one's daemon nor its windows (a parade left
        // open would be taken for its own), so wait until they are gone. A window that was
        // still being made when the first close came gets it again.
        wait_until(30s, [&] {
            bool windows = false;
            for (const char* cls : {"ZEmbrioPopup", "ZEmbrioEditor"})
                if (HWND w = platform::find_window_by_class(cls)) {
                    PostMessageW(w, WM_CLOSE, 0, 0);
                    windows = true;
                }
            return !windows && !daemon::is_running(names);
        });
    }

    std::filesystem::path trace_path() const { return dir.path() / "trace.log"; }
    std::string trace() const { return read_file(trace_path()); }
    std::string children() const { return read_file(dir.path() / "children.log"); }
    std::string exit_reason() const { return read_file(dir.path() / "run" / "exit-reason.txt"); }
    // The limits only end a wait for a state that never comes: a loaded machine may take
    // many seconds to start a process or show its window.
    bool traced(const std::string& piece, std::chrono::milliseconds limit = 30s) const {
        return wait_until(limit, [&] { return has_line_containing(trace(), piece); });
    }
    testing::ChildResult verb(const std::string& name) {
        return testing::run_child(testing::probe_exe(kProbe), {name});
    }

    // Starts the daemon in the background and waits until its hook is in.
    std::unique_ptr<testing::Background> start_daemon() {
        auto d = std::make_unique<testing::Background>(testing::probe_exe(kProbe),
                                                       std::vector<std::string>{"--daemon"});
        EXPECT_TRUE(traced("daemon.hotkey_spawned")) << trace();
        return d;
    }

    testing::TempDir dir;
    testing::EnvScope env;
    daemon::ObjectNames names;
};

bool popup_open() { return platform::find_window_by_class("ZEmbrioPopup") != nullptr; }
bool editor_open() { return platform::find_window_by_class("ZEmbrioEditor") != nullptr; }

TEST_F(DesktopDaemon, ASecondDaemonIsRefusedAndAStopIsRecorded) {
    std::filesystem::create_directories(dir.path() / "run");
    std::ofstream(dir.path() / "run" / "exit-reason.txt", std::ios::binary) << "earlier";
    auto first = start_daemon();
    const auto second = testing::run_child(testing::probe_exe(kProbe), {"--daemon"});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(lines_of(second.err).back(), "zembrio: daemon already running");
    EXPECT_TRUE(has_line_containing(second.err, "daemon.already_running: daemon already running"));
    // The file is the running daemon's: the second writes nothing over it.
    EXPECT_EQ(exit_reason(), "earlier");
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(daemon::is_running(names));

    const auto stop = verb("stop");
    EXPECT_EQ(stop.exit_code, 0);
    EXPECT_EQ(stop.out, "zembrio: stop requested\n");
    EXPECT_EQ(first->wait(30s), std::optional<DWORD>(0));
    EXPECT_EQ(exit_reason(), "stopped");
    EXPECT_TRUE(traced("daemon.stopped"));

    const auto again = verb("stop");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.out, "zembrio: no daemon running\n");
    EXPECT_EQ(again.err, "");
}

TEST_F(DesktopDaemon, StartLaunchesADetachedDaemonOnce) {
    const auto started = verb("start");
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(started.out, "zembrio: daemon started\n");
    EXPECT_TRUE(daemon::is_running(names));
    const auto twice = verb("start");
    EXPECT_EQ(twice.exit_code, 0);
    EXPECT_EQ(twice.out, "zembrio: daemon already running\n");
    EXPECT_EQ(verb("stop").exit_code, 0);
    EXPECT_TRUE(wait_until(30s, [&] { return !daemon::is_running(names); }));
    EXPECT_TRUE(wait_until(30s, [&] { return exit_reason() == "stopped"; })) << exit_reason();
}

TEST_F(DesktopDaemon, AChordWithoutAKeyEndsTheDaemonAndStartSaysWhy) {
    env.set("ZEMBRIO_TEST_PARADE", "Ctrl+Shift");
    const std::string text = "hotkey spec: the hotkey \"Ctrl+Shift\" has no key, only modifiers";
    const auto direct = testing::run_child(testing::probe_exe(kProbe), {"--daemon"});
    EXPECT_EQ(direct.exit_code, 1);
    const auto err = lines_of(direct.err);
    ASSERT_EQ(err.size(), 3u) << direct.err;
    EXPECT_NE(err[0].find("WARN"), std::string::npos);
    EXPECT_NE(
        err[0].find("daemon.parade_hotkey_invalid: the hotkey \"Ctrl+Shift\" has no key, only modifiers"),
        std::string::npos);
    EXPECT_NE(err[1].find("daemon.hotkey_unavailable: " + text), std::string::npos);
    EXPECT_EQ(err[2], "zembrio: daemon failed: " + text);
    EXPECT_EQ(exit_reason(), text);

    // `start` catches the short-lived daemon or times out; either way it fails and the reason is on disk.
    const auto start = verb("start");
    EXPECT_TRUE(testing::start_reported_failure(start, text)) << start.err;
    EXPECT_EQ(exit_reason(), text);
}

TEST_F(DesktopDaemon, AnEditorChordWithEscEndsTheDaemon) {
    env.set("ZEMBRIO_TEST_EDITOR", "Esc+D");
    const auto r = testing::run_child(testing::probe_exe(kProbe), {"--daemon"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string text =
        "bad hotkey spec: chord spec \"Esc+D\" binds Esc, which is reserved for closing the windows";
    EXPECT_EQ(lines_of(r.err).back(), "zembrio: daemon failed: " + text);
    EXPECT_EQ(exit_reason(), text);
}

TEST_F(DesktopDaemon, TheParadeChordTogglesTheParadeAndTheBrowsers) {
    env.set("ZEMBRIO_TEST_RESTORE", "1");
    testing::FakeBrowsers fakes(testing::kFourFakes);
    auto daemon = start_daemon();

    const auto pressed = std::chrono::steady_clock::now();
    testing::send_chord(testing::kParadeChord);
    ASSERT_TRUE(wait_until(30s, popup_open));
    const auto shown = std::chrono::steady_clock::now();
    std::cout << "chord to parade window: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown - pressed).count() << " ms\n";
    EXPECT_TRUE(wait_until(30s, [&] {
        return iconic(fakes[0].windows["visible"]) && iconic(fakes[1].windows["visible"]) &&
               iconic(fakes[2].windows["visible"]);
    }));
    EXPECT_TRUE(traced("daemon.popup_spawned"));
    EXPECT_TRUE(traced("daemon.minimized 3"));
    EXPECT_TRUE(has_line_containing(children(), "popup --origin -1920,0 --size 1920,1080 --scale 1.25"));
    EXPECT_EQ(testing::browser_faults(fakes, true), "");

    // The editor chord is ignored while the parade is open.
    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(traced("daemon.editor_chord_suppressed: the parade is open"));
    EXPECT_FALSE(editor_open());

    // The chord again closes the parade; with restore_on_close the browsers come back.
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.toggle_shut"));
    EXPECT_TRUE(wait_until(30s, [] { return !popup_open(); }));
    EXPECT_TRUE(traced("daemon.browsers_restored"));
    EXPECT_EQ(testing::browser_faults(fakes, false), "");
    // The parade's window goes before its process writes this line; the daemon restores on the
    // former, so the line may come after everything above.
    EXPECT_TRUE(wait_until(30s, [&] { return has_line_containing(children(), "popup closed"); }))
        << children();

    // With the parade closed the editor chord opens the editor, and closes it again.
    testing::send_chord(testing::kEditorChord);
    ASSERT_TRUE(wait_until(30s, editor_open));
    EXPECT_TRUE(traced("daemon.editor_spawned"));
    EXPECT_TRUE(has_line_containing(children(), "editor --origin -1920,0 --size 1920,1080"));
    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(traced("daemon.editor_toggle_shut"));
    EXPECT_TRUE(wait_until(30s, [] { return !editor_open(); }));

    EXPECT_EQ(daemon::request_stop(names), daemon::StopOutcome::Signalled);
    EXPECT_EQ(daemon->wait(30s), std::optional<DWORD>(0));
    EXPECT_EQ(exit_reason(), "stopped");
}

TEST_F(DesktopDaemon, WithoutRestoreTheBrowsersStayDownAfterTheParade) {
    testing::FakeBrowsers fakes({"chrome.exe"});
    auto daemon = start_daemon();
    testing::send_chord(testing::kParadeChord);
    ASSERT_TRUE(wait_until(30s, popup_open));
    ASSERT_TRUE(wait_until(30s, [&] { return iconic(fakes[0].windows["visible"]); }));
    // The parade closes by itself (its ESC); a few ticks later nothing has come back.
    PostMessageW(platform::find_window_by_class("ZEmbrioPopup"), WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until(30s, [] { return !popup_open(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(iconic(fakes[0].windows["visible"]));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.browsers_restored"));
}

TEST_F(DesktopDaemon, AStopWhileTheParadeIsOpenRestoresTheBrowsersAndLeavesTheParade) {
    env.set("ZEMBRIO_TEST_RESTORE", "1");
    testing::FakeBrowsers fakes({"chrome.exe"});
    auto daemon = start_daemon();
    testing::send_chord(testing::kParadeChord);
    // Limits on waits for a state, not speed goals: a loaded machine may take seconds.
    ASSERT_TRUE(wait_until(30s, popup_open));
    ASSERT_TRUE(wait_until(30s, [&] { return iconic(fakes[0].windows["visible"]); }));
    EXPECT_EQ(verb("stop").exit_code, 0);
    EXPECT_EQ(daemon->wait(30s), std::optional<DWORD>(0));
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    EXPECT_TRUE(popup_open());
}

TEST_F(DesktopDaemon, AParadeThatNeverAppearsLeavesTheBrowsersUp) {
    env.set("ZEMBRIO_TEST_POPUP_QUIT", "1");
    testing::FakeBrowsers fakes({"chrome.exe"});
    auto daemon = start_daemon();
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.popup_spawned"));
    EXPECT_TRUE(traced("daemon.popup_exited"));
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.minimized"));
}

TEST_F(DesktopDaemon, AParadeSlowToShowItsWindowHoldsTheBrowsersAndFurtherChordsUntilItDoes) {
    env.set("ZEMBRIO_TEST_RESTORE", "1");
    const std::string gate_name = "Local\\zembrio-window-gate-" + testing::unique_suffix();
    platform::UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, platform::utf8_to_wide(gate_name).c_str()));
    ASSERT_TRUE(gate);
    env.set("ZEMBRIO_TEST_WINDOW_GATE", gate_name);
    testing::FakeBrowsers fakes({"chrome.exe"});
    auto daemon = start_daemon();

    testing::send_chord(testing::kParadeChord);
    // Past the 1.5 s wait, with the parade process up and no window yet.
    ASSERT_TRUE(traced("daemon.popup_waiting"));
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    // Neither chord starts a second window process over the first.
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.chord_ignored: the parade started before has no window yet"));
    testing::send_chord(testing::kEditorChord);
    EXPECT_TRUE(wait_until(30s, [&] {
        return testing::lines_containing(trace(), "daemon.chord_ignored: the parade started before") == 2;
    })) << trace();
    EXPECT_EQ(testing::lines_containing(children(), "popup --origin"), 1u) << children();
    EXPECT_FALSE(has_line_containing(children(), "editor --origin")) << children();
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.minimized"));

    // Once the window is there the browsers go down, and the chord closes it as always.
    ASSERT_TRUE(SetEvent(gate.get()));
    ASSERT_TRUE(wait_until(30s, popup_open));
    EXPECT_TRUE(traced("daemon.minimized 1"));
    EXPECT_TRUE(iconic(fakes[0].windows["visible"]));
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.toggle_shut"));
    EXPECT_TRUE(traced("daemon.browsers_restored"));
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    EXPECT_EQ(testing::lines_containing(children(), "popup --origin"), 1u) << children();
}

TEST_F(DesktopDaemon, AParadeThatShowsNothingForTenSecondsIsEndedByTheNextChord) {
    const std::string gate_name = "Local\\zembrio-window-gate-" + testing::unique_suffix();
    platform::UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, platform::utf8_to_wide(gate_name).c_str()));
    ASSERT_TRUE(gate);
    env.set("ZEMBRIO_TEST_WINDOW_GATE", gate_name);
    auto daemon = start_daemon();

    testing::send_chord(testing::kParadeChord);
    ASSERT_TRUE(traced("daemon.popup_spawned"));
    // The daemon launched the child before it traced this: ten seconds from now are ten from
    // the launch at least.
    const auto launched_by = std::chrono::steady_clock::now();
    const std::string waits = "popup waits as process ";
    ASSERT_TRUE(wait_until(30s, [&] { return has_line_containing(children(), waits); })) << children();
    const std::string log = children();
    const auto at = log.find(waits) + waits.size();
    const std::string pid = log.substr(at, log.find('\n', at) - at);
    platform::UniqueHandle first(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, std::stoul(pid)));
    ASSERT_TRUE(first) << pid;

    // Early on the chord is ignored, as for a parade that is slow to come up.
    ASSERT_TRUE(traced("daemon.popup_waiting"));
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.chord_ignored: the parade started before has no window yet"));
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(has_line_containing(trace(), "daemon.child_ended"));

    // Past ten seconds of nothing shown the next chord ends it and starts a new parade.
    std::this_thread::sleep_until(launched_by + 10s + 100ms);
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.child_ended: the parade started before showed nothing for 10 s; process " + pid +
                       " ended"))
        << trace();
    ASSERT_EQ(WaitForSingleObject(first.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(first.get(), &code);
    EXPECT_EQ(code, 1u);  // ended by the daemon, not by its own minute-long wait
    EXPECT_TRUE(wait_until(30s, [&] { return testing::lines_containing(children(), "popup --origin") == 2u; }))
        << children();
    EXPECT_EQ(testing::lines_containing(trace(), "daemon.popup_spawned"), 2u) << trace();
    EXPECT_EQ(testing::lines_containing(trace(), "daemon.chord_ignored"), 1u) << trace();

    // The new parade is the daemon's as usual: once its window is there the chord closes it.
    ASSERT_TRUE(SetEvent(gate.get()));
    ASSERT_TRUE(wait_until(30s, popup_open));
    testing::send_chord(testing::kParadeChord);
    EXPECT_TRUE(traced("daemon.toggle_shut"));
    EXPECT_TRUE(wait_until(30s, [] { return !popup_open(); }));
}

TEST_F(DesktopDaemon, AStaleSignalledStopEventDoesNotStopANewDaemon) {
    // What a daemon that is still ending leaves behind: its event, signalled.
    HANDLE stale = CreateEventW(nullptr, TRUE, TRUE, names.stop_event.c_str());
    ASSERT_NE(stale, nullptr);
    auto daemon = start_daemon();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(daemon->running());
    EXPECT_FALSE(has_line_containing(trace(), "daemon.stopped"));
    CloseHandle(stale);
    EXPECT_EQ(daemon::request_stop(names), daemon::StopOutcome::Signalled);
    EXPECT_EQ(daemon->wait(30s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace zembrio
