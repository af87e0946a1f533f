// The daemon's verbs through the real zembrio.exe, on the real object names and Run value;
// they would meet any other daemon of the prefix, so they run alone (Desktop*).
#include <gtest/gtest.h>

#include "src/platform/daemon.hpp"
#include "src/platform/handle.hpp"
#include "tests/win/daemon_test_support.hpp"

namespace zembrio {
namespace {

const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::filesystem::path exe() { return testing::test_binary_dir() / "zembrio.exe"; }

testing::ChildResult reg_query() {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    return testing::run_child(std::filesystem::path(std::wstring(system, n)) / L"reg.exe",
                              {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "ZEmbrio"});
}

TEST(DesktopDaemonVerbs, StopAndStartAnswerThroughTheStopEvent) {
    ASSERT_FALSE(daemon::is_running()) << "a daemon of another test is still up";
    auto none = testing::run_child(exe(), {"stop"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "zembrio: no daemon running\n");
    EXPECT_EQ(none.err, "");

    // A stop event of the real name stands for a running daemon.
    platform::UniqueHandle event(
        CreateEventW(nullptr, TRUE, FALSE, daemon::ObjectNames{}.stop_event.c_str()));
    ASSERT_TRUE(event);
    auto start = testing::run_child(exe(), {"start"});
    EXPECT_EQ(start.exit_code, 0);
    EXPECT_EQ(start.out, "zembrio: daemon already running\n");
    auto stop = testing::run_child(exe(), {"stop"});
    EXPECT_EQ(stop.exit_code, 0);
    EXPECT_EQ(stop.out, "zembrio: stop requested\n");
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST(DesktopDaemonVerbs, InstallAndUninstallTheRunValue) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"ZEmbrio");
    auto installed = testing::run_child(exe(), {"install"});
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(installed.out,
              "zembrio: installed autostart for `zembrio --daemon`\n"
              "zembrio: autostart registered; run `zembrio start` once for the global hotkey\n");
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"ZEmbrio", RRF_RT_REG_SZ, nullptr, buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf, size / sizeof(wchar_t) - 1), L"\"" + exe().wstring() + L"\" --daemon");
    // As the shell's `reg query` shows it.
    const auto query = reg_query();
    EXPECT_EQ(query.exit_code, 0);
    EXPECT_TRUE(testing::has_line_containing(
        query.out, "    ZEmbrio    REG_SZ    \"" + platform::wide_to_utf8_lossy(exe().wstring()) + "\" --daemon"))
        << query.out;

    platform::UniqueHandle event(
        CreateEventW(nullptr, TRUE, FALSE, daemon::ObjectNames{}.stop_event.c_str()));
    auto removed = testing::run_child(exe(), {"uninstall"});
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_EQ(removed.out, "zembrio: autostart removed (balloons kept)\n");
    size = sizeof buf;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"ZEmbrio", RRF_RT_REG_SZ, nullptr, buf, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_NE(reg_query().exit_code, 0);
}

}  // namespace
}  // namespace zembrio
