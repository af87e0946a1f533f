// The named objects and process launching of the daemon, with names unique to each test.
#include "src/platform/win32.hpp"

#include <shellapi.h>

#include <gtest/gtest.h>

#include "src/daemon/child_command.hpp"
#include "src/platform/daemon.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/process.hpp"
#include "tests/win/daemon_test_support.hpp"

namespace zembrio {
namespace {

using namespace std::chrono_literals;
using testing::probe_exe;

daemon::ObjectNames unique_names() {
    const std::wstring suffix = platform::utf8_to_wide(testing::unique_suffix());
    return {L"Local\\ZEmbrioTestMutex-" + suffix, L"Local\\ZEmbrioTestStop-" + suffix};
}

TEST(DaemonObjects, TheStopEventTellsAndStopsADaemon) {
    const auto names = unique_names();
    EXPECT_FALSE(daemon::is_running(names));
    EXPECT_EQ(daemon::request_stop(names), daemon::StopOutcome::NotRunning);

    platform::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, names.stop_event.c_str()));
    ASSERT_TRUE(event);
    EXPECT_TRUE(daemon::is_running(names));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(daemon::request_stop(names), daemon::StopOutcome::Signalled);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(daemon::is_running(names));  // existence, not the signal, is what counts

    event.reset();
    EXPECT_FALSE(daemon::is_running(names));
}

TEST(DaemonObjects, TheMutexNameIsTakenOncePerLogon) {
    const auto names = unique_names();
    platform::UniqueHandle first(CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
    ASSERT_TRUE(first);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    platform::UniqueHandle second(CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(DaemonObjects, HandleSlotsAreWrittenOnce) {
    daemon::DaemonHandles h;
    EXPECT_FALSE(h.stop_armed());
    HANDLE a = reinterpret_cast<HANDLE>(0x10), b = reinterpret_cast<HANDLE>(0x20);
    EXPECT_TRUE(h.store_mutex(a));
    EXPECT_FALSE(h.store_mutex(b));
    EXPECT_EQ(h.mutex(), a);
    EXPECT_TRUE(h.store_stop_event(b));
    EXPECT_TRUE(h.stop_armed());
    EXPECT_FALSE(h.store_stop_event(a));
    EXPECT_EQ(h.stop_event(), b);
}

TEST(ChildProcesses, CurrentExeIsTheRunningExecutable) {
    const auto exe = spawn::current_exe();
    ASSERT_TRUE(exe.has_value()) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), std::filesystem::path(L"win_tests.exe"));
    EXPECT_EQ(spawn::current_exe_error("gone (os error 2)"), "io error at <current_exe>: gone (os error 2)");
}

TEST(ChildProcesses, QuotedCommandLinesSplitBackIntoTheSameArguments) {
    const std::vector<std::wstring> args = {
        L"popup",      L"--origin",  L"-1920,0",      L"",         L"two words",
        L"say \"hi\"", L"C:\\dir\\", L"C:\\my dir\\", L"a\\\\\"b", L"\u00e9t\u00e9 \U0001F986",
        L"tab\there"};
    const std::wstring line = spawn::command_line(L"C:\\Program Files\\zembrio\\zembrio.exe", args);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> split(argv + 1, argv + argc);
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\zembrio\\zembrio.exe");
    LocalFree(argv);
    EXPECT_EQ(split, args);
}

TEST(ChildProcesses, StartsDetachedWithNullHandlesFromAPathWithSpaces) {
    testing::TempDir dir;
    const auto folder = dir.path() / L"a folder with spaces";
    std::filesystem::create_directories(folder);
    const auto exe = folder / L"fake zembrio.exe";
    std::filesystem::copy_file(probe_exe("fake_zembrio_win32"), exe);
    const auto out = dir.path() / "args.txt";
    const std::vector<std::string> args = {"--origin", "-1920,0", "two words", "quote\"d", "trailing\\", ""};
    std::vector<std::string> full = {"echo-args", platform::wide_to_wtf8(out.wstring())};
    full.insert(full.end(), args.begin(), args.end());

    auto child = spawn::start_detached(exe, full);
    ASSERT_TRUE(child.has_value()) << child.error();
    ASSERT_EQ(WaitForSingleObject(child->process.get(), 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(child->process.get(), &code);
    EXPECT_EQ(code, 0u);
    const auto lines = testing::lines_of(testing::read_file(out));
    ASSERT_EQ(lines.size(), 1 + args.size());
    EXPECT_EQ(lines[0], "stdin=char stdout=char stderr=char console=no");
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(lines[i + 1], "[" + args[i] + "]");
}

TEST(ChildProcesses, AChildInheritsNoOtherHandle) {
    // A pipe whose write end is inheritable: if the child took it along, the read below would
    // wait for the child to end instead of seeing the pipe broken at once.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &sa, 0));
    platform::UniqueHandle reader(read_end), writer(write_end);
    auto child = spawn::start_detached(probe_exe("fake_zembrio_win32"), {"sleep", "3000"});
    ASSERT_TRUE(child.has_value()) << child.error();
    writer.reset();
    char byte = 0;
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(reader.get(), &byte, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(WaitForSingleObject(child->process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(child->process.get(), 0);
}

TEST(ChildProcesses, TheReaperReturnsAtOnceAndTheChildRunsOn) {
    auto child = spawn::start_detached(probe_exe("fake_zembrio_win32"), {"sleep", "1500"});
    ASSERT_TRUE(child.has_value()) << child.error();
    platform::UniqueHandle watch(OpenProcess(SYNCHRONIZE, FALSE, child->pid));
    ASSERT_TRUE(watch);
    const auto before = std::chrono::steady_clock::now();
    spawn::reap_child(std::move(*child));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(WaitForSingleObject(watch.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(watch.get(), 10000), WAIT_OBJECT_0);
}

TEST(ChildProcesses, AMissingProgramFailsWithTheSystemText) {
    auto child = spawn::start_detached(L"C:\\no\\such\\zembrio.exe", {"--daemon"});
    ASSERT_FALSE(child.has_value());
    EXPECT_NE(child.error().find("(os error "), std::string::npos) << child.error();
}

}  // namespace
}  // namespace zembrio
