// One pass of every reader of shared files over untrusted bytes: the ZIP layer, the
// package and preset openers and the manifest reader with its conversions. Used by the
// seeded fuzz test and the libFuzzer entry points; returns false only when a property
// that must hold for every input is broken (a manifest that does not read back equal).
#pragma once

#include <string>
#include <string_view>

namespace zembrio::share_check {

bool archive_bytes(std::string_view bytes);
bool manifest_text(std::string_view text);

}  // namespace zembrio::share_check
