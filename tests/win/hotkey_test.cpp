// The keyboard listener under a real low-level hook, driven by SendInput. The hook sees the
// input of the whole prefix, so these tests run alone (Desktop*).
#include "src/platform/hotkey.hpp"

#include <gtest/gtest.h>

#include "tests/win/daemon_test_support.hpp"

namespace zembrio::hotkey {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> collect(ActionReceiver& rx, std::chrono::milliseconds settle) {
    std::vector<std::uint8_t> got;
    testing::wait_until(settle, [&] {
        auto d = rx.drain();
        got.insert(got.end(), d.actions.begin(), d.actions.end());
        return false;
    });
    return got;
}

TEST(DesktopHotkey, AnInjectedChordReachesTheHookThreadOnce) {
    auto started = HotkeyListener::start(
        {{"Z+E+Shift+Space", HotkeyAction::Parade}, {"Ctrl+Shift+D", HotkeyAction::Editor}});
    ASSERT_TRUE(started.has_value()) << to_string(started.error());
    auto& [listener, rx] = *started;

    testing::send_chord(testing::kParadeChord);
    EXPECT_EQ(collect(rx, 1000ms), (std::vector<std::uint8_t>{0}));
    testing::send_chord(testing::kEditorChord);
    testing::send_chord({'Z', 'E', VK_SPACE, VK_LSHIFT});  // Shift last completes nothing
    testing::send_chord(testing::kParadeChord);
    EXPECT_EQ(collect(rx, 1000ms), (std::vector<std::uint8_t>{1, 0}));

    listener.shutdown();
    listener.shutdown();  // a second call does nothing
    EXPECT_TRUE(rx.drain().disconnected);
}

TEST(DesktopHotkey, ChordErrorsStopTheStartBeforeAnyThread) {
    auto esc = HotkeyListener::start({{"Z+Space", HotkeyAction::Parade}, {"Esc+D", HotkeyAction::Editor}});
    ASSERT_FALSE(esc.has_value());
    EXPECT_EQ(to_string(esc.error()),
              "bad hotkey spec: chord spec \"Esc+D\" binds Esc, which is reserved for closing the windows");
    auto bad = HotkeyListener::start({{"Z++Space", HotkeyAction::Parade}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(to_string(bad.error()), "bad hotkey spec: chord spec \"Z++Space\" has an empty segment");
}

TEST(DesktopHotkey, TheProcedurePassesEveryEventOn) {
    // Outside the hook thread the slot is empty: the procedure must still answer with the next
    // hook's value and touch nothing.
    KBDLLHOOKSTRUCT info{};
    info.vkCode = VK_SPACE;
    EXPECT_EQ(keyboard_hook_proc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&info)),
              CallNextHookEx(nullptr, HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(keyboard_hook_proc(-1, 0, 0), CallNextHookEx(nullptr, -1, 0, 0));
}

}  // namespace
}  // namespace zembrio::hotkey
