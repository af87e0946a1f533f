// Parades of the real zembrio.exe counting themselves in stats.json: a file that does not
// parse is kept whole beside the fresh one, a file held open without sharing by another
// process is left byte for byte and that parade not counted, and two parades started
// together both count. The parade windows are top-level windows that take the foreground,
// so these run alone (Desktop*).
#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stats.hpp"
#include "src/platform/handle.hpp"
#include "tests/win/daemon_test_support.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Edited by hand: 41 parades, a three-day streak, two achievements and a comma too many
// (python's json.loads refuses it at the closing bracket).
const std::string kHandEdited =
    "{\n"
    "  \"first_run\": \"2025-11-02\",\n"
    "  \"parades\": 41,\n"
    "  \"streak\": 3,\n"
    "  \"last_day\": \"2026-03-08\",\n"
    "  \"achievements\": [\n"
    "    \"FIRST-PARADE\",\n"
    "    \"TEN-PARADES\",\n"
    "  ]\n"
    "}\n";

// The same without the comma.
const std::string kFortyOne =
    "{\n"
    "  \"first_run\": \"2025-11-02\",\n"
    "  \"parades\": 41,\n"
    "  \"streak\": 3,\n"
    "  \"last_day\": \"2026-03-08\",\n"
    "  \"achievements\": [\n"
    "    \"FIRST-PARADE\",\n"
    "    \"TEN-PARADES\"\n"
    "  ]\n"
    "}\n";

void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

HWND parade_window_of(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (owner != s->pid || std::wstring(cls) != L"ZEmbrioPopup") return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class DesktopParadeStats : public ::testing::Test {
  protected:
    void SetUp() override {
        env.set("APPDATA", arg(profile.root()));
        env.set("ZEMBRIO_TRACE", std::nullopt);
    }

    fs::path stats_file() const { return profile.config() / "stats.json"; }

    // A parade on a part of the display, tracing into `trace`.
    std::unique_ptr<Background> start_parade(const fs::path& trace) {
        env.set("ZEMBRIO_TRACE_FILE", arg(trace));
        return std::make_unique<Background>(
            zembrio_exe(),
            std::vector<std::string>{"popup", "--origin", "0,0", "--size", "640,480", "--scale", "1"});
    }

    // The parade's line about its count, once it has one.
    static std::optional<std::string> count_line(const fs::path& trace) {
        for (const std::string& line : lines_of(fs::exists(trace) ? read_file(trace) : std::string()))
            if (line.find("popup.stats counted ") != std::string::npos ||
                line.find("popup.stats not counted: ") != std::string::npos)
                return line;
        return std::nullopt;
    }

    static std::string wait_for_count(Background& parade, const fs::path& trace) {
        std::optional<std::string> line;
        EXPECT_TRUE(
            wait_until(60s, [&] { return (line = count_line(trace)).has_value() || !parade.running(); }));
        EXPECT_TRUE(line.has_value()) << (fs::exists(trace) ? read_file(trace) : "no trace");
        return line.value_or("");
    }

    // Closes the parade as the daemon does and waits for it to end with 0.
    static void close_parade(Background& parade) {
        HWND window = nullptr;
        ASSERT_TRUE(wait_until(60s, [&] { return (window = parade_window_of(parade.pid())) != nullptr; }));
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(parade.wait(60s), std::optional<DWORD>(0));
    }

    Profile profile;
    EnvScope env;
    TempDir dir;
};

TEST_F(DesktopParadeStats, ABrokenFileIsKeptWholeBesideTheFreshOne) {
    write_bytes(stats_file(), kHandEdited);
    const fs::path trace = dir / "trace.txt";
    auto parade = start_parade(trace);
    ASSERT_TRUE(parade->started());
    const std::string line = wait_for_count(*parade, trace);
    EXPECT_TRUE(line.ends_with("popup.stats counted 1 parades")) << line;
    close_parade(*parade);

    EXPECT_EQ(read_file(profile.config() / "stats.json.broken"), kHandEdited);
    const auto fresh = Stats::deserialize(read_file(stats_file()));
    ASSERT_TRUE(fresh) << read_file(stats_file());
    EXPECT_EQ(fresh->parades, 1u);
    EXPECT_EQ(fresh->streak, 1u);
    EXPECT_EQ(fresh->first_run, fresh->last_day);
    EXPECT_EQ(fresh->achievements, std::vector<std::string>{"FIRST-PARADE"});
    // The trace says where the old file went.
    const std::string traced = read_file(trace);
    EXPECT_TRUE(has_line_containing(traced, "stats.json is broken, starting over: ")) << traced;
    EXPECT_TRUE(has_line_containing(traced, "(the broken file is kept as ")) << traced;
    EXPECT_TRUE(has_line_containing(traced, "stats.json.broken)")) << traced;
}

TEST_F(DesktopParadeStats, AFileHeldWithoutSharingIsLeftAsItIs) {
    write_bytes(stats_file(), kFortyOne);
    const fs::path trace = dir / "trace.txt";
    {
        const platform::UniqueHandle held(CreateFileW(stats_file().c_str(), GENERIC_READ, 0, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        auto parade = start_parade(trace);
        ASSERT_TRUE(parade->started());
        const std::string line = wait_for_count(*parade, trace);
        EXPECT_NE(line.find("popup.stats not counted: could not read the stats file "), std::string::npos)
            << line;
        close_parade(*parade);
    }
    EXPECT_EQ(read_file(stats_file()), kFortyOne);
    // Nothing was put beside it: no broken copy, no temporary file.
    for (const std::string& name : names_in(profile.config()))
        EXPECT_TRUE(name == "stats.json" || !name.starts_with("stats.json")) << name;
}

TEST_F(DesktopParadeStats, TwoParadesStartedTogetherBothCount) {
    write_bytes(stats_file(), kFortyOne);
    const fs::path traces[] = {dir / "first.txt", dir / "second.txt"};
    auto first = start_parade(traces[0]);
    auto second = start_parade(traces[1]);
    ASSERT_TRUE(first->started() && second->started());
    std::vector<std::string> lines = {wait_for_count(*first, traces[0]), wait_for_count(*second, traces[1])};
    close_parade(*first);
    close_parade(*second);
    // One counted the 42nd parade, the other the 43rd, in either order.
    for (std::string& line : lines) line = line.substr(std::min(line.find("popup.stats"), line.size()));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"popup.stats counted 42 parades", "popup.stats counted 43 parades"}));
    const auto counted = Stats::deserialize(read_file(stats_file()));
    ASSERT_TRUE(counted) << read_file(stats_file());
    EXPECT_EQ(counted->parades, 43u);
}

}  // namespace
}  // namespace zembrio::testing
