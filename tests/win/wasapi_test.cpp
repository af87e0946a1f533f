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

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/sfx.hpp"
#include "core/util/format.hpp"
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

// Where `effect` (mono) was played in an interleaved stereo recording, from its value
// `from` on (two per frame): each of its samples in both channels, in order, with nothing else between them
// but silent frames. Silent frames may come anywhere because the device plays silence of its own whenever the
// audio thread is late to refill the buffer (a loaded machine); a late thread delays the effect, it never
// changes or drops its samples. Matching each frame to the next sample when they are equal, else skipping it
// when silent, finds such a placement whenever one exists: silent frames are all alike, so taking one for a
// zero sample of the effect leaves the same remainder to match.
struct Played {
    std::size_t end = 0;       // the value just past the effect's last frame
    std::size_t inserted = 0;  // silent frames the device put inside the effect
    std::string error;         // empty when the effect was found
};

Played find_played(std::span<const float> recording, std::size_t from, std::span<const float> effect,
                   const std::string& what) {
    Played out;
    std::size_t i = 0;
    std::size_t at = from;
    bool sounding = false;  // past the effect's leading zeros, which the silence before it matches
    for (; at + 1 < recording.size() && i < effect.size(); at += 2) {
        const float left = recording[at];
        const float right = recording[at + 1];
        if (left == effect[i] && right == effect[i]) {
            sounding = sounding || effect[i] != 0.0f;
            ++i;
        } else if (left != 0.0f || right != 0.0f) {
            out.error = format("{}: sample {} is {}, the recording has {} and {} at frame {}", what, i,
                               effect[i], left, right, at / 2);
            break;
        } else if (sounding) {
            ++out.inserted;
        }
    }
    if (out.error.empty() && i < effect.size())
        out.error = format("{}: the recording ends at its sample {}", what, i);
    out.end = at;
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
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const std::span<const float> played(samples);

    // The cluck at full volume, sample for sample, in both channels; then the squeak's first
    // quarter second (the queue holds no more); then only silence.
    const auto cluck = sfx::render_effect(SoundEffect::Cluck, 48000);
    const auto squeak = sfx::render_effect(SoundEffect::Squeak, 48000);
    const std::size_t quarter = 12000;
    ASSERT_GT(squeak.size(), quarter);
    const Played c = find_played(played, 0, cluck, "the cluck");
    ASSERT_TRUE(c.error.empty()) << c.error;
    const Played s = find_played(played, c.end, std::span(squeak).first(quarter), "the squeak");
    ASSERT_TRUE(s.error.empty()) << s.error;
    // How late the audio thread was, for whoever reads the test's record.
    RecordProperty("silent_frames_inside_the_effects", std::to_string(c.inserted + s.inserted));
    const auto after = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(s.end), played.end(),
                                    [](float v) { return v != 0.0f; });
    EXPECT_EQ(after, played.end()) << "sound at frame " << (after - played.begin()) / 2
                                   << " after the squeak's quarter second";
}

}  // namespace
}  // namespace zembrio
