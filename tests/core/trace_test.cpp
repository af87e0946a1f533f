#include "core/trace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

using testing::ChildResult;
using testing::EnvChange;
using testing::run_child;

#ifdef _WIN32
constexpr const char* kProbe = "trace_probe.exe";
// A lone surrogate, as the generalized UTF-8 the test helper hands to the system.
constexpr const char* kNotUnicode = "\xED\xA0\x80";
#else
constexpr const char* kProbe = "trace_probe";
constexpr const char* kNotUnicode = "\xFF";
#endif

ChildResult probe(const std::vector<std::string>& ops, std::vector<EnvChange> env) {
    // Start from a clean slate whatever the test runner's environment holds.
    env.insert(env.begin(), {{"ZEMBRIO_TRACE", std::nullopt}, {"ZEMBRIO_TRACE_FILE", std::nullopt}});
    return run_child(testing::test_binary_dir() / kProbe, ops, env);
}

TEST(TraceRules, SwitchIsOnForAnyValueButEmptyOrZero) {
    struct Case {
        std::optional<trace::EnvValue> value;
        bool on;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {trace::EnvValue{"", true}, false},
        {trace::EnvValue{"0", true}, false},
        {trace::EnvValue{"1", true}, true},
        {trace::EnvValue{"00", true}, true},
        {trace::EnvValue{"false", true}, true},
        {trace::EnvValue{" 0", true}, true},
        {trace::EnvValue{"1", false}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trace::switch_from_env(c.value), c.on) << (c.value ? c.value->text : "<unset>");
    }
}

TEST(TraceRules, LineFormats) {
    EXPECT_EQ(trace::info_line(1532.071, "popup.first-frame"), "ZEMBRIO_TRACE 1532.071 popup.first-frame");
    EXPECT_EQ(trace::warn_line(0.0, "config.reload failed"), "ZEMBRIO_TRACE WARN 0.000 config.reload failed");
    using namespace std::chrono;
    EXPECT_DOUBLE_EQ(trace::line_time_ms(seconds(2) + nanoseconds(500'000)), 2000.5);
    EXPECT_EQ(trace::line_time_ms(-milliseconds(3)), 0.0);
}

TEST(TraceProcess, InfoLinesFollowTheSwitchWarningsAlwaysShow) {
    struct Case {
        std::optional<std::string> value;
        bool shown;
    };
    const Case cases[] = {{std::nullopt, false}, {"", false},     {"0", false}, {kNotUnicode, false},
                          {"00", true},          {"false", true}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "ZEMBRIO_TRACE=" + *c.value : "ZEMBRIO_TRACE unset");
        const auto r =
            probe({"info:popup.window-created", "warn:popup.gpu-lost"}, {{"ZEMBRIO_TRACE", c.value}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (c.shown) {
            EXPECT_TRUE(r.out.starts_with("ZEMBRIO_TRACE ")) << r.out;
            EXPECT_TRUE(r.out.ends_with(" popup.window-created\n")) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(r.err.starts_with("ZEMBRIO_TRACE WARN ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(" popup.gpu-lost\n")) << r.err;
    }
}

TEST(TraceProcess, FileReceivesEveryLineWhateverTheSwitch) {
    testing::TempDir dir;
    const auto file = (dir.path() / "trace.log").string();
    const auto r = probe({"info:a.one", "guarded:a.skipped", "warn:a.two"}, {{"ZEMBRIO_TRACE_FILE", file}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string log = testing::read_file(file);
    EXPECT_EQ(log.find('\r'), std::string::npos);
    const auto nl = log.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string first = log.substr(0, nl);
    const std::string second = log.substr(nl + 1);
    EXPECT_TRUE(first.starts_with("ZEMBRIO_TRACE ") && first.ends_with(" a.one")) << log;
    EXPECT_TRUE(second.starts_with("ZEMBRIO_TRACE WARN ") && second.ends_with(" a.two\n")) << log;
    EXPECT_EQ(log.find("a.skipped"), std::string::npos);
    // Times count from the first line of the process, which is made at once.
    const double t0 = std::strtod(first.c_str() + std::string("ZEMBRIO_TRACE ").size(), nullptr);
    EXPECT_GE(t0, 0.0);
    EXPECT_LT(t0, 1.0);

    // A second process appends; nothing is truncated.
    ASSERT_EQ(probe({"warn:b.three"}, {{"ZEMBRIO_TRACE_FILE", file}}).exit_code, 0);
    const std::string both = testing::read_file(file);
    EXPECT_TRUE(both.starts_with(log)) << both;
    EXPECT_TRUE(both.ends_with(" b.three\n")) << both;
}

TEST(TraceProcess, UnusableFilePathsAreSkippedSilently) {
    testing::TempDir dir;
    for (const std::string& path : {std::string(), dir.path().string()}) {
        SCOPED_TRACE("ZEMBRIO_TRACE_FILE=" + path);
        const auto r =
            probe({"info:x.info", "warn:x.warn"}, {{"ZEMBRIO_TRACE_FILE", path}, {"ZEMBRIO_TRACE", "1"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.out.ends_with(" x.info\n")) << r.out;
        EXPECT_TRUE(r.err.ends_with(" x.warn\n")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "nothing but the warning: " << r.err;
    }
}

TEST(TraceProcess, EnvironmentIsReadOnce) {
    testing::TempDir dir;
    const auto file = (dir.path() / "late.log").string();
    const auto r = probe(
        {"info:first", "setenv:ZEMBRIO_TRACE=1", "setenv:ZEMBRIO_TRACE_FILE=" + file, "info:second"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zembrio
