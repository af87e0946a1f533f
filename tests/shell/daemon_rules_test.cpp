// The daemon's pure rules: chord bindings at start-up, error texts, child command lines,
// the browser tests of the minimizer, the action channel and how long a child that shows
// nothing holds the chords.
#include <gtest/gtest.h>

#include <thread>

#include "src/daemon/action_channel.hpp"
#include "src/daemon/bindings.hpp"
#include "src/daemon/browsers.hpp"
#include "src/daemon/child_command.hpp"
#include "src/daemon/daemon_error.hpp"
#include "src/daemon/pending_child.hpp"

namespace zembrio {
namespace {

using hotkey::HotkeyAction;

struct PlanCase {
    const char* parade;
    const char* editor;
    std::vector<std::pair<std::string, HotkeyAction>> bindings;  // empty: a failure
    std::string failure;
    std::vector<std::pair<bool, std::string>> notes;  // (warning, text)
};

TEST(DaemonBindings, DecidesWhichChordsToBind) {
    const auto P = HotkeyAction::Parade, E = HotkeyAction::Editor;
    const PlanCase cases[] = {
        {"Z+E+Shift+Space", "Ctrl+Shift+D", {{"Z+E+Shift+Space", P}, {"Ctrl+Shift+D", E}}, "", {}},
        // Texts stay as configured, blanks included.
        {" Z+Space ", " Ctrl+Shift+D\t", {{" Z+Space ", P}, {" Ctrl+Shift+D\t", E}}, "", {}},
        {"Z+Space", "", {{"Z+Space", P}}, "", {{false, "daemon.editor_hotkey_disabled"}}},
        {"Z+Space", " \t ", {{"Z+Space", P}}, "", {{false, "daemon.editor_hotkey_disabled"}}},
        {"Z+Space",
         " Ctrl+Shift",
         {{"Z+Space", P}},
         "",
         {{true, "daemon.editor_hotkey_invalid: the hotkey \" Ctrl+Shift\" has no key, only modifiers"}}},
        {"Z+Space",
         "Hyper+D",
         {{"Z+Space", P}},
         "",
         {{true, "daemon.editor_hotkey_invalid: chord spec has unknown token \"Hyper\""}}},
        // Esc is refused later, by the listener, for either chord.
        {"Z+Space", "Esc+D", {{"Z+Space", P}, {"Esc+D", E}}, "", {}},
        {"Ctrl+Shift",
         "Ctrl+Shift+D",
         {},
         "hotkey spec: the hotkey \"Ctrl+Shift\" has no key, only modifiers",
         {{true, "daemon.parade_hotkey_invalid: the hotkey \"Ctrl+Shift\" has no key, only modifiers"}}},
        {"Hyper+Z", "Ctrl+Shift+D", {}, "bad hotkey spec: chord spec has unknown token \"Hyper\"", {}},
        {"", "Ctrl+Shift+D", {}, "bad hotkey spec: chord spec is empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parade) + " / " + c.editor);
        const auto plan = daemon::plan_bindings(c.parade, c.editor);
        if (c.bindings.empty()) {
            ASSERT_FALSE(plan.bindings.has_value());
            EXPECT_EQ(to_string(plan.bindings.error()), c.failure);
        } else {
            ASSERT_TRUE(plan.bindings.has_value());
            std::vector<std::pair<std::string, HotkeyAction>> got;
            for (const auto& b : *plan.bindings) got.emplace_back(b.chord, b.action);
            EXPECT_EQ(got, c.bindings);
        }
        std::vector<std::pair<bool, std::string>> notes;
        for (const auto& n : plan.notes) notes.emplace_back(n.warning, n.text);
        EXPECT_EQ(notes, c.notes);
    }
}

// Each chord judged alone, as a check of the file reports them: the chords the start or the
// listener ends on, and the editor chord the start drops and runs on without.
TEST(DaemonBindings, NamesEveryChordTheDaemonWouldNotBind) {
    const std::string esc = "which is reserved for closing the windows";
    const std::tuple<const char*, const char*, std::vector<daemon::ChordFault>> cases[] = {
        {"Z+E+Shift+Space", "Ctrl+Shift+D", {}},
        {" Z+Space ", "", {}},  // a blank editor chord is off, not faulty
        {"Z+E+Esc",
         "Ctrl+Shift+D",
         {{"windows", true, "bad hotkey spec: chord spec \"Z+E+Esc\" binds Esc, " + esc}}},
        {"Ctrl+Shift",
         "Ctrl+Shift+D",
         {{"windows", true, "hotkey spec: the hotkey \"Ctrl+Shift\" has no key, only modifiers"}}},
        {"Hyper+Z",
         "Ctrl+Shift+D",
         {{"windows", true, "bad hotkey spec: chord spec has unknown token \"Hyper\""}}},
        {"\t", "Ctrl+Shift+D", {{"windows", true, "bad hotkey spec: chord spec is empty"}}},
        {"Z+Space",
         "Ctrl+escape",
         {{"editor", true, "bad hotkey spec: chord spec \"Ctrl+escape\" binds Esc, " + esc}}},
        {"Z+Space",
         "Ctrl+Shift",
         {{"editor", false, "the hotkey \"Ctrl+Shift\" has no key, only modifiers"}}},
        {"Z+Space", "D++", {{"editor", false, "chord spec \"D++\" has an empty segment"}}},
        // The unknown token stops the parse before Esc is looked at: dropped, not fatal.
        {"Z+Space", "Hyper+Esc", {{"editor", false, "chord spec has unknown token \"Hyper\""}}},
        {"Esc",
         "Hyper",
         {{"windows", true, "bad hotkey spec: chord spec \"Esc\" binds Esc, " + esc},
          {"editor", false, "chord spec has unknown token \"Hyper\""}}},
    };
    for (const auto& [parade, editor, faults] : cases) {
        SCOPED_TRACE(std::string(parade) + " / " + editor);
        EXPECT_EQ(daemon::chord_faults(parade, editor), faults);
    }
}

TEST(DaemonErrors, TextsAndFailureLines) {
    using D = DaemonError;
    using H = hotkey::HotkeyError;
    const std::pair<DaemonError, std::string> cases[] = {
        {D{D::Hotkey{H{H::ListenerExited{}}}}, "hotkey listener thread exited"},
        {D{D::Hotkey{H{H::Unsupported{"refused"}}}}, "hotkey unsupported: refused"},
        {D{D::Spawn{"popup spawn: denied"}}, "spawn failed: popup spawn: denied"},
        {D{D::Minimize{"enumeration failed"}}, "minimize failed: enumeration failed"},
        {D{D::Control{"hotkey listener thread exited"}}, "control error: hotkey listener thread exited"},
        {D{D::AlreadyRunning{"daemon already running"}}, "daemon already running"},
        {D{D::HotkeySpec{"x"}}, "hotkey spec: x"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(to_string(e), text);
    EXPECT_EQ(failure_line(D{D::AlreadyRunning{"daemon already running"}}),
              "zembrio: daemon already running");
    EXPECT_EQ(failure_line(D{D::Control{"boom"}}), "zembrio: daemon failed: control error: boom");

    EXPECT_EQ(to_string(PlatformError{PlatformError::Io{"io error at <current_exe>: gone"}}),
              "io: io error at <current_exe>: gone");
    EXPECT_EQ(to_string(PlatformError{PlatformError::Autostart{"could not open Run key: 5"}}),
              "autostart: could not open Run key: 5");
}

TEST(DaemonErrors, RecordedReason) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "no exit reason was recorded"},
        {"", "no exit reason was recorded"},
        {" \r\n\t ", "no exit reason was recorded"},
        {"stopped", "stopped"},
        {"\ncontrol error: hotkey listener thread exited\r\n",
         "control error: hotkey listener thread exited"},
        {"bad \xFF bytes", "no exit reason was recorded"},
    };
    for (const auto& [content, reason] : cases) {
        EXPECT_EQ(daemon::recorded_reason(content), reason);
        // What the daemon wrote, told apart from the stand-in for nothing written.
        const auto written = daemon::written_reason(content);
        if (reason == "no exit reason was recorded")
            EXPECT_EQ(written, std::nullopt) << reason;
        else
            EXPECT_EQ(written, std::optional<std::string>(reason));
    }
}

TEST(ChildCommand, Arguments) {
    EXPECT_EQ(
        spawn::popup_args({-1920, 0, 1920, 1080, 1.25}),
        (std::vector<std::string>{"popup", "--origin", "-1920,0", "--size", "1920,1080", "--scale", "1.25"}));
    EXPECT_EQ(spawn::editor_args({0, -1080, 4294967295u, 1, 2.0}),
              (std::vector<std::string>{"editor", "--origin", "0,-1080", "--size", "4294967295,1"}));
    EXPECT_EQ(spawn::window_args("help", {-5, 7, 800, 600, 1.5}),
              (std::vector<std::string>{"help", "--origin", "-5,7", "--size", "800,600"}));
    // The parade's child: the whole line as CommandLineToArgvW splits it back.
    EXPECT_EQ(spawn::command_line(L"C:\\Program Files\\z\\zembrio.exe", {L"help", L"--origin", L"-5,7"}),
              L"\"C:\\Program Files\\z\\zembrio.exe\" help --origin -5,7");
    const std::pair<double, const char*> scales[] = {
        {1.0, "1"},  {1.25, "1.25"}, {1.5, "1.5"}, {2.0, "2"}, {100.0 / 96.0, "1.0416666666666667"},
        {3.5, "3.5"}};
    for (const auto& [s, text] : scales) EXPECT_EQ(spawn::format_scale(s), text);
}

TEST(ChildCommand, Quoting) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"popup", L"popup"},
        {L"-1920,0", L"-1920,0"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\", L"C:\\dir\\"},              // no blank: backslashes stay literal
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},  // doubled before the closing quote
        {L"a\\\"b", L"\"a\\\\\\\"b\""},            // backslash then quote
        {L"\"", L"\"\\\"\""},
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(spawn::quote_argument(arg), quoted);
    EXPECT_EQ(spawn::command_line(L"C:\\Program Files\\z\\zembrio.exe", {L"popup", L"--origin", L"-1,0"}),
              L"\"C:\\Program Files\\z\\zembrio.exe\" popup --origin -1,0");
    EXPECT_EQ(spawn::command_line(L"Z:\\zembrio.exe", {}), L"\"Z:\\zembrio.exe\"");
}

