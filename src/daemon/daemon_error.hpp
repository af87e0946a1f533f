// The failures of the daemon and of the autostart verbs, with their message texts. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/daemon/chord_matcher.hpp"

namespace zembrio {

struct DaemonError {
    struct Hotkey {
        hotkey::HotkeyError error;
    };
    struct Spawn {
        std::string text;
    };
    struct Minimize {
        std::string text;
    };
    struct Control {
        std::string text;
    };
    struct AlreadyRunning {
        std::string text;
    };
    struct HotkeySpec {
        std::string text;
    };

    std::variant<Hotkey, Spawn, Minimize, Control, AlreadyRunning, HotkeySpec> value;
};

std::string to_string(const DaemonError& e);

// The line the daemon prints on standard error when it ends with the error.
std::string failure_line(const DaemonError& e);

struct PlatformError {
    struct Io {
        std::string text;
    };
    struct Autostart {
        std::string text;
    };

    std::variant<Io, Autostart> value;
};

std::string to_string(const PlatformError& e);

namespace daemon {

// The exit reason of a requested stop.
inline constexpr std::string_view kStoppedReason = "stopped";

// The reason written in exit-reason.txt, from its content (none when it could not be read):
// the trimmed text; none when that is empty or not UTF-8.
std::optional<std::string> written_reason(const std::optional<std::string>& file_content);

// The reason `start` reports: the written reason, or "no exit reason was recorded".
std::string recorded_reason(const std::optional<std::string>& file_content);

}  // namespace daemon
}  // namespace zembrio
