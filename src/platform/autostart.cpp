#include "src/platform/autostart.hpp"

#include <vector>

#include "core/util/format.hpp"
#include "src/platform/process.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::autostart {
namespace {

// Owns an open registry key.
class RegKey {
  public:
    RegKey() = default;
    ~RegKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

PlatformError autostart_error(std::string text) {
    return PlatformError{PlatformError::Autostart{std::move(text)}};
}

std::string status_text(LSTATUS status) { return format("{}", static_cast<std::uint32_t>(status)); }

// The stored value's bytes as text: UTF-16 units (an odd last byte ignored), invalid units
// replaced, trailing NULs dropped; none when there is nothing to read.
std::optional<std::string> stored_text(HKEY key, const std::wstring& name) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::nullopt;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring units(size / 2, L'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    while (!units.empty() && units.back() == L'\0') units.pop_back();
    return platform::wide_to_utf8_lossy(units);
}

}  // namespace

std::string command_line_for(const std::string& exe_path) { return format("\"{}\" --daemon", exe_path); }

std::expected<void, PlatformError> register_value(const RunValue& where) {
    RegKey key;
    const LSTATUS opened =
        RegCreateKeyExW(HKEY_CURRENT_USER, where.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, key.out(), nullptr);
    if (opened != ERROR_SUCCESS)
        return std::unexpected(autostart_error("could not open Run key: " + status_text(opened)));
    const auto exe = spawn::current_exe();
    if (!exe) return std::unexpected(PlatformError{PlatformError::Io{spawn::current_exe_error(exe.error())}});
    const std::string command = command_line_for(platform::wide_to_utf8_lossy(exe->wstring()));
    if (stored_text(key.get(), where.name) == command) return {};
    const std::wstring data = platform::utf8_to_wide(command);
    const LSTATUS written =
        RegSetValueExW(key.get(), where.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (written != ERROR_SUCCESS)
        return std::unexpected(autostart_error("could not write Run value: " + status_text(written)));
    return {};
}

std::expected<void, PlatformError> remove_value(const RunValue& where) {
    RegKey key;
    const LSTATUS opened = RegOpenKeyW(HKEY_CURRENT_USER, where.key.c_str(), key.out());
    if (opened == ERROR_FILE_NOT_FOUND) return {};
    if (opened != ERROR_SUCCESS)
        return std::unexpected(autostart_error("could not open Run key: " + status_text(opened)));
    const LSTATUS deleted = RegDeleteValueW(key.get(), where.name.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
        return std::unexpected(autostart_error("could not delete Run value: " + status_text(deleted)));
    return {};
}

int install(const daemon::Console& console, const RunValue& where) {
    if (auto done = register_value(where); !done) {
        if (console.err) console.err("zembrio: install failed: " + to_string(done.error()));
        return 1;
    }
    if (console.out) {
        console.out("zembrio: installed autostart for `zembrio --daemon`");
        console.out("zembrio: autostart registered; run `zembrio start` once for the global hotkey");
    }
    return 0;
}

int uninstall(const daemon::Console& console, const daemon::ObjectNames& names, const RunValue& where) {
    if (auto done = remove_value(where); !done) {
        if (console.err) console.err("zembrio: uninstall failed: " + to_string(done.error()));
        return 1;
    }
    daemon::request_stop(names);
    if (console.out) console.out("zembrio: autostart removed (balloons kept)");
    return 0;
}

}  // namespace zembrio::autostart
