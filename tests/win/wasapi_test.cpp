// The WASAPI output layer under wine, through the audio probe in a child process whose ALSA
// user configuration is a private folder: without a sound device the audio thread goes
// silent; with ALSA's null device, recorded by its file plugin, the stream opens, plays the
// effects' samples into every channel and shuts down cleanly.
//
// The sound drivers read the Unix environment, and a wine process started from another one
// inherits its parent's Unix environment whatever the Windows environment block says. A Unix
// program started from wine does get the block (HOME excepted: wine keeps the parent's). So the
// probe is started by the wine loader from sh(1), a Unix program, and the private folder is
// named by XDG_CONFIG_HOME: ALSA reads $XDG_CONFIG_HOME/alsa/asoundrc after ~/.asoundrc. A Unix
// child cannot be waited for from wine, so the shell records the probe's output and exit code
// in the folder and the test waits for the exit code to appear.
#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/sfx.hpp"
#include "src/platform/wide.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

using testing::ChildResult;
using testing::EnvChange;
using testing::TempDir;

template <typename Fn>
Fn wine_export(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// The Unix path behind a Windows path.
std::optional<std::string> unix_path(const std::filesystem::path& p) {
    auto fn = wine_export<char*(CDECL*)(LPCWSTR)>("wine_get_unix_file_name");
    if (fn == nullptr) return std::nullopt;
    char* s = fn(p.wstring().c_str());
    if (s == nullptr) return std::nullopt;
    std::string out(s);
    HeapFree(GetProcessHeap(), 0, s);
    return out;
}

// The Windows path of a Unix one.
std::optional<std::filesystem::path> dos_path(const std::string& unix) {
    auto fn = wine_export<WCHAR*(CDECL*)(const char*)>("wine_get_dos_file_name");
    if (fn == nullptr) return std::nullopt;
    WCHAR* s = fn(unix.c_str());
    if (s == nullptr) return std::nullopt;
    std::filesystem::path out(s);
    HeapFree(GetProcessHeap(), 0, s);
    return out;
}

class WasapiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t loader[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"WINELOADER", loader, MAX_PATH);
        auto folder = unix_path(dir_.path());
        auto probe = unix_path(testing::test_binary_dir() / "audio_probe.exe");
        auto sh = dos_path("/bin/sh");
        if (!folder || !probe || !sh || n == 0 || n >= MAX_PATH) GTEST_SKIP() << "not running under wine";
        config_home_ = *folder;
        probe_ = *probe;
        sh_ = *sh;
        loader_ = platform::wide_to_wtf8(loader);
    }
    void write_asoundrc(const std::string& text) {
        std::filesystem::create_directories(dir_.path() / "alsa");
        std::ofstream(dir_.path() / "alsa" / "asoundrc", std::ios::binary) << text << "\n";
    }
    ChildResult run_probe(double seconds) {
        const std::vector<EnvChange> env = {
            {"XDG_CONFIG_HOME", config_home_},
            {"ZEMBRIO_TRACE", "1"},
            {"ZEMBRIO_TRACE_FILE", std::nullopt},
            // No PulseAudio server either: only the ALSA configuration decides.
            {"PULSE_SERVER", "unix:" + config_home_ + "/no-such-socket"},
        };
        const std::string script =
            R"(cd "$1" && "$2" "$3" wasapi "$4" >probe.out 2>probe.err; echo $? >rc.tmp && mv rc.tmp rc)";
        testing::run_child(sh_, {"-c", script, "sh", config_home_, loader_, probe_, std::to_string(seconds)},
                           env);
        ChildResult r;
        const auto rc = dir_.path() / "rc";
        // A deadline against a probe that never ends, not a speed goal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(rc)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the probe did not finish";
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.exit_code = std::stoi(testing::read_file(rc));
        r.out = testing::read_file(dir_.path() / "probe.out");
        r.err = testing::read_file(dir_.path() / "probe.err");
        return r;
    }

    TempDir dir_;
    std::string config_home_;
    std::string probe_;
    std::filesystem::path sh_;
    std::string loader_;  // the Unix path of the wine loader that runs this test
};

TEST_F(WasapiTest, WithoutASoundDeviceTheThreadRunsSilent) {
    const ChildResult r = run_probe(0.3);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (r.out.find("audio: the device is open") != std::string::npos) {
        GTEST_SKIP() << "this machine has a sound device";
    }
    EXPECT_NE(r.out.find(" audio: no device, running silent (no output device "
                         "(IMMDeviceEnumerator::GetDefaultAudioEndpoint gave 0x80070490))\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("device_open=0\nshutdown=ok\n"), std::string::npos) << r.out;
}

TEST_F(WasapiTest, TheNullDevicePlaysTheEffectsInEveryChannel) {
    const std::string recording = config_home_ + "/out.raw";
    write_asoundrc("pcm.!default { type file slave.pcm \"null\" file \"" + recording + "\" format \"raw\" }");
    const ChildResult r = run_probe(1.0);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(" audio: the device is open, the voice is triangle\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("device_open=1\nshutdown=ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("ZEMBRIO_TRACE WARN"), std::string::npos) << r.err;

    // wine's ALSA mix format: 32-bit float, two channels, 48 kHz.
    const std::string bytes = testing::read_file(dir_.path() / "out.raw");
    ASSERT_GT(bytes.size(), 0u);
    std::vector<float> frames(bytes.size() / sizeof(float));
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    std::size_t first = 0;
    while (first < frames.size() && frames[first] == 0.0f) ++first;
    first -= first % 2;
    ASSERT_LT(first, frames.size()) << "the recording is silent";

    // The cluck at full volume, sample for sample, in both channels; then the squeak's first
    // quarter second after it (the squeak's first sample is 0, so compare from the first frame
    // after the cluck that is not silent, less one).
    const auto cluck = sfx::render_effect(SoundEffect::Cluck, 48000);
    ASSERT_LE(first + 2 * cluck.size(), frames.size());
    for (std::size_t i = 0; i < cluck.size(); ++i) {
        ASSERT_EQ(frames[first + 2 * i], cluck[i]) << "left, cluck sample " << i;
        ASSERT_EQ(frames[first + 2 * i + 1], cluck[i]) << "right, cluck sample " << i;
    }
    std::size_t next = first + 2 * cluck.size();
    while (next < frames.size() && frames[next] == 0.0f) next += 2;
    ASSERT_LT(next, frames.size()) << "no squeak after the cluck";
    next -= 2;
    const auto squeak = sfx::render_effect(SoundEffect::Squeak, 48000);
    const std::size_t quarter = 12000;
    ASSERT_LE(next + 2 * quarter + 2, frames.size());
    for (std::size_t i = 0; i < quarter; ++i) {
        ASSERT_EQ(frames[next + 2 * i], squeak[i]) << "left, squeak sample " << i;
        ASSERT_EQ(frames[next + 2 * i + 1], squeak[i]) << "right, squeak sample " << i;
    }
    // Cut after a quarter second: silence follows.
    EXPECT_EQ(frames[next + 2 * quarter], 0.0f);
    EXPECT_EQ(frames[next + 2 * quarter + 1], 0.0f);
}

}  // namespace
}  // namespace zembrio
