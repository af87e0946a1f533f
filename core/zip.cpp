#include "core/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/util/text.hpp"

namespace zembrio {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kMaxComment = 65535;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
constexpr std::uint16_t kVersion = 20;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Little-endian fields; the caller has checked that they lie inside the bytes.
std::uint16_t get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t get32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

std::string hex32(std::uint32_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
    return out;
}

template <class V>
std::unexpected<ZipError> fail(V v) {
    return std::unexpected(ZipError{std::move(v)});
}

}  // namespace

std::string ZipError::message() const {
    struct Text {
        std::string operator()(const BadSignature&) const {
            return "the file is not a zip archive (bad signature)";
        }
        std::string operator()(const Truncated&) const { return "the zip archive is truncated"; }
        std::string operator()(const UnsafeName& e) const {
            return format("unsafe file name {} in the archive", e.name);
        }
        std::string operator()(const NameNotUtf8&) const {
            return "the archive carries an entry whose name is not valid utf-8";
        }
        std::string operator()(const NoSuchEntry& e) const {
            return format("the archive has no entry named {}", e.name);
        }
        std::string operator()(const CrcMismatch& e) const {
            return format("crc mismatch in {}: the archive says {}, the data is {}", e.name, hex32(e.stored),
                          hex32(e.computed));
        }
        std::string operator()(const UnsupportedMethod& e) const {
            return format("unsupported compression method {} in {} (this build reads stored entries only)",
                          e.method, e.name);
        }
        std::string operator()(const TooLarge&) const {
            return "the archive is too large for the 32-bit zip format";
        }
    };
    return std::visit(Text{}, value);
}

