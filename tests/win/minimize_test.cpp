// The browser minimizer against fake browsers. It looks at every top-level window of the
// prefix, so these tests run alone (Desktop*).
#include "src/platform/minimize.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/win/fake_browsers.hpp"

namespace zembrio::minimize {
namespace {

using testing::iconic;

bool contains(const std::vector<HWND>& list, HWND w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

TEST(DesktopMinimize, MinimizesExactlyTheVisibleBrowserWindowsAndRestoresThem) {
    testing::FakeBrowsers fakes({"chrome.exe", "Chrome.EXE", "browser.exe", "notabrowser.exe"});
    ASSERT_EQ(fakes.all().size(), 4u);
    for (auto& b : fakes.all()) ASSERT_EQ(b.windows.size(), 4u) << b.exe_name;

    auto minimized = minimize_browsers({}, GetCurrentProcessId());
    ASSERT_TRUE(minimized.has_value()) << minimized.error();
    EXPECT_EQ(minimized->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto& w = fakes[i].windows;
        SCOPED_TRACE(fakes[i].exe_name);
        EXPECT_TRUE(contains(*minimized, w["visible"]));
        EXPECT_TRUE(iconic(w["visible"]));
        EXPECT_FALSE(iconic(w["tool"]));
        EXPECT_FALSE(iconic(w["hidden"]));
        EXPECT_FALSE(IsWindowVisible(w["hidden"]));
        EXPECT_TRUE(iconic(w["minimized"]));
        EXPECT_FALSE(contains(*minimized, w["minimized"]));
    }
    EXPECT_FALSE(iconic(fakes[3].windows["visible"]));

    // One browser closed meanwhile: the others come back, its handle is passed over.
    fakes[1].process.reset();
    daemon::MinimizedWindows remembered = std::move(*minimized);
    daemon::restore_browsers(remembered);
    EXPECT_FALSE(remembered.has_value());
    for (std::size_t i : {0u, 2u}) {
        EXPECT_FALSE(iconic(fakes[i].windows["visible"])) << fakes[i].exe_name;
        EXPECT_TRUE(iconic(fakes[i].windows["minimized"])) << "an already minimized window stays so";
    }
}

TEST(DesktopMinimize, ConfiguredNamesReplaceTheBuiltInOnes) {
    testing::FakeBrowsers fakes({"chrome.exe", "notabrowser.exe"});
    auto minimized = minimize_browsers({" NotABrowser.EXE "}, GetCurrentProcessId());
    ASSERT_TRUE(minimized.has_value()) << minimized.error();
    EXPECT_EQ(*minimized, std::vector<HWND>{fakes[1].windows["visible"]});
    EXPECT_FALSE(iconic(fakes[0].windows["visible"]));
    daemon::MinimizedWindows remembered = std::move(*minimized);
    daemon::restore_browsers(remembered);
    EXPECT_FALSE(iconic(fakes[1].windows["visible"]));
}

TEST(DesktopMinimize, OwnWindowsAndTheDaemonsProcessAreLeftAlone) {
    // A browser-named process that shows a parade-class window: that window stays up.
    testing::FakeBrowsers fakes({"firefox.exe"}, /*own_window=*/true);
    ASSERT_TRUE(fakes[0].windows.count("own"));
    // This test process as the "daemon" with a visible window whose process name is listed.
    HWND mine = CreateWindowExW(0, L"STATIC", L"daemon window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(mine, nullptr);

    auto minimized = minimize_browsers({"firefox", "win_tests"}, 0);
    ASSERT_TRUE(minimized.has_value()) << minimized.error();
    EXPECT_EQ(*minimized, std::vector<HWND>{fakes[0].windows["visible"]});
    EXPECT_FALSE(iconic(fakes[0].windows["own"]));
    EXPECT_FALSE(iconic(mine));
    DestroyWindow(mine);
    daemon::MinimizedWindows remembered = std::move(*minimized);
    daemon::restore_browsers(remembered);
}

TEST(DesktopMinimize, RestoringNothingIsHarmless) {
    daemon::MinimizedWindows none;
    daemon::restore_browsers(none);
    daemon::MinimizedWindows empty = std::vector<HWND>{};
    daemon::restore_browsers(empty);
    EXPECT_FALSE(empty.has_value());
}

}  // namespace
}  // namespace zembrio::minimize
