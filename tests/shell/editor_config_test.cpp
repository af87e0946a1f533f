#include "src/host/editor_config.hpp"

#include <gtest/gtest.h>

#include "core/personality.hpp"
#include "src/config/config_files.hpp"
#include "src/host/config_load.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"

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
    EXPECT_EQ(host::personality_action("randomise", epoch), std::nullopt);
    EXPECT_EQ(host::personality_action("randomise",
                                       [] { return system_clock::time_point{std::chrono::seconds(5)}; }),
              std::nullopt);
    std::string text = read_file(profile.file());
    EXPECT_EQ(count(text, "[[personality]]"), 11u);
    EXPECT_EQ(count(text, "color"), 0u);
    const auto config = host::read_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->personality, randomise_personalities(5'000'000'000ull));

    EXPECT_EQ(host::personality_action("randomise", epoch), std::nullopt);
    text = read_file(profile.file());
    EXPECT_NE(text.find("[[personality]]\nslot = \"big_1\"\nbob = 1.1699999570846558\ngait_speed = "
                        "0.8700000047683716\nphase_offset = 6\nhop = 0.1899999976158142\n[[personality]]\n"),
              std::string::npos)
        << text;

    EXPECT_EQ(host::personality_action("reset"), std::nullopt);
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n");
    EXPECT_EQ(host::personality_action("reset"), std::nullopt);
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n\n");

    EXPECT_EQ(host::personality_action("Reset"), std::optional<std::string>("unknown action Reset"));
    EXPECT_EQ(read_file(profile.file()), "fps_cap = 30\n\n\n");
}

TEST(EditorConfig, SeedFallsBackToTheProcessIdBefore1970) {
    EXPECT_EQ(host::randomise_seed(system_clock::time_point{} - std::chrono::seconds(1), 4242), 4242u);
    EXPECT_EQ(host::randomise_seed(system_clock::time_point{std::chrono::microseconds(3)}, 1), 3000u);
}

TEST(EditorConfig, ErrorsComeBackAsTexts) {
    FakeProfile profile;
    write_file(profile.file(), "personality = []\n");
    EXPECT_EQ(host::personality_action("reset"), "could not write the [personality] table into " +
                                                     store::path_text(profile.file()) +
                                                     ": the file would not parse");
    EXPECT_EQ(read_file(profile.file()), "personality = []\n");

    const auto previous = host::set_folder_lookup({});
    EXPECT_EQ(host::set_config_key("", "fps_cap", "60"), "could not determine platform config dir");
    EXPECT_EQ(host::personality_action("reset"), "could not determine platform config dir");
    host::set_folder_lookup(previous);
}

TEST(EditorConfig, AssignEdits) {
    FakeProfile profile;
    write_file(profile.file(), "fps_cap = 30\n[assignments]\nbig_1 = \"a\"\n[sky]\nenabled = true\n");
    EXPECT_EQ(host::apply_assign_edit(host::AssignKeyEdit{"\"moss\"", "grass", "tile"}), std::nullopt);
    AssignmentsConfig slots;
    slots.small_1 = "duck";
    EXPECT_EQ(host::apply_assign_edit(slots), std::nullopt);
    EXPECT_EQ(read_file(profile.file()),
              "fps_cap = 30\n[assignments]\nsmall_1 = \"duck\"\n[sky]\nenabled = true\n\n[grass]\ntile = "
              "\"moss\"\n");
    EXPECT_EQ(host::set_config_key("", "fps_cap", "61"), std::nullopt);
    EXPECT_EQ(host::read_config()->fps_cap, 61u);
}

}  // namespace
}  // namespace zembrio
