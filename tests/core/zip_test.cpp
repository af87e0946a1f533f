// The stored-only ZIP layer: golden bytes of the writer, Python's zipfile as the
// independent reader and writer, and crafted archives that must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/zip.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::run_child;

std::string archive_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter w;
    for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data).has_value()) << name;
    auto bytes = std::move(w).finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string error_of(const std::expected<ZipArchive, ZipError>& a) {
    return a ? std::string("parsed") : a.error().message();
}

bool python_here() {
#ifdef _WIN32
    return false;
#else
    return run_child("/usr/bin/python3", {"-c", "import zipfile"}).exit_code == 0;
#endif
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(ZipWriter, WritesTheDocumentedRecordsByteForByte) {
    EXPECT_EQ(archive_of({}), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // One entry "a" holding "hello" (CRC-32 0x3610a686, from Python's zlib).
    const std::string local =
        std::string("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\x86\xa6\x10\x36\x05\0\0\0\x05\0\0\0\x01\0\0\0", 30) +
        "a" + "hello";
    const std::string central = std::string(
                                    "PK\x01\x02\x14\0\x14\0\0\0\0\0\0\0\0\0\x86\xa6\x10\x36\x05\0\0\0\x05\0\0"
                                    "\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                                    46) +
                                "a";
    const std::string end = std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2f\0\0\0\x24\0\0\0\0\0", 22);
    EXPECT_EQ(archive_of({{"a", "hello"}}), local + central + end);
    EXPECT_EQ(crc32_of(""), 0u);
}

TEST(ZipWriter, SameEntriesGiveTheSameBytes) {
    const std::vector<std::pair<std::string, std::string>> entries{{"manifest.json", "{}"},
                                                                   {"config.toml", "a = 1\n"}};
    EXPECT_EQ(archive_of(entries), archive_of(entries));
}

TEST(ZipWriter, RefusesUnsafeNamesAndSizesWithoutAddingAnything) {
    ZipWriter w;
    auto bad = w.add("a/../b", "x");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "unsafe file name a/../b in the archive");
    auto long_name = w.add(std::string(65536, 'n'), "x");
    ASSERT_FALSE(long_name.has_value());
    EXPECT_EQ(long_name.error().message(), "the archive is too large for the 32-bit zip format");
    EXPECT_TRUE(w.add(std::string(65535, 'n'), "x").has_value());
    auto bytes = std::move(w).finish();
    ASSERT_TRUE(bytes.has_value());
    auto parsed = ZipArchive::parse(*bytes);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->entries().size(), 1u);
    EXPECT_EQ(parsed->read(std::string(65535, 'n')).value_or(""), "x");
}

TEST(ZipPath, SafePathRule) {
    for (const char* ok : {"a/b.json", "assets/sprite/x.json", "a", "é/ü.json"})
        EXPECT_TRUE(package::is_safe_path(ok)) << ok;
    for (const char* bad :
         {"", "/a", "a\\b", "c:x", "a//b", "a/", "./a", "a/../b", "..", "a\tb", "a\x7f", "a\xc2\x85"})
        EXPECT_FALSE(package::is_safe_path(bad)) << bad;
    EXPECT_FALSE(package::is_safe_path("bad\xff"));
}

TEST(ZipArchive, ReadsEmptyTruncatedAndCommentedArchives) {
    auto empty = ZipArchive::parse(archive_of({}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries().empty());
    EXPECT_EQ(error_of(ZipArchive::parse(std::string(21, '\0'))), "the zip archive is truncated");
    EXPECT_EQ(error_of(ZipArchive::parse(std::string(22, '\0'))),
              "the file is not a zip archive (bad signature)");

    const std::string one = archive_of({{"a.txt", "hello"}});
    EXPECT_EQ(error_of(ZipArchive::parse(one + std::string(65535, 'c'))), "parsed");
    EXPECT_EQ(error_of(ZipArchive::parse(one + std::string(65536, 'c'))),
              "the file is not a zip archive (bad signature)");
    // A directory that ends beyond the archive.
    std::string cut = one;
    cut[cut.size() - 10] = '\x7f';
    EXPECT_EQ(error_of(ZipArchive::parse(cut)), "the zip archive is truncated");
}

TEST(ZipArchive, RefusesUnsafeEntryNamesWithTheirText) {
    const struct {
        const char* placeholder;
        const char* name;
    } cases[] = {{"QQQQ", "../x"}, {"QQ", "/x"}, {"QQQ", "a\\b"}, {"ZZZ", "c:x"}};
    for (const auto& c : cases) {
        const std::string bytes = replace_all(archive_of({{c.placeholder, "data"}}), c.placeholder, c.name);
        EXPECT_EQ(error_of(ZipArchive::parse(bytes)),
                  std::string("unsafe file name ") + c.name + " in the archive");
    }
    const std::string not_utf8 = replace_all(archive_of({{"QQ", "data"}}), "QQ", "\xff\xfe");
    EXPECT_EQ(error_of(ZipArchive::parse(not_utf8)),
              "the archive carries an entry whose name is not valid utf-8");
}

TEST(ZipArchive, RefusesDeflateInEitherHeader) {
    const std::string stored = archive_of({{"a.txt", "hello"}});
    // The central record's method (offset 10 of the record, which starts after 30 + 5 + 5 bytes).
    std::string central8 = stored;
    central8[40 + 10] = 8;
    EXPECT_EQ(error_of(ZipArchive::parse(central8)),
              "unsupported compression method 8 in a.txt (this build reads stored entries only)");
    // The local header disagrees with a stored central record: refused when read.
    std::string local8 = stored;
    local8[8] = 8;
    auto archive = ZipArchive::parse(local8);
    ASSERT_TRUE(archive.has_value());
    auto read = archive->read("a.txt");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(),
              "unsupported compression method 8 in a.txt (this build reads stored entries only)");
}

TEST(ZipArchive, ReportsACorruptEntryAndStillReadsTheOthers) {
    std::string bytes = archive_of({{"a.txt", "hello"}, {"b.txt", "other"}});
    bytes[39] = 'p';  // "hello" -> "hellp"
    auto archive = ZipArchive::parse(bytes);
    ASSERT_TRUE(archive.has_value());
    auto a = archive->read("a.txt");
    ASSERT_FALSE(a.has_value());
    // 0xbb18ab73 is Python's zlib.crc32(b"hellp").
    EXPECT_EQ(a.error().message(),
              "crc mismatch in a.txt: the archive says 0x3610a686, the data is 0xbb18ab73");
    EXPECT_EQ(archive->read("b.txt").value_or(""), "other");
    EXPECT_EQ(archive->read("c.txt").error().message(), "the archive has no entry named c.txt");
}

TEST(ZipArchive, FirstOfTwoEntriesOfOneNameWins) {
    auto archive = ZipArchive::parse(archive_of({{"a", "first"}, {"a", "second"}}));
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->entries().size(), 2u);
    EXPECT_EQ(archive->read("a").value_or(""), "first");
}

