// The parade window's four loading threads carry their names where the system keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "src/assets/workers.hpp"
#include "src/balloons/balloon_loader.hpp"
#include "src/balloons/balloon_watch.hpp"
#include "src/platform/folder_watcher_win32.hpp"
#include "src/platform/handle.hpp"
#include "src/platform/thread_name_win32.hpp"
#include "src/platform/win32.hpp"
// After <windows.h>, which it needs.
#include <tlhelp32.h>
#include "tests/support/run_child.hpp"

namespace zembrio::platform {
namespace {

using namespace std::chrono_literals;
using GetFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

std::set<std::wstring> thread_names(GetFn get) {
    std::set<std::wstring> names;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Thread32First(snapshot.get(), &entry); ok; ok = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        UniqueHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        PWSTR text = nullptr;
        if (thread && SUCCEEDED(get(thread.get(), &text)) && text != nullptr) {
            names.insert(text);
            LocalFree(text);
        }
    }
    return names;
}

TEST(WorkerThreads, EachRunsUnderItsName) {
    const auto get = reinterpret_cast<GetFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) GTEST_SKIP() << "this system has no thread descriptions";
    install_thread_namer();
    zembrio::testing::TempDir dir;
    auto assets = assets_worker::start();
    auto backdrops = backdrop_worker::start([] { return std::optional<std::filesystem::path>(); });
    auto loader = balloon_loader::start([]() -> std::expected<std::filesystem::path, std::string> {
        return std::unexpected("none");
    });
    ASSERT_TRUE(loader);
    auto watch = BalloonWatchLink::start(dir / "balloons", &make_folder_watcher, {3, 2});
    ASSERT_TRUE(watch);

    const std::set<std::wstring> want{L"zembrio-assets", L"zembrio-backdrop", L"zembrio-balloon-load",
                                      L"zembrio-balloon-watch"};
    std::set<std::wstring> seen;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        seen = thread_names(get);
        if (std::includes(seen.begin(), seen.end(), want.begin(), want.end())) break;
        std::this_thread::sleep_for(20ms);
    }
    for (const auto& name : want) EXPECT_TRUE(seen.contains(name)) << std::string(name.begin(), name.end());
}

}  // namespace
}  // namespace zembrio::platform
