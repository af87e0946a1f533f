// Helpers of the daemon's Windows tests: probes started in the background, environment
// changes, key injection and waiting.
#pragma once

#include "src/platform/win32.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/process.hpp"
#include "src/platform/wide.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::testing {

inline std::filesystem::path probe_exe(const std::string& name) {
    return test_binary_dir() / (name + ".exe");
}

// A text unique to this test process, for kernel-object and registry names.
inline std::string unique_suffix() {
    static int counter = 0;
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Sets environment variables of this process (inherited by its children) until destroyed.
class EnvScope {
  public:
    EnvScope() = default;
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;
    ~EnvScope() {
        for (const auto& [name, old] : saved_)
            SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr);
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        const std::wstring w = platform::utf8_to_wide(name);
        if (!saved_.count(w)) {
            wchar_t buf[4096];
            const DWORD n = GetEnvironmentVariableW(w.c_str(), buf, static_cast<DWORD>(std::size(buf)));
            saved_[w] = n == 0 ? std::nullopt : std::optional<std::wstring>(std::wstring(buf, n));
        }
        SetEnvironmentVariableW(w.c_str(), value ? platform::utf8_to_wide(*value).c_str() : nullptr);
    }

  private:
    std::map<std::wstring, std::optional<std::wstring>> saved_;
};

// A probe running in the background; ended (if still running) when destroyed.
class Background {
  public:
    Background(const std::filesystem::path& exe, const std::vector<std::string>& args) {
        auto child = spawn::start_detached(exe, args);
        if (child) child_ = std::move(*child);
    }
    ~Background() {
        if (running()) TerminateProcess(child_.process.get(), 99);
        if (child_.process) WaitForSingleObject(child_.process.get(), 5000);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return static_cast<bool>(child_.process); }
    bool running() const {
        return child_.process && WaitForSingleObject(child_.process.get(), 0) == WAIT_TIMEOUT;
    }
    // The exit code once it ended within the time, else none.
    std::optional<DWORD> wait(std::chrono::milliseconds limit) {
        if (!child_.process ||
            WaitForSingleObject(child_.process.get(), static_cast<DWORD>(limit.count())) != 0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(child_.process.get(), &code);
        return code;
    }
    DWORD pid() const { return child_.pid; }

  private:
    spawn::ChildProcess child_;
};

inline bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline void send_keys(const std::vector<WORD>& vks, bool up) {
    std::vector<INPUT> inputs;
    for (WORD vk : vks) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        if (up) in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Presses the keys in order with SendInput; release_keys lets them go in reverse order. Apart,
// they let a test act while the chord is held (its keys then reach the foreground window).
inline void press_keys(const std::vector<WORD>& vks) { send_keys(vks, false); }
inline void release_keys(const std::vector<WORD>& vks) { send_keys({vks.rbegin(), vks.rend()}, true); }

inline void send_chord(const std::vector<WORD>& vks) {
    press_keys(vks);
    release_keys(vks);
}

inline const std::vector<WORD> kParadeChord = {'Z', 'E', VK_LSHIFT, VK_SPACE};
inline const std::vector<WORD> kEditorChord = {VK_LCONTROL, VK_LSHIFT, 'D'};

// Lines without their line ends ("\r" dropped too).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

inline std::size_t lines_containing(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (const auto& l : lines_of(text))
        if (l.find(piece) != std::string::npos) ++n;
    return n;
}

inline bool has_line_containing(const std::string& text, const std::string& piece) {
    return lines_containing(text, piece) > 0;
}

// A daemon that fails at start-up holds its stop event only for a moment: `start` catches it
// and reports the recorded reason, or times out.
inline bool start_reported_failure(const ChildResult& start, const std::string& reason) {
    return start.exit_code == 1 &&
           (start.err == "zembrio: the daemon exited: " + reason + "\n" ||
            start.err ==
                "zembrio: the daemon did not come up\n"
                "zembrio: it may have failed to start (set ZEMBRIO_TRACE_FILE to see why)\n");
}

}  // namespace zembrio::testing
