// Whether a path text is absolute, by the rules of Windows and of POSIX, as pure functions
// (std::filesystem answers only for the platform it runs on, and MinGW's answer for UNC
// shares is wrong).
#pragma once

#include <string_view>

namespace zembrio::path_rules {

enum class WindowsPath {
    NotAbsolute,  // relative, root-relative ("\x") or drive-relative ("C:x")
    Drive,        // "C:\x" or "C:/x"
    Unc,          // "\\server\share..."
    DeviceDrive,  // "\\?\C:\x": a drive through the device namespace
    DeviceUnc,    // "\\?\UNC\server\share..."
    Device,       // any other device-namespace path: "\\.\COM1", "\\?\Volume{...}", "//?/C:/x"
};

WindowsPath classify_windows(std::string_view path);

// Absolute by the Windows rules: a drive letter, a colon and a separator; a UNC share; or a
// device-namespace prefix.
bool is_absolute_windows(std::string_view path);
// Names a device rather than a file on a drive or share; such paths are never opened.
bool is_windows_device(std::string_view path);

bool is_absolute_posix(std::string_view path);

// A file name that Windows maps to a device whatever folder it is in: con, prn, aux, nul,
// conin$, conout$, com0-com9 or lpt0-lpt9 (also com¹, com², com³ and the same for lpt) in
// any case, with or without an extension, trailing dots or blanks.
bool is_reserved_device_name(std::string_view file_name);
// Whether some component of the path (split at '\\' and '/') is such a name.
bool has_reserved_component(std::string_view path);

// The rules of the platform this build runs on.
bool is_absolute(std::string_view path);
bool is_device(std::string_view path);

}  // namespace zembrio::path_rules
