// Running the real zembrio.exe with a profile of the test's own: %APPDATA% names a temporary
// folder, so the program's configuration folder is <temp>\ZEmbrio\ZEmbrio\config and no other
// profile is touched.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/platform/wide.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::testing {

inline std::filesystem::path zembrio_exe() { return test_binary_dir() / "zembrio.exe"; }

// A path as a command-line argument: the system's UTF-16 form in WTF-8.
inline std::string arg(const std::filesystem::path& p) { return platform::wide_to_wtf8(p.native()); }

class Profile {
  public:
    // The profile's %APPDATA%; empty until the program creates something in it.
    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path config() const { return root_ / "ZEmbrio" / "ZEmbrio" / "config"; }
    std::filesystem::path file() const { return config() / "config.toml"; }
    void write(const std::string& text) const {
        std::filesystem::create_directories(config());
        std::ofstream(file(), std::ios::binary) << text;
    }
    // `more` changes further variables.
    ChildResult run(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                    const std::vector<EnvChange>& more = {}) const {
        std::vector<EnvChange> env = {{"APPDATA", arg(root_.path())},
                                      {"ZEMBRIO_TRACE", std::nullopt},
                                      {"ZEMBRIO_TRACE_FILE", std::nullopt}};
        env.insert(env.end(), more.begin(), more.end());
        return run_child(zembrio_exe(), args, env, cwd);
    }

  private:
    TempDir root_;
};

}  // namespace zembrio::testing
