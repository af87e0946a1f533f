#include "src/store/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/process_id.hpp"
#include "core/util/text.hpp"

namespace zembrio::store {

std::string path_text(const fs::path& p) {
    // Outside Windows a path's bytes need not be UTF-8; messages always get valid text.
    std::string s = zembrio::path_text(p);
    return text::is_valid_utf8(s) ? s : text::encode_utf8(text::decode_utf8_lossy(s));
}

std::optional<std::string> utf8_text(const fs::path& p) { return zembrio::path_text_strict(p); }

fs::path utf8_path(std::string_view s) {
#ifdef _WIN32
    std::wstring w;
    for (char32_t c : text::decode_utf8_lossy(s)) {
        if (c >= 0x10000) {
            w += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            w += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            w += static_cast<wchar_t>(c);
        }
    }
    return fs::path(w);
#else
    return fs::path(std::string(s));
#endif
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::uint32_t process_id() { return zembrio::process_id(); }

fs::path temporary_path(const fs::path& target, std::string_view fallback) {
    const fs::path name = target.filename();
    const std::string base = name.empty() ? std::string(fallback) : path_text(name);
    const fs::path tmp = utf8_path(format("{}.{}.tmp", base, process_id()));
    return target.has_parent_path() ? target.parent_path() / tmp : tmp;
}

bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

std::expected<std::string, ReadFailure> read_file(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        if (is_not_found(ec)) return std::unexpected(ReadFailure{ReadFailure::Kind::NotFound, 0, {}});
        return std::unexpected(ReadFailure{ReadFailure::Kind::Other, 0, error_text(ec)});
    }
    if (size > limit) return std::unexpected(ReadFailure{ReadFailure::Kind::TooLarge, size, {}});
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return std::unexpected(
            ReadFailure{ReadFailure::Kind::Other, 0,
                        err ? std::generic_category().message(err) : "could not open the file"});
    }
    // The file may have grown since its size was read: never take more than the limit.
    std::string data(static_cast<std::size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return std::unexpected(ReadFailure{ReadFailure::Kind::Other, 0, "the file could not be read"});
    if (in && data.size() == size) {
        char more[4096];
        while (in.read(more, sizeof more) || in.gcount() > 0) {
            if (data.size() + static_cast<std::size_t>(in.gcount()) > limit) {
                return std::unexpected(ReadFailure{
                    ReadFailure::Kind::TooLarge, data.size() + static_cast<std::uint64_t>(in.gcount()), {}});
            }
            data.append(more, static_cast<std::size_t>(in.gcount()));
        }
    }
    return data;
}

std::vector<std::string> json_stems(const fs::path& folder, Entries entries) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (entries == Entries::RegularFiles) {
            std::error_code status_ec;
            if (!fs::is_regular_file(fs::status(it->path(), status_ec)) || status_ec) continue;
        }
        const auto file = utf8_text(it->path().filename());
        if (!file) continue;
        const auto dot = file->rfind('.');
        if (dot == std::string::npos || dot == 0 || file->substr(dot + 1) != "json") continue;
        names.push_back(file->substr(0, dot));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to) {
    // By hand: MinGW's copy_file refuses to overwrite ("File exists") whatever the options.
    const auto failure = [](const char* what) {
        const int err = errno;
        return std::unexpected(err ? std::generic_category().message(err) : std::string(what));
    };
    errno = 0;
    std::ifstream in(from, std::ios::binary);
    if (!in) return failure("could not open the file");
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) return failure("could not create the copy");
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        if (!out.write(buf, in.gcount())) return failure("could not write the copy");
    }
    if (in.bad()) return failure("could not read the file");
    out.close();
    if (!out) return failure("could not write the copy");
    return {};
}

std::unique_lock<std::recursive_mutex> lock_target(const fs::path& target) {
    // A fixed set of mutexes chosen by the target's absolute path: two targets may share
    // one (and wait a little), one target always finds the same.
    static std::array<std::recursive_mutex, 64> stripes;
    std::error_code ec;
    fs::path key = fs::absolute(target, ec);
    if (ec) key = target;
    std::string text = path_text(key.lexically_normal());
#ifdef _WIN32
    text = text::ascii_lower(text);
#endif
    return std::unique_lock<std::recursive_mutex>(stripes[std::hash<std::string>{}(text) % stripes.size()]);
}

std::expected<void, WriteFailure> write_atomic_locked(const fs::path& target, std::string_view bytes,
                                                      std::string_view fallback_name,
                                                      const std::function<void()>& before_rename) {
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(WriteFailure{target.parent_path(), error_text(ec)});
    }
    const fs::path tmp = temporary_path(target, fallback_name);
    // Only ever a file of ours: a folder that happens to carry the name stays.
    const auto discard = [&] {
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(tmp, ignored))) fs::remove(tmp, ignored);
    };
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            const int err = errno;
            discard();
            return std::unexpected(
                WriteFailure{tmp, err ? std::generic_category().message(err) : "could not create the file"});
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            const int err = errno;
            discard();
            return std::unexpected(
                WriteFailure{tmp, err ? std::generic_category().message(err) : "could not write the file"});
        }
    }
    if (before_rename) before_rename();
    fs::rename(tmp, target, ec);
    if (ec) {
        discard();
        return std::unexpected(WriteFailure{target, error_text(ec)});
    }
    return {};
}

std::expected<void, WriteFailure> write_atomic(const fs::path& target, std::string_view bytes,
                                               std::string_view fallback_name) {
    auto lock = lock_target(target);
    return write_atomic_locked(target, bytes, fallback_name);
}

}  // namespace zembrio::store
