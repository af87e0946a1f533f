// config.toml's read-modify-write writers hold the file's one lock from the read to the
// rename, so writers on two threads of one process never lose each other's change.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/util/format.hpp"
#include "src/config/config_files.hpp"
#include "src/store/files.hpp"
#include "tests/shell/store_test_support.hpp"

namespace zembrio {
namespace {

using namespace zembrio::testing;

TEST(ConfigLock, TwoThreadsEditingOneFileLoseNothing) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "# kept\nfps_cap = 1\n\n[grass]\ntile = \"t0\"\n");
    constexpr int rounds = 100;
    std::thread keys([&] {
        for (int i = 1; i <= rounds; ++i)
            ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", format("{}", i)));
    });
    std::thread tiles([&] {
        for (int i = 1; i <= rounds; ++i) {
            ASSERT_TRUE(config_edit::set_key_in_file(path, "grass", "tile", format("\"t{}\"", i)));
            AssignmentsConfig slots;
            slots.big_1 = format("b{}", i);
            ASSERT_TRUE(config_edit::write_assignments(path, slots));
        }
    });
    keys.join();
    tiles.join();
    const auto config = config_edit::load_file(path);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fps_cap, static_cast<std::uint32_t>(rounds));
    EXPECT_EQ(config->grass.tile, format("t{}", rounds));
    EXPECT_EQ(config->assignments.big_1, format("b{}", rounds));
    EXPECT_EQ(read_file(path).rfind("# kept\n", 0), 0u);
}

TEST(ConfigLock, AHolderOfTheLockMayWriteTheFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "fps_cap = 1\n");
    auto lock = store::lock_target(path);
    ASSERT_TRUE(config_edit::set_key_in_file(path, "", "fps_cap", "2"));
    EXPECT_EQ(read_file(path), "fps_cap = 2\n");
}

}  // namespace
}  // namespace zembrio
