// A fresh folder per test and a capture of the trace log's warnings.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/trace.hpp"
#include "src/store/files.hpp"

namespace zembrio::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("zembrio-store-" + std::to_string(store::process_id()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files left in a folder, sorted.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Routes the trace log's standard-error lines into a list for the test's lifetime
// (each test runs in a process of its own under ctest).
class WarningCapture {
  public:
    WarningCapture() {
        lines().clear();
        trace::install_backend({[](const char*) -> std::optional<trace::EnvValue> { return std::nullopt; },
                                [](std::string_view) {},
                                [](std::string_view line) { lines().emplace_back(line); },
                                [](const std::string&, std::string_view) {}});
    }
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
};

}  // namespace zembrio::testing
