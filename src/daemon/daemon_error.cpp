#include "src/daemon/daemon_error.hpp"

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio {

std::string to_string(const DaemonError& e) {
    struct Render {
        std::string operator()(const DaemonError::Hotkey& s) const { return hotkey::to_string(s.error); }
        std::string operator()(const DaemonError::Spawn& s) const {
            return format("spawn failed: {}", s.text);
        }
        std::string operator()(const DaemonError::Minimize& s) const {
            return format("minimize failed: {}", s.text);
        }
        std::string operator()(const DaemonError::Control& s) const {
            return format("control error: {}", s.text);
        }
        std::string operator()(const DaemonError::AlreadyRunning& s) const { return s.text; }
        std::string operator()(const DaemonError::HotkeySpec& s) const {
            return format("hotkey spec: {}", s.text);
        }
    };
    return std::visit(Render{}, e.value);
}

std::string failure_line(const DaemonError& e) {
    if (std::holds_alternative<DaemonError::AlreadyRunning>(e.value)) return "zembrio: " + to_string(e);
    return "zembrio: daemon failed: " + to_string(e);
}

std::string to_string(const PlatformError& e) {
    struct Render {
        std::string operator()(const PlatformError::Io& s) const { return format("io: {}", s.text); }
        std::string operator()(const PlatformError::Autostart& s) const {
            return format("autostart: {}", s.text);
        }
    };
    return std::visit(Render{}, e.value);
}

namespace daemon {

std::optional<std::string> written_reason(const std::optional<std::string>& file_content) {
    if (!file_content || !text::is_valid_utf8(*file_content)) return std::nullopt;
    const auto trimmed = text::trim(*file_content);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string recorded_reason(const std::optional<std::string>& file_content) {
    return written_reason(file_content).value_or("no exit reason was recorded");
}

}  // namespace daemon
}  // namespace zembrio
