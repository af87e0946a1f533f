#include "src/host/editor_config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/personality.hpp"
#include "src/config/config_files.hpp"
#include "src/host/config_load.hpp"
#include "src/platform/file_lock.hpp"
#include "src/store/files.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"

#ifdef _WIN32
#include <windows.h>

#include "src/platform/handle.hpp"
#endif

namespace zembrio {
namespace {

using namespace zembrio::testing;
using std::chrono::system_clock;

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(EditorConfig, RandomiseTwiceThenReset) {
    FakeProfile profile;
    write_file(profile.file(), "fps_cap = 30\n");
    const auto epoch = [] { return system_clock::time_point{}; };  // seed 0
    EXPECT_EQ(host::personality_action("randomise", epoch).error, std::nullopt);
    EXPECT_EQ(host::personality_action("randomise",
                                       [] { return system_clock::time_point{std::chrono::seconds(5)}; })
                  .error,
              std::nullopt);
    std::string text = read_file(profile.file());
    EXPECT_EQ(count(text, "[[personality]]"), 11u);
    EXPECT_EQ(count(text, "color"), 0u);
    const auto config = host::read_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->personality, randomise_personalities(5'000'000'000ull));

    EXPECT_EQ(host::personality_action("randomise", epoch).error, std::nullopt);
    text = read_file(profile.file());
    EXPECT_NE(text.find("[[personality]]\nslot = \"big_1\"\nbob = 1.1699999570846558\ngait_speed = "
                        "0.8700000047683716\nphase_offset = 6\nhop = 0.1899999976158142\n[[personality]]\n"),
              std::string::npos)
        << text;

    EXPECT_EQ(host::personality_action("reset").error, std::nullopt);
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n");
    EXPECT_EQ(host::personality_action("reset").error, std::nullopt);
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n\n");

    EXPECT_EQ(host::personality_action("Reset").error, std::optional<std::string>("unknown action Reset"));
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n\n");
}

TEST(EditorConfig, SeedFallsBackToTheProcessIdBefore1970) {
    EXPECT_EQ(host::randomise_seed(system_clock::time_point{} - std::chrono::seconds(1), 4242), 4242u);
    EXPECT_EQ(host::randomise_seed(system_clock::time_point{std::chrono::microseconds(3)}, 1), 3000u);
}

TEST(EditorConfig, ErrorsComeBackAsTexts) {
    FakeProfile profile;
    write_file(profile.file(), "personality = []\n");
    // The file and the cause first: the status line cuts what does not fit.
    EXPECT_EQ(host::personality_action("reset").error, "config.toml: the [personality] edit would not parse");
    EXPECT_EQ(read_file(profile.file()), "personality = []\n");

    const auto previous = host::set_folder_lookup({});
    EXPECT_EQ(host::set_config_key("", "fps_cap", "60").error, "could not determine platform config dir");
    EXPECT_EQ(host::personality_action("reset").error, "could not determine platform config dir");
    host::set_folder_lookup(previous);
}

// A slot edit sets or removes its one key in the file as it is: the table's comments,
// unknown keys and blank line stay.
TEST(EditorConfig, AssignEdits) {
    FakeProfile profile;
    write_file(profile.file(),
               "fps_cap = 30\n[assignments]\n# mine\nbig_1 = \"a\"  # not drawn yet\nnote = 1\n"
               "\n[sky]\nenabled = true\n");
    EXPECT_EQ(host::apply_assign_edit(host::AssignKeyEdit{"\"moss\"", "grass", "tile"}), std::nullopt);
    EXPECT_EQ(host::apply_assign_edit(host::AssignSlotEdit{Slot{SlotKind::Small, 1}, "duck"}), std::nullopt);
    EXPECT_EQ(host::apply_assign_edit(host::AssignSlotEdit{Slot{SlotKind::Big, 2}, std::nullopt}),
              std::nullopt);
    EXPECT_EQ(read_file(profile.file()),
              "fps_cap = 30\n[assignments]\n# mine\nbig_1 = \"a\"  # not drawn yet\nnote = 1\n"
              "small_1 = \"duck\"\n\n[sky]\nenabled = true\n\n[grass]\ntile = \"moss\"\n");
    EXPECT_EQ(host::apply_assign_edit(host::AssignSlotEdit{Slot{SlotKind::Big, 1}, std::nullopt}),
              std::nullopt);
    EXPECT_EQ(read_file(profile.file()),
              "fps_cap = 30\n[assignments]\n# mine\nnote = 1\nsmall_1 = \"duck\"\n\n"
              "[sky]\nenabled = true\n\n[grass]\ntile = \"moss\"\n");
    EXPECT_EQ(host::set_config_key("", "fps_cap", "61").error, std::nullopt);
    EXPECT_EQ(host::read_config()->fps_cap, 61u);

    // A form the editor cannot edit in place: refused with its reason, the file as it was.
    const std::string quoted = "# mine\n['assignments']\nsmall_7 = \"notyet\"\n";
    write_file(profile.file(), quoted);
    EXPECT_EQ(host::apply_assign_edit(host::AssignSlotEdit{Slot{SlotKind::Big, 1}, "duck"}),
              "config.toml: the [assignments] table's name is written as 'assignments', a form the editor "
              "cannot edit");
    EXPECT_EQ(read_file(profile.file()), quoted);
}

// The editor writes from its window thread: while the file's lock is held, by another
// process or by another thread of the editor (its track worker waiting for one), each of
// its writes gives up after the short wait with the reason and leaves the file as it was;
// once the lock is free they land.
TEST(EditorConfig, AWriteWaitsOnlyBrieflyForTheLock) {
    using namespace std::chrono_literals;
    FakeProfile profile;
    const std::string before = "fps_cap = 30\n";
    write_file(profile.file(), before);
    const auto path = profile.file();
    const host::AssignSlotEdit slot{Slot{SlotKind::Big, 1}, "duck"};
    struct Write {
        const char* name;
        std::function<std::optional<std::string>()> run;
    };
    const std::vector<Write> writes = {
        {"set key", [] { return host::set_config_key("", "fps_cap", "60").error; }},
        {"assignments", [&] { return host::apply_assign_edit(slot); }},
        {"personality", [] { return host::personality_action("reset").error; }},
    };
    const std::string where = "io error at " + store::path_text(path) + ": ";
    for (const bool same_process : {false, true}) {
        // What held the lock, named first.
        const std::string refusal =
            same_process
                ? "config.toml busy here: " + where +
                      "another edit in this zembrio process kept the file locked for more than 0.25 s"
                : "config.toml locked (zembrio): " + where +
                      "another zembrio process kept the file locked for more than 0.25 s";
        SCOPED_TRACE(same_process ? "held by another thread of this process" : "held by another process");
        // Futures, not atomic waits (see the config lock's tests); the holder lets go only
        // when told, or after 30 s, so a write that waited for it would fail the test.
        std::promise<bool> taken;
        std::promise<void> done;
        std::thread holder([&, released = done.get_future()] {
            const auto hold = [&](const auto& lock) {
                taken.set_value(lock.has_value());
                released.wait_for(30s);
            };
            if (same_process)
                hold(config_edit::lock_file(path, 0ms));  // both locks, as the track worker's write
            else
                hold(platform::FileLock::acquire(path, 0ms));  // only the one other processes see
        });
        auto was_taken = taken.get_future();
        ASSERT_TRUE(was_taken.wait_for(30s) == std::future_status::ready && was_taken.get());
        for (const Write& w : writes) EXPECT_EQ(w.run(), refusal) << w.name;
        done.set_value();
        holder.join();
        EXPECT_EQ(read_file(path), before);
    }
    for (const Write& w : writes) EXPECT_EQ(w.run(), std::nullopt) << w.name;
    const auto config = host::read_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fps_cap, 60u);
    EXPECT_EQ(config->assignments.big_1, "duck");
}

// A write of another file holding its lock (a track saved by the editor's worker, a
// thousand of them) never makes a window's write of config.toml wait.
TEST(EditorConfig, LocksOfOtherFilesDoNotHoldAWrite) {
    using namespace std::chrono_literals;
    FakeProfile profile;
    write_file(profile.file(), "fps_cap = 30\n");
    std::promise<void> taken;
    std::promise<void> done;
    std::thread holder([&, released = done.get_future()] {
        std::vector<std::unique_lock<std::recursive_mutex>> locks;
        for (int i = 0; i < 1000; ++i)
            locks.push_back(
                store::lock_target(profile.file().parent_path() / ("other-" + std::to_string(i))));
        taken.set_value();
        released.wait_for(30s);
    });
    taken.get_future().wait();
    EXPECT_EQ(host::set_config_key("", "fps_cap", "60").error, std::nullopt);
    done.set_value();
    holder.join();
    EXPECT_EQ(host::read_config()->fps_cap, 60u);
}

// A change written when its backup cannot be made (a folder has the backup's name) comes
// back written, saying so; one with its backup does not.
TEST(EditorConfig, AWriteWithoutItsBackupSaysSo) {
    FakeProfile profile;
    write_file(profile.file(), "fps_cap = 30\n");
    EXPECT_FALSE(host::set_config_key("", "fps_cap", "40").backup_missed);
    fs::remove(profile.file().string() + ".bak");
    fs::create_directories(profile.file().string() + ".bak/inside");
    const editor::ConfigWrite written = host::set_config_key("", "fps_cap", "50");
    EXPECT_EQ(written.error, std::nullopt);
    EXPECT_TRUE(written.backup_missed);
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 50\n");
    EXPECT_TRUE(host::personality_action("reset").backup_missed);
}

#ifdef _WIN32
// Another program holding config.toml open without delete sharing: the write gives up within
// the window's wait, naming the file and the cause first, and leaves both files as they were.
// One holding the backup: the change is written and says that its backup was not.
TEST(EditorConfig, AHeldFileFailsWithinTheWaitAndSaysWhich) {
    using namespace std::chrono_literals;
    FakeProfile profile;
    const std::string before = "fps_cap = 30\n";
    const std::string older = "# an older backup\n";
    const fs::path backup = profile.file().string() + ".bak";
    write_file(profile.file(), before);
    write_file(backup, older);
    const auto hold = [](const fs::path& file) {
        return platform::UniqueHandle(CreateFileW(file.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    {
        const auto held = hold(profile.file());
        ASSERT_TRUE(held);
        const auto start = std::chrono::steady_clock::now();
        const editor::ConfigWrite written = host::set_config_key("", "fps_cap", "60");
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(written.error);
        EXPECT_TRUE(written.error->starts_with("config.toml held by an app: io error at " +
                                               store::path_text(profile.file()) + ": "))
            << *written.error;
        EXPECT_LT(took, 750ms);  // 250 ms, with a wide margin: the rename's own retry is 1 s
        EXPECT_EQ(read_file(profile.file()), before);
        EXPECT_EQ(read_file(backup), older);
    }
    {
        const auto held = hold(backup);
        ASSERT_TRUE(held);
        const editor::ConfigWrite written = host::set_config_key("", "fps_cap", "60");
        EXPECT_EQ(written.error, std::nullopt);
        EXPECT_TRUE(written.backup_missed);
        EXPECT_EQ(read_file(profile.file()), "fps_cap = 60\n");
    }
    EXPECT_EQ(read_file(backup), older);
}
#endif

}  // namespace
}  // namespace zembrio
