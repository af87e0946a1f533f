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

}  // namespace
}  // namespace zembrio
