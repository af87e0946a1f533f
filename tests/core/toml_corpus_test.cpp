// The TOML reader against python3's tomllib: every valid document of the corpus reads
// to the tree that tomllib gave (tests/data/toml/valid/*.expected, written by
// scripts/toml_expect.py), every invalid one is refused with one positioned error.
// Then seeded random and mutated documents, which must give a document or an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/toml/reader.hpp"
#include "tests/core/toml_test_support.hpp"

namespace zembrio::toml {
namespace {

namespace fs = std::filesystem;
using testing::dump;
using testing::read_file;

const fs::path kCorpus = fs::path(ZEMBRIO_SOURCE_DIR) / "tests" / "data" / "toml";

std::vector<fs::path> corpus_files(const char* folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kCorpus / folder, ec))
        if (entry.path().extension() == ".toml") out.push_back(entry.path());
    EXPECT_FALSE(ec) << (kCorpus / folder).string() << ": " << ec.message();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TomlCorpus, ValidDocumentsReadAsTomllibReadsThem) {
    const auto files = corpus_files("valid");
    ASSERT_GE(files.size(), 40u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = read_file(path.string());
        const auto doc = parse(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().display();
        auto expected_path = path;
        expected_path.replace_extension(".expected");
        EXPECT_EQ(dump(*doc), read_file(expected_path.string()));
    }
}

TEST(TomlCorpus, InvalidDocumentsAreRefusedWithAPosition) {
    const auto files = corpus_files("invalid");
    ASSERT_GE(files.size(), 100u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = read_file(path.string());
        const auto doc = parse(text);
        ASSERT_FALSE(doc.has_value()) << dump(*doc);
        const Error& e = doc.error();
        ASSERT_TRUE(e.span.has_value());
        EXPECT_LE(e.span->start, e.span->end);
        EXPECT_LE(e.span->end, text.size());
        ASSERT_TRUE(e.source.has_value());
        EXPECT_EQ(*e.source, text);
        EXPECT_TRUE(e.display().starts_with("TOML parse error at line ")) << e.display();
        EXPECT_FALSE(e.message.empty());
    }
}

// The reader must answer every input with a document or one error inside the text.
void expect_sound(const std::string& text) {
    const auto doc = parse(text);
    if (doc) return;
    const Error& e = doc.error();
    ASSERT_TRUE(e.span.has_value()) << e.message;
    ASSERT_LE(e.span->end, text.size()) << e.message;
    ASSERT_FALSE(e.display().empty());
}

TEST(TomlCorpus, MutatedAndRandomDocumentsNeverBreakTheReader) {
    std::vector<std::string> seeds;
    for (const char* folder : {"valid", "invalid"})
        for (const auto& path : corpus_files(folder)) seeds.push_back(read_file(path.string()));
    static constexpr std::string_view kAlphabet = "ab1_-.=[]{}\"'#,\\\n\r\t :+eExo0TZ\x7f\xc3\xa9";
    static constexpr std::string_view kTokens[] = {
        "[[", "]]", "\"\"\"",           "'''", "a.b", " = ",    "{",   "}",   "[", "]",
        ",",  "\n", "1979-05-27T07:32", "0x",  "inf", "1e9999", "\\u", "\\x", "#"};
    std::mt19937_64 rng(20240611);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 50000; ++round) {
        std::string text = seeds[pick(seeds.size())];
        const int edits = 1 + static_cast<int>(pick(4));
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
            switch (pick(5)) {
                case 0:
                    if (!text.empty() && at < text.size()) text[at] = static_cast<char>(rng());
                    break;
                case 1:
                    if (at < text.size()) text.erase(at, 1 + pick(4));
                    break;
                case 2:
                    text.insert(at, 1, kAlphabet[pick(kAlphabet.size())]);
                    break;
                case 3:
                    text.insert(at, kTokens[pick(std::size(kTokens))]);
                    break;
                default: {
                    const std::string& other = seeds[pick(seeds.size())];
                    if (!other.empty()) {
                        const std::size_t from = pick(other.size());
                        text.insert(at, other.substr(from, 1 + pick(40)));
                    }
                }
            }
        }
        expect_sound(text);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "input: " << testing::dump_quote(text);
            return;
        }
    }
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        const std::size_t len = pick(120);
        for (std::size_t i = 0; i < len; ++i) {
            if (pick(3) == 0) {
                text += kTokens[pick(std::size(kTokens))];
            } else {
                text += kAlphabet[pick(kAlphabet.size())];
            }
        }
        expect_sound(text);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "input: " << testing::dump_quote(text);
            return;
        }
    }
}

TEST(TomlCorpus, DeepNestingIsRefusedNotOverflowingTheStack) {
    const std::size_t n = 100000;
    const std::string cases[] = {
        "a = " + std::string(n, '[') + std::string(n, ']'),
        "a = " + std::string(n, '['),
        [&] {
            std::string s = "a = ";
            for (std::size_t i = 0; i < n; ++i) s += "{b=";
            return s;
        }(),
        [&] {
            std::string s = "[a";
            for (std::size_t i = 0; i < n; ++i) s += ".a";
            return s + "]";
        }(),
        [&] {
            std::string s = "a";
            for (std::size_t i = 0; i < n; ++i) s += ".a";
            return s + " = 1";
        }(),
        [&] {
            // Each header is shallow, together they build a deep tree.
            std::string s, path = "a";
            for (int i = 0; i < 300; ++i) {
                s += "[" + path + "]\n";
                path += ".a";
            }
            return s;
        }(),
    };
    for (const auto& text : cases) {
        const auto doc = parse(text);
        ASSERT_FALSE(doc.has_value());
        EXPECT_NE(doc.error().message.find("deeper than 128"), std::string::npos) << doc.error().message;
    }
    // An array at the limit itself is fine (the key's value sits one level down).
    const std::string ok = "a = " + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
    EXPECT_TRUE(parse(ok).has_value());
    const std::string too_deep = "a = " + std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
    EXPECT_FALSE(parse(too_deep).has_value());
}

}  // namespace
}  // namespace zembrio::toml
