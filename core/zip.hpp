// The small ZIP layer of packages and presets: stored entries only, 32-bit sizes and
// offsets, no time stamps, so the same entries in the same order always give the same
// bytes. The reader takes any archive whose needed entries are stored and refuses
// unsafe entry names before any caller sees them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/util/format.hpp"

namespace zembrio {

struct ZipError {
    struct BadSignature {};
    struct Truncated {};
    struct UnsafeName {
        std::string name;
    };
    struct NameNotUtf8 {};
    struct NoSuchEntry {
        std::string name;
    };
    struct CrcMismatch {
        std::string name;
        std::uint32_t stored;
        std::uint32_t computed;
    };
    struct UnsupportedMethod {
        std::uint16_t method;
        std::string name;
    };
    struct TooLarge {};
    using Variant = std::variant<BadSignature, Truncated, UnsafeName, NameNotUtf8, NoSuchEntry, CrcMismatch,
                                 UnsupportedMethod, TooLarge>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    std::string message() const;
};

inline void format_arg(std::string& out, const ZipError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

// CRC-32 of the ZIP and PNG formats (0 for no bytes).
std::uint32_t crc32_of(std::string_view bytes);

class ZipWriter {
  public:
    // Appends one stored entry; a refused entry adds nothing.
    std::expected<void, ZipError> add(std::string_view name, std::string_view data);
    // The whole archive: entries, central directory, end record.
    std::expected<std::string, ZipError> finish() &&;

  private:
    std::string body_;
    std::string central_;
    std::uint64_t count_ = 0;
};

struct ZipEntry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;  // of the local header
};

class ZipArchive {
  public:
    static std::expected<ZipArchive, ZipError> parse(std::string bytes);
    // The entry's bytes inside the archive, CRC checked; the first entry of the name wins.
    std::expected<std::string_view, ZipError> read(std::string_view name) const;
    // Whether the central directory names an entry exactly so.
    bool has(std::string_view name) const;
    // The first entry of that exact name, or null.
    const ZipEntry* find(std::string_view name) const;
    const std::vector<ZipEntry>& entries() const { return entries_; }

  private:
    std::string bytes_;
    std::vector<ZipEntry> entries_;
    // Indices into entries_ by name, equal names in directory order: a lookup per described
    // document stays logarithmic in an archive of up to 65,535 entries.
    std::vector<std::uint32_t> by_name_;
};

namespace package {

// A safe archive path: not empty, no leading "/", no "\" or ":", no control character,
// and no empty, "." or ".." part between the slashes.
bool is_safe_path(std::string_view path);

}  // namespace package
}  // namespace zembrio
