#include "core/util/path_rules.hpp"

#include <string>

namespace zembrio::path_rules {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:" followed by a separator.
bool drive_with_root(std::string_view p) {
    return p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_sep(p[2]);
}

// "server<sep>share" with both parts non-empty.
bool server_and_share(std::string_view p) {
    std::size_t i = 0;
    while (i < p.size() && !is_sep(p[i])) ++i;
    if (i == 0 || i == p.size()) return false;
    const std::size_t share = i + 1;
    return share < p.size() && !is_sep(p[share]);
}

}  // namespace

WindowsPath classify_windows(std::string_view p) {
    if (drive_with_root(p)) return WindowsPath::Drive;
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        if (p.size() >= 4 && (p[2] == '.' || p[2] == '?') && is_sep(p[3])) {
            // Only the literal "\\?\" skips the system's normalisation and may name a drive
            // or a share; "\\.\" and mixed-separator forms reach devices.
            if (p.starts_with("\\\\?\\")) {
                const std::string_view rest = p.substr(4);
                if (drive_with_root(rest)) return WindowsPath::DeviceDrive;
                if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
                    (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
                    is_sep(rest[3]) && server_and_share(rest.substr(4))) {
                    return WindowsPath::DeviceUnc;
                }
            }
            return WindowsPath::Device;
        }
        return server_and_share(p.substr(2)) ? WindowsPath::Unc : WindowsPath::NotAbsolute;
    }
    return WindowsPath::NotAbsolute;
}

bool is_absolute_windows(std::string_view path) { return classify_windows(path) != WindowsPath::NotAbsolute; }

bool is_windows_device(std::string_view path) { return classify_windows(path) == WindowsPath::Device; }

bool is_absolute_posix(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool is_reserved_device_name(std::string_view name) {
    // The system drops trailing dots and blanks, then looks only at the name before the
    // first dot or colon (and its own trailing blanks): "NUL", "nul.png", "con:" and
    // "Con .txt" are devices.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    if (const auto cut = name.find_first_of(".:"); cut != std::string_view::npos) name = name.substr(0, cut);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string base;
    for (char c : name) base.push_back(lower(c));
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (base == device) return true;
    }
    if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
    // A port takes a digit 0-9 or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
    const std::string_view port = std::string_view(base).substr(3);
    if (port.size() == 1) return port[0] >= '0' && port[0] <= '9';
    return port == "\xc2\xb9" || port == "\xc2\xb2" || port == "\xc2\xb3";
}

bool has_reserved_component(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_sep(path[end])) ++end;
        if (end > start && is_reserved_device_name(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool is_absolute(std::string_view path) {
#ifdef _WIN32
    return is_absolute_windows(path);
#else
    return is_absolute_posix(path);
#endif
}

bool is_device(std::string_view path) {
#ifdef _WIN32
    return is_windows_device(path);
#else
    (void)path;
    return false;  // POSIX devices are refused as files that are not regular
#endif
}

}  // namespace zembrio::path_rules
