// A fresh folder per test and a capture of the trace log's warnings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/trace.hpp"
#include "src/store/files.hpp"
#include "tests/core/trace_capture.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The files left in a folder, sorted.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Routes the trace log's standard-error lines into a list for the test's lifetime; the
// list starts empty with each capture.
class WarningCapture {
  public:
    WarningCapture() { lines().clear(); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    // Whether some warning line ends with the message (the line starts with its prefix
    // and time).
    static bool saw(const std::string& message) {
        for (const auto& line : lines()) {
            std::string_view l = line;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
            if (l.ends_with(message)) return true;
        }
        return false;
    }

  private:
    test::TraceSink sink_{[](test::TraceChannel channel, std::string_view line) {
        if (channel == test::TraceChannel::Warn) lines().emplace_back(line);
    }};
};

#ifndef _WIN32
// The Linux immutable flag on a path for the scope: nothing renames over it or removes it,
// as a file another program holds open without delete sharing refuses it on Windows. Setting
// it needs the right to (root) and a file system that has it.
class Immutable {
  public:
    explicit Immutable(fs::path path) : path_(std::move(path)) { set_ = chattr("+i"); }
    ~Immutable() {
        if (set_) chattr("-i");
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool set() const { return set_; }

  private:
    bool chattr(const char* flag) const {
        return run_child("/usr/bin/chattr", {flag, path_.string()}).exit_code == 0;
    }
    fs::path path_;
    bool set_ = false;
};
#endif

}  // namespace zembrio::testing
