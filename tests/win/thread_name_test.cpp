#include "src/platform/thread_name_win32.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "src/platform/win32.hpp"
#include "src/thread_name.hpp"

namespace zembrio::platform {
namespace {

TEST(ThreadName, ReachesTheSystemWhereItCanBeSet) {
    using GetFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) GTEST_SKIP() << "this system has no thread descriptions";
    install_thread_namer();
    std::wstring seen;
    std::thread([&] {
        name_current_thread("zembrio-audio");
        PWSTR text = nullptr;
        if (SUCCEEDED(get(GetCurrentThread(), &text)) && text != nullptr) {
            seen = text;
            LocalFree(text);
        }
    }).join();
    EXPECT_EQ(seen, L"zembrio-audio");
}

}  // namespace
}  // namespace zembrio::platform
