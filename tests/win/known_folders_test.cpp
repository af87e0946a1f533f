#include "src/platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/host/folders.hpp"

namespace zembrio {
namespace {

// The real lookup: RoamingAppData is the folder %APPDATA% names. Nothing is created.
TEST(KnownFolders, RoamingAppDataGivesTheConfigurationFolder) {
    const auto folders = platform::known_user_folders();
    ASSERT_TRUE(folders);
    EXPECT_TRUE(folders->roaming.is_absolute());
    EXPECT_TRUE(folders->local.is_absolute());
    EXPECT_NE(folders->roaming, folders->local);
    if (const wchar_t* appdata = _wgetenv(L"APPDATA")) {
        EXPECT_EQ(std::filesystem::path(appdata).lexically_normal(), folders->roaming.lexically_normal());
    }
    const auto config = host::project_config_dir();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, folders->roaming / "ZEmbrio" / "ZEmbrio" / "config");
}

// A process started with its own %APPDATA% keeps its configuration there (the tests run the
// program so); a relative value is no folder and is passed over.
TEST(KnownFolders, AnAbsoluteAppDataVariableWins) {
    const auto real = platform::known_user_folders();
    ASSERT_TRUE(real);
    const std::wstring saved = _wgetenv(L"APPDATA") ? _wgetenv(L"APPDATA") : L"";
    _wputenv_s(L"APPDATA", L"C:\\elsewhere\\Roaming");
    auto moved = platform::known_user_folders();
    _wputenv_s(L"APPDATA", L"relative\\Roaming");
    auto relative = platform::known_user_folders();
    _wputenv_s(L"APPDATA", saved.c_str());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->roaming, std::filesystem::path(L"C:\\elsewhere\\Roaming"));
    EXPECT_EQ(moved->local, real->local);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->roaming, real->roaming);
}

}  // namespace
}  // namespace zembrio