// Lookups go through a by-name index: among many entries, repeated names interleaved with
// others, the first in directory order still wins and names out of order are all found.
TEST(ZipArchive, LookupsAmongManyEntriesFindTheFirstOfEachName) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"n" + std::to_string(39 - i), "first " + std::to_string(39 - i)});
        if (i % 3 == 0) entries.push_back({"n" + std::to_string(39 - i / 2), "again"});
    }
    auto archive = ZipArchive::parse(archive_of(entries));
    ASSERT_TRUE(archive.has_value());
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        EXPECT_TRUE(archive->has(name)) << name;
        ASSERT_NE(archive->find(name), nullptr) << name;
        EXPECT_EQ(archive->find(name)->name, name);
        EXPECT_EQ(archive->read(name).value_or(""), "first " + std::to_string(i)) << name;
    }
    EXPECT_FALSE(archive->has("n40"));
    EXPECT_EQ(archive->find("n"), nullptr);
    EXPECT_EQ(archive->read("n40").error().message(), "the archive has no entry named n40");
}

TEST(ZipInterop, PythonZipfileListsAndTestsOurArchive) {
    if (!python_here()) GTEST_SKIP() << "needs /usr/bin/python3";
    testing::TempDir dir;
    write_bytes(dir / "ours.zip", archive_of({{"manifest.json", "{}"}, {"assets/sprite/hero.json", "[1]"}}));
    const auto r = run_child(
        "/usr/bin/python3",
        {"-c",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\n"
         "for i in z.infolist(): print(i.filename, i.compress_type, i.date_time, z.read(i).decode())\n",
         (dir / "ours.zip").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "manifest.json 0 (1980, 0, 0, 0, 0, 0) {}\n"
              "assets/sprite/hero.json 0 (1980, 0, 0, 0, 0, 0) [1]\n");
}

TEST(ZipInterop, ReadsStoredArchivesWrittenByPythonAndRefusesDeflated) {
    if (!python_here()) GTEST_SKIP() << "needs /usr/bin/python3";
    testing::TempDir dir;
    const auto r =
        run_child("/usr/bin/python3",
                  {"-c",
                   "import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                   "    z.comment = b'a comment'\n"
                   "    z.writestr('manifest.json', '{\"a\": 1}')\n"
                   "    z.writestr(zipfile.ZipInfo('dir/x.txt', (2024, 5, 6, 7, 8, 10)), 'x' * 1000)\n"
                   "    z.writestr('empty', '')\n"
                   "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                   "    z.writestr('packed.txt', 'y' * 1000)\n",
                   (dir / "stored.zip").string(), (dir / "deflated.zip").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto stored = ZipArchive::parse(testing::read_file(dir / "stored.zip"));
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    ASSERT_EQ(stored->entries().size(), 3u);
    EXPECT_EQ(stored->read("manifest.json").value_or("?"), "{\"a\": 1}");
    EXPECT_EQ(stored->read("dir/x.txt").value_or("?"), std::string(1000, 'x'));
    EXPECT_EQ(stored->read("empty").value_or("?"), "");
    EXPECT_EQ(error_of(ZipArchive::parse(testing::read_file(dir / "deflated.zip"))),
              "unsupported compression method 8 in packed.txt (this build reads stored entries only)");
}

}  // namespace
}  // namespace zembrio
