// Starts a program as a child process with a changed environment and collects what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zembrio::testing {

struct ChildResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// An environment change: a value sets the variable, none removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

ChildResult run_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& env = {});

// The folder of the running test executable (probes are built beside it).
std::filesystem::path test_binary_dir();

// A fresh, empty folder below the system's temporary folder, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

}  // namespace zembrio::testing