TEST(BrowserRules, NormalizesProcessNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"chrome", "chrome"},
        {" Chrome.EXE ", "chrome"},
        {"\xC2\xA0"
         "Firefox.exe\xE2\x80\x83",
         "firefox"},
        {".exe", ""},
        {"exe", "exe"},
        {"a.exe.exe", "a.exe"},
        {"chrome .exe", "chrome "},
        {"\xC3\x89"
         "DGE.EXE",
         "\xC3\x89"
         "dge"},
        {"   ", ""},
    };
    for (const auto& [name, normalized] : cases)
        EXPECT_EQ(minimize::normalize_process_name(name), normalized) << name;
}

TEST(BrowserRules, MatchesConfiguredOrBuiltInNames) {
    using minimize::is_browser;
    EXPECT_TRUE(is_browser("chrome", {}));
    EXPECT_TRUE(is_browser("browser", {}));
    EXPECT_TRUE(is_browser("thunderbird", {}));
    EXPECT_TRUE(is_browser("avg", {}));
    EXPECT_FALSE(is_browser("notabrowser", {}));
    EXPECT_FALSE(is_browser("mychrome", {}));
    EXPECT_FALSE(is_browser("", {}));
    // A configured list replaces the built-in one; its entries are normalized the same way.
    EXPECT_TRUE(is_browser("firefox", {" Firefox.exe "}));
    EXPECT_FALSE(is_browser("chrome", {" Firefox.exe "}));
    EXPECT_TRUE(is_browser("a.exe", {"A.EXE.EXE"}));
}

