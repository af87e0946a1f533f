// Points the folder lookup at a temporary "roaming" folder for a test's lifetime, so the
// configuration folder is <temp>\Roaming\ZEmbrio\ZEmbrio\config and no real profile is touched.
#pragma once

#include <filesystem>
#include <optional>

#include "src/host/folders.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::testing {

class FakeProfile {
  public:
    FakeProfile() {
        previous_ = host::set_folder_lookup([root = dir_.path()]() -> std::optional<host::UserFolders> {
            return host::UserFolders{root / "Roaming", root / "Local"};
        });
    }
    ~FakeProfile() { host::set_folder_lookup(std::move(previous_)); }
    FakeProfile(const FakeProfile&) = delete;
    FakeProfile& operator=(const FakeProfile&) = delete;

    // The folder the profile lives in; empty until something is created in the profile.
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path config() const { return dir_ / "Roaming" / "ZEmbrio" / "ZEmbrio" / "config"; }
    std::filesystem::path file() const { return config() / "config.toml"; }

  private:
    TempDir dir_;
    host::FolderLookup previous_;
};

}  // namespace zembrio::testing
