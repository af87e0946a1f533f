// Which processes count as web browsers when the parade minimizes their windows. Names
// are compared in one form: trimmed, ASCII lower-case, without a trailing ".exe".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// The process names minimized when [browsers] names is empty.
inline constexpr std::array<std::string_view, 31> BUILTIN_BROWSER_NAMES = {
    "chrome",
    "chromium",
    "msedge",
    "microsoft-edge",
    "microsoft-edge-stable",
    "firefox",
    "waterfox",
    "librewolf",
    "seamonkey",
    "brave",
    "brave-browser",
    "vivaldi",
    "vivaldi-bin",
    "opera",
    "operagx",
    "yandex",
    "browser",
    "thunderbird",
    "tor",
    "torbrowser",
    "epiphany",
    "konqueror",
    "comodo",
    "comodo.dragon",
    "torch",
    "thorium",
    "iron",
    "avast",
    "avgbrowser",
    "aswbrowser",
    "avg",
};

// The name trimmed of white space, A–Z lowered and every trailing ".exe" removed (white
// space before a removed extension stays); none when nothing is left.
std::optional<std::string> normalize_browser_name(std::string_view name);

}  // namespace zembrio