TEST(BrowserRules, WhichWindowsAreLookedAt) {
    using minimize::WindowFacts;
    EXPECT_TRUE(minimize::is_candidate({true, false, false, false}));
    EXPECT_FALSE(minimize::is_candidate({false, false, false, false}));  // hidden
    EXPECT_FALSE(minimize::is_candidate({true, true, false, false}));    // already minimized
    EXPECT_FALSE(minimize::is_candidate({true, false, true, false}));    // tool window
    EXPECT_FALSE(minimize::is_candidate({true, false, false, true}));    // cloaked

    for (const char* own : {"ZEmbrioPopup", "ZEmbrioEditor", "ZEmbrioHelp"})
        EXPECT_TRUE(minimize::is_own_window_class(own));
    for (const char* other : {"zembriopopup", "ZEmbrioPopup ", "Chrome_WidgetWin_1", ""})
        EXPECT_FALSE(minimize::is_own_window_class(other));

    EXPECT_EQ(minimize::base_name_of_path("C:\\Program Files\\Chrome.EXE"), "Chrome.EXE");
    EXPECT_EQ(minimize::base_name_of_path("/usr/lib/firefox/firefox"), "firefox");
    EXPECT_EQ(minimize::base_name_of_path("C:\\dir/ app.exe "), "app.exe");
    EXPECT_EQ(minimize::base_name_of_path("plain.exe"), "plain.exe");
    EXPECT_EQ(minimize::base_name_of_path("C:\\dir\\"), "");
}

