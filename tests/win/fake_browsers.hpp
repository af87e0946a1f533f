// Fake browsers for the minimizer and daemon tests: the fake browser probe copied under
// browser (and other) names, each with a visible, a tool, a hidden and a minimized window.
#pragma once

#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win/daemon_test_support.hpp"

namespace zembrio::testing {

struct FakeBrowser {
    std::string exe_name;
    std::unique_ptr<Background> process;
    std::map<std::string, HWND> windows;  // "visible", "tool", "hidden", "minimized", ["own"]
};

// The windows a fake has listed so far by label; empty while its list cannot be read.
inline std::map<std::string, HWND> read_window_list(const std::filesystem::path& list) {
    std::map<std::string, HWND> windows;
    std::istringstream in(read_file(list));
    std::string label;
    unsigned long long handle = 0;
    while (in >> label >> handle)
        if (handle != 0) windows[label] = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
    return windows;
}

inline bool lists_all(const std::map<std::string, HWND>& windows, const std::vector<std::string>& labels) {
    for (const auto& l : labels)
        if (!windows.count(l)) return false;
    return true;
}

class FakeBrowsers {
  public:
    // Starts one fake per name, each from a folder of its own (names may differ only in case).
    FakeBrowsers(const std::vector<std::string>& exe_names, bool own_window = false) {
        for (std::size_t i = 0; i < exe_names.size(); ++i) {
            const auto folder = dir_.path() / std::to_string(i);
            std::filesystem::create_directories(folder);
            const auto exe = folder / platform::utf8_to_wide(exe_names[i]);
            std::filesystem::copy_file(probe_exe("fake_browser_win32"), exe);
            const auto list = folder / "windows.txt";
            FakeBrowser b;
            b.exe_name = exe_names[i];
            // Far longer than any test: the fakes end with this object, not on their own.
            std::vector<std::string> args = {platform::wide_to_wtf8(list.wstring()), "600"};
            if (own_window) args.push_back("own");
            b.process = std::make_unique<Background>(exe, args);
            std::vector<std::string> wanted = {"visible", "tool", "hidden", "minimized"};
            if (own_window) wanted.push_back("own");
            // The fake renames its list into place whole, but the rename still holds the file
            // open for deletion a moment longer, and an open that does not share deletion is
            // refused then (read_file shares it): the list would read empty although it
            // exists. So wait for a list that holds every window, not for the file. A loaded
            // machine may take many seconds to start a process; a fake that ended has nothing
            // more to write. A missing handle must fail here by name: it would read as a
            // restored minimized window.
            wait_until(std::chrono::seconds(60), [&] {
                b.windows = read_window_list(list);
                return lists_all(b.windows, wanted) || !b.process->running();
            });
            if (!lists_all(b.windows, wanted)) {
                if (!b.process->started())
                    ADD_FAILURE() << "the fake " << exe_names[i] << " did not start";
                else if (const auto code = b.process->wait(std::chrono::milliseconds(0)))
                    ADD_FAILURE() << "the fake " << exe_names[i] << " ended with " << *code
                                  << " before it listed every window";
                else
                    ADD_FAILURE() << "the fake " << exe_names[i] << " listed not every window within 60 s";
                for (const auto& want : wanted)
                    if (!b.windows.count(want))
                        ADD_FAILURE() << "the fake " << exe_names[i] << " has no " << want << " window";
            }
            browsers_.push_back(std::move(b));
        }
    }

    std::vector<FakeBrowser>& all() { return browsers_; }
    FakeBrowser& operator[](std::size_t i) { return browsers_[i]; }

  private:
    TempDir dir_;
    std::vector<FakeBrowser> browsers_;
};

inline bool iconic(HWND w) { return IsIconic(w) != FALSE; }

// Three browsers by name and case, then one that is not a browser.
inline const std::vector<std::string> kFourFakes = {"chrome.exe", "Chrome.EXE", "browser.exe", "notabrowser.exe"};

// What differs from "the kFourFakes browsers are down (or back up)": the visible windows of the
// first three minimized (or not), the fourth's never; tool windows never minimized, hidden ones
// never shown, minimized ones never restored. Empty when all holds.
inline std::string browser_faults(FakeBrowsers& fakes, bool down) {
    std::string faults;
    for (std::size_t i = 0; i < fakes.all().size(); ++i) {
        auto& b = fakes[i];
        if (iconic(b.windows["visible"]) != (down && i < 3)) faults += b.exe_name + " visible; ";
        if (iconic(b.windows["tool"])) faults += b.exe_name + " tool; ";
        if (IsWindowVisible(b.windows["hidden"])) faults += b.exe_name + " hidden; ";
        if (!iconic(b.windows["minimized"])) faults += b.exe_name + " minimized; ";
    }
    return faults;
}

}  // namespace zembrio::testing