std::uint32_t crc32_of(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths: feed long inputs in slices.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

namespace package {

bool is_safe_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find_first_of("\\:") != std::string_view::npos) return false;
    const auto chars = text::decode_utf8(path);
    if (!chars) return false;
    for (char32_t c : *chars) {
        if (c < 32 || (c >= 127 && c <= 159)) return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace package

std::expected<void, ZipError> ZipWriter::add(std::string_view name, std::string_view data) {
    if (!package::is_safe_path(name)) return fail(ZipError::UnsafeName{std::string(name)});
    if (name.size() > 0xFFFF || data.size() >= k4GiB || body_.size() >= k4GiB)
        return fail(ZipError::TooLarge{});
    const std::uint32_t crc = crc32_of(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto offset = static_cast<std::uint32_t>(body_.size());
    const auto name_length = static_cast<std::uint16_t>(name.size());

    put32(body_, kLocalSignature);
    put16(body_, kVersion);  // version needed
    put16(body_, 0);         // flags
    put16(body_, 0);         // method: stored
    put16(body_, 0);         // modification time
    put16(body_, 0);         // modification date
    put32(body_, crc);
    put32(body_, size);  // compressed
    put32(body_, size);  // uncompressed
    put16(body_, name_length);
    put16(body_, 0);  // extra length
    body_ += name;
    body_ += data;

    put32(central_, kCentralSignature);
    put16(central_, kVersion);  // made by
    put16(central_, kVersion);  // needed
    put16(central_, 0);         // flags
    put16(central_, 0);         // method
    put16(central_, 0);         // time
    put16(central_, 0);         // date
    put32(central_, crc);
    put32(central_, size);
    put32(central_, size);
    put16(central_, name_length);
    put16(central_, 0);  // extra length
    put16(central_, 0);  // comment length
    put16(central_, 0);  // disk number start
    put16(central_, 0);  // internal attributes
    put32(central_, 0);  // external attributes
    put32(central_, offset);
    central_ += name;
    ++count_;
    return {};
}

std::expected<std::string, ZipError> ZipWriter::finish() && {
    if (count_ > 0xFFFF || central_.size() >= k4GiB || body_.size() >= k4GiB)
        return fail(ZipError::TooLarge{});
    std::string out = std::move(body_);
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += central_;
    put32(out, kEndSignature);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    put16(out, static_cast<std::uint16_t>(count_));
    put16(out, static_cast<std::uint16_t>(count_));
    put32(out, static_cast<std::uint32_t>(central_.size()));
    put32(out, directory_offset);
    put16(out, 0);  // comment length
    return out;
}

std::expected<ZipArchive, ZipError> ZipArchive::parse(std::string bytes) {
    const std::string_view b = bytes;
    if (b.size() < kEndRecord) return fail(ZipError::Truncated{});
    // The end record may be followed by a comment of up to 65535 bytes; the last one wins.
    const std::size_t last = b.size() - kEndRecord;
    const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
    std::size_t end = std::string_view::npos;
    for (std::size_t at = last + 1; at-- > first;) {
        if (get32(b, at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return fail(ZipError::BadSignature{});

    const std::uint16_t total = get16(b, end + 10);
    const std::uint64_t dir_size = get32(b, end + 12);
    const std::uint64_t dir_offset = get32(b, end + 16);
    if (dir_offset + dir_size > b.size()) return fail(ZipError::Truncated{});
    ZipArchive archive;
    if (total == 0) {
        archive.bytes_ = std::move(bytes);
        return archive;
    }
    const std::string_view dir =
        b.substr(static_cast<std::size_t>(dir_offset), static_cast<std::size_t>(dir_size));
    if (dir.size() < 4) return fail(ZipError::Truncated{});
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (get32(dir, at) != kCentralSignature) return fail(ZipError::BadSignature{});
        if (dir.size() - at < kCentralHeader) return fail(ZipError::Truncated{});
        const std::uint16_t method = get16(dir, at + 10);
        const std::uint32_t crc = get32(dir, at + 16);
        const std::uint32_t size = get32(dir, at + 24);
        const std::size_t name_length = get16(dir, at + 28);
        const std::size_t extra_length = get16(dir, at + 30);
        const std::size_t comment_length = get16(dir, at + 32);
        const std::uint32_t offset = get32(dir, at + 42);
        if (dir.size() - at - kCentralHeader < name_length) return fail(ZipError::Truncated{});
        std::string name(dir.substr(at + kCentralHeader, name_length));
        if (!text::is_valid_utf8(name)) return fail(ZipError::NameNotUtf8{});
        if (!package::is_safe_path(name)) return fail(ZipError::UnsafeName{std::move(name)});
        if (method != 0) return fail(ZipError::UnsupportedMethod{method, std::move(name)});
        archive.entries_.push_back({std::move(name), crc, size, offset});
        if (i + 1 == total) break;
        // The next record must start inside the directory with at least its signature.
        const std::size_t next = at + kCentralHeader + name_length + extra_length + comment_length;
        if (next > dir.size() || dir.size() - next < 4) return fail(ZipError::Truncated{});
        at = next;
    }
    archive.by_name_.resize(archive.entries_.size());
    std::iota(archive.by_name_.begin(), archive.by_name_.end(), std::uint32_t{0});
    std::stable_sort(archive.by_name_.begin(), archive.by_name_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return archive.entries_[a].name < archive.entries_[b].name;
    });
    archive.bytes_ = std::move(bytes);
    return archive;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
    const auto it =
        std::lower_bound(by_name_.begin(), by_name_.end(), name,
                         [&](std::uint32_t i, std::string_view n) { return entries_[i].name < n; });
    if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
    return &entries_[*it];
}

bool ZipArchive::has(std::string_view name) const { return find(name) != nullptr; }

std::expected<std::string_view, ZipError> ZipArchive::read(std::string_view name) const {
    const ZipEntry* entry = find(name);
    if (!entry) return fail(ZipError::NoSuchEntry{std::string(name)});
    const std::string_view b = bytes_;
    const std::size_t at = entry->offset;
    if (at > b.size() || b.size() - at < 4) return fail(ZipError::Truncated{});
    if (get32(b, at) != kLocalSignature) return fail(ZipError::BadSignature{});
    if (b.size() - at < 10) return fail(ZipError::Truncated{});
    if (const std::uint16_t method = get16(b, at + 8); method != 0)
        return fail(ZipError::UnsupportedMethod{method, entry->name});
    if (b.size() - at < kLocalHeader) return fail(ZipError::Truncated{});
    const std::uint64_t start = std::uint64_t{at} + kLocalHeader + get16(b, at + 26) + get16(b, at + 28);
    if (start > b.size() || b.size() - start < entry->size) return fail(ZipError::Truncated{});
    const std::string_view data = b.substr(static_cast<std::size_t>(start), entry->size);
    if (const std::uint32_t crc = crc32_of(data); crc != entry->crc)
        return fail(ZipError::CrcMismatch{entry->name, entry->crc, crc});
    return data;
}

}  // namespace zembrio
