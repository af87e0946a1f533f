// The audio thread's trace lines, read from the audio probe run in a child process (the
// trace switch is set once per process). Scenarios are scripted with the fake device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

#ifdef _WIN32
constexpr const char* kProbe = "audio_probe.exe";
#else
constexpr const char* kProbe = "audio_probe";
#endif

// The messages of the trace lines in `text`, without their prefix and time.
std::vector<std::string> messages(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("ZEMBRIO_TRACE ")) continue;
        std::size_t at = sizeof("ZEMBRIO_TRACE ") - 1;
        if (line.compare(at, 5, "WARN ") == 0) at += 5;
        const std::size_t space = line.find(' ', at);  // after the milliseconds
        out.push_back(line.substr(space + 1));
    }
    return out;
}

struct Lines {
    std::vector<std::string> info;
    std::vector<std::string> warn;
};

Lines run(const std::string& scenario) {
    const auto r = testing::run_child(testing::test_binary_dir() / kProbe, {scenario},
                                      {{"ZEMBRIO_TRACE", "1"}, {"ZEMBRIO_TRACE_FILE", std::nullopt}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return {messages(r.out), messages(r.err)};
}

using Texts = std::vector<std::string>;

TEST(AudioTrace, CooldownSkipsAreTracedByName) {
    // Five clucks and a splosh in one go: the cluck and the splosh play.
    const Lines l = run("cooldown");
    EXPECT_EQ(l.info, (Texts{"audio: the device is open, the voice is triangle",
                             "audio: the CLUCK is on cooldown", "audio: the CLUCK is on cooldown",
                             "audio: the CLUCK is on cooldown", "audio: the CLUCK is on cooldown"}));
    EXPECT_EQ(l.warn, Texts{});
}

TEST(AudioTrace, NoDeviceIsInformationOnlyAtTheFirstAttempt) {
    Lines l = run("no-device");
    EXPECT_EQ(l.info, Texts{"audio: no device, running silent (no card)"});
    EXPECT_EQ(l.warn, Texts{});

    l = run("die-then-none");
    EXPECT_EQ(l.info, Texts{"audio: the device is open, the voice is triangle"});
    EXPECT_EQ(l.warn, (Texts{"audio: device error (unplugged)", "audio: the device died, restarting it once",
                             "audio: no device (gone), running silent"}));
}

TEST(AudioTrace, OneRestartThenSilence) {
    const Lines l = run("die-twice");
    EXPECT_EQ(l.info, (Texts{"audio: the device is open, the voice is triangle",
                             "audio: the device is open, the voice is triangle"}));
    EXPECT_EQ(l.warn, (Texts{"audio: device error (unplugged)", "audio: the device died, restarting it once",
                             "audio: device error (unplugged again)",
                             "audio: the device died again, giving up (silent)"}));
}

}  // namespace
}  // namespace zembrio