TEST(ActionChannel, DeliversInOrderAndReportsTheSenderGone) {
    auto [tx, rx] = hotkey::make_action_channel();
    EXPECT_TRUE(tx.send(0));
    EXPECT_TRUE(tx.send(1));
    auto d = rx.drain();
    EXPECT_EQ(d.actions, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_FALSE(d.disconnected);
    EXPECT_TRUE(rx.drain().actions.empty());

    tx.send(1);
    { auto gone = std::move(tx); }
    d = rx.drain();
    EXPECT_EQ(d.actions, (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(d.disconnected);
}

TEST(ActionChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = hotkey::make_action_channel();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(0));
}

TEST(ActionChannel, CrossesThreads) {
    auto [tx, rx] = hotkey::make_action_channel();
    std::thread sender([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 2000; ++i) tx.send(static_cast<std::uint8_t>(i % 2));
    });
    std::vector<std::uint8_t> got;
    for (;;) {
        auto d = rx.drain();
        got.insert(got.end(), d.actions.begin(), d.actions.end());
        if (d.disconnected) break;
        std::this_thread::yield();
    }
    sender.join();
    ASSERT_EQ(got.size(), 2000u);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i % 2);
}

// A child shows nothing for ten seconds before the chords are free of it; a box it shows
// holds them however long the user takes.
TEST(PendingChild, HoldsTheChordsTenSecondsOrWhileItShowsABox) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::steady_clock::duration since_launch;
        bool shows_a_window;
        bool holds;
    };
    const Case cases[] = {
        {0s, false, true},       {1500ms, false, true}, {9999ms, false, true}, {10s, false, false},
        {10001ms, false, false}, {1h, false, false},    {10s, true, true},     {1h, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daemon::holds_chords(c.since_launch, c.shows_a_window), c.holds)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.since_launch).count() << " ms, window "
            << c.shows_a_window;
}

}  // namespace
}  // namespace zembrio
