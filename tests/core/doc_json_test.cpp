#include "core/doc_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define ZEMBRIO_HAVE_NLOHMANN 1
#endif

namespace zembrio::doc_json {
namespace {

// Reads one value of any kind and checks that nothing follows it.
std::expected<void, Error> read_any(std::string_view text) {
    Reader r(text);
    if (auto v = r.skip_value(); !v) return v;
    return r.finish();
}

std::string error_text(std::string_view text) {
    const auto r = read_any(text);
    return r ? std::string("ok") : r.error().text();
}

TEST(DocJsonWriter, PrettyLayoutAndEscapes) {
    Writer w;
    w.begin_object();
    u32_field(w, "version", 1);
    w.key("list");
    w.begin_array();
    w.u64(18446744073709551615u);
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.string("a\"\\\b\t\n\f\r\x01\x1f\x7f \xc3\xa9");
    w.i64(-5);
    w.boolean(true);
    w.null();
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.key("nested");
    w.begin_object();
    u8_field(w, "x", 255);
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"version\": 1,\n"
              "  \"list\": [\n"
              "    18446744073709551615,\n"
              "    [],\n"
              "    {},\n"
              "    \"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xc3\xa9\",\n"
              "    -5,\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"nested\": {\n"
              "    \"x\": 255\n"
              "  }\n"
              "}");
}

TEST(DocJsonWriter, CompactForm) {
    Writer w(Layout::Compact);
    w.begin_object();
    u64_field_compact(w, "cols", 3);
    u64_field_compact(w, "rows", 0);
    w.key("chars");
    w.begin_array();
    w.character(U'"');
    w.character(U' ');
    w.end_array();
    w.key("radii");
    w.null();
    w.end_object();
    EXPECT_EQ(w.text(), R"({"cols":3,"rows":0,"chars":["\""," "],"radii":null})");
}

TEST(DocJsonWriter, InvalidTextBecomesReplacementCharacter) {
    Writer w(Layout::Compact);
    w.begin_array();
    w.string(
        "a\xff"
        "b\xed\xa0\x80");  // a stray byte and an encoded surrogate
    w.character(0xD800);
    w.character(0x110000);
    w.character(U'\U0001F986');
    w.end_array();
    EXPECT_EQ(w.text(),
              "[\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"\xef\xbf\xbd\","
              "\"\xef\xbf\xbd\",\"\xf0\x9f\xa6\x86\"]");
    EXPECT_TRUE(read_any(w.text()));
}

struct ErrorCase {
    const char* text;
    const char* expected;
};

TEST(DocJsonReader, SyntaxErrorsCarryTheirPosition) {
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\n  }", "trailing characters at line 3 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul1", "expected ident at line 1 column 4"},
        {"-", "invalid number at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"[1,\n  x]", "expected value at line 2 column 3"},
        {"\xEF\xBB\xBF{}", "a byte-order mark is not allowed before the document at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.text), c.expected) << c.text;
}

TEST(DocJsonReader, AcceptsWellFormedDocuments) {
    const char* cases[] = {
        "{}",
        " \t\r\n[ ] \n",
        "{\"a\": [1, -0, 2.5e-3, 1E+2, true, false, null, \"\\u00e9\\ud83e\\udd86\\/\"], \"a\": {}}",
        "\"\\u0000\"",
        "-12345678901234567890123",
        "1e400",
    };
    for (const char* c : cases) EXPECT_EQ(error_text(c), "ok") << c;
}

TEST(DocJsonReader, RefusesNestingBeyondTheLimit) {
    const std::string ok = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_EQ(error_text(ok), "ok");
    const std::string deep = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    EXPECT_EQ(error_text(deep), "nesting deeper than 128 levels at line 1 column 129");
    // Far deeper input ends with the same error instead of exhausting the stack.
    std::string very_deep;
    for (int i = 0; i < 200000; ++i) very_deep += "{\"a\":[";
    EXPECT_EQ(error_text(very_deep), "nesting deeper than 128 levels at line 1 column 385");
}

template <class F>
std::string typed(std::string_view text, F read) {
    Reader r(text);
    auto v = read(r);
    if (!v) return v.error().text();
    if (auto f = r.finish(); !f) return f.error().text();
    return format("{}", *v);
}

TEST(DocJsonReader, TypedScalars) {
    const auto u8 = [](Reader& r) { return r.read_u8(); };
    const auto u32 = [](Reader& r) { return r.read_u32(); };
    const auto u64 = [](Reader& r) { return r.read_u64(); };
    const auto i64 = [](Reader& r) { return r.read_i64(); };
    const auto f64 = [](Reader& r) { return r.read_f64(); };
    const auto chr = [](Reader& r) -> std::expected<std::uint32_t, Error> {
        auto c = r.read_char();
        if (!c) return std::unexpected(c.error());
        return static_cast<std::uint32_t>(*c);
    };
    const auto boolean = [](Reader& r) { return r.read_bool(); };
    const auto str = [](Reader& r) { return r.read_string(); };

    EXPECT_EQ(typed("255", u8), "255");
    EXPECT_EQ(typed("256", u8), "invalid value: integer `256`, expected u8 at line 1 column 3");
    EXPECT_EQ(typed("4294967295", u32), "4294967295");
    EXPECT_EQ(typed("4294967296", u32),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    EXPECT_EQ(typed(" -1", u32), "invalid value: integer `-1`, expected u32 at line 1 column 3");
    EXPECT_EQ(typed("-0", u64), "0");
    EXPECT_EQ(typed("18446744073709551615", u64), "18446744073709551615");
    EXPECT_EQ(typed("18446744073709551616", u64),
              "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20");
    EXPECT_EQ(typed("1.5", u64), "invalid type: floating point `1.5`, expected u64 at line 1 column 3");
    EXPECT_EQ(typed("1e2", u64), "invalid type: floating point `100.0`, expected u64 at line 1 column 3");
    EXPECT_EQ(typed("\"7\"", u64), "invalid type: string \"7\", expected u64 at line 1 column 3");
    EXPECT_EQ(typed("[1]", u64), "invalid type: sequence, expected u64 at line 1 column 1");
    EXPECT_EQ(typed("{}", u64), "invalid type: map, expected u64 at line 1 column 1");
    EXPECT_EQ(typed("null", u64), "invalid type: null, expected u64 at line 1 column 4");
    EXPECT_EQ(typed("true", u64), "invalid type: boolean `true`, expected u64 at line 1 column 4");
    EXPECT_EQ(typed("1e999", u64), "number out of range at line 1 column 5");
    EXPECT_EQ(typed("7 x", u64), "trailing characters at line 1 column 3");
    EXPECT_EQ(typed("-9223372036854775808", i64), "-9223372036854775808");
    EXPECT_EQ(typed("-9223372036854775809", i64),
              "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 20");
    EXPECT_EQ(typed("9223372036854775808", i64),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(typed("2.5e-3", f64), "0.0025");
    EXPECT_EQ(typed("-1e-400", f64), "-0");
    EXPECT_EQ(typed("1e-400", f64), "0");
    EXPECT_EQ(typed("0.000e999999999999999999", f64), "0");
    EXPECT_EQ(typed("-1e400", f64), "number out of range at line 1 column 6");
    EXPECT_EQ(typed("\"\xc3\xa9\"", chr), "233");
    EXPECT_EQ(typed("\"\\ud83e\\udd86\"", chr), "129414");
    EXPECT_EQ(typed("\"ab\"", chr), "invalid value: string \"ab\", expected a character at line 1 column 4");
    EXPECT_EQ(typed("\"\"", chr), "invalid value: string \"\", expected a character at line 1 column 2");
    EXPECT_EQ(typed("\"a\\n\"", chr),
              "invalid value: string \"a\\n\", expected a character at line 1 column 5");
    EXPECT_EQ(typed("5", chr), "invalid type: integer `5`, expected a character at line 1 column 1");
    EXPECT_EQ(typed("false", boolean), "false");
    EXPECT_EQ(typed("null", boolean), "invalid type: null, expected a boolean at line 1 column 4");
    EXPECT_EQ(typed("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\"", str), "a\"\\/\b\f\n\r\tA");
    EXPECT_EQ(typed("1", str), "invalid type: integer `1`, expected a string at line 1 column 1");
}

TEST(DocJsonReader, RecordMembersAreMatchedOnce) {
    static constexpr std::string_view names[] = {"a", "b"};
    const auto read = [](std::string_view text) -> std::string {
        Reader r(text);
        Fields fields(names);
        if (auto o = r.begin_object("struct T"); !o) return o.error().text();
        std::string seen;
        while (true) {
            auto key = r.next_key();
            if (!key) return key.error().text();
            if (!*key) break;
            auto index = fields.match(r, **key);
            if (!index) return index.error().text();
            if (!*index) {
                if (auto s = r.skip_value(); !s) return s.error().text();
                continue;
            }
            auto v = r.read_u8();
            if (!v) return v.error().text();
            seen += format("{}={};", names[**index], *v);
        }
        if (!fields.seen(1)) return missing_field(r, "b").text();
        return seen;
    };
    EXPECT_EQ(read(R"({"b":2,"z":[{"a":1,"a":1}],"a":1})"), "b=2;a=1;");
    EXPECT_EQ(read(R"({"a":1,"a":2})"), "duplicate field `a` at line 1 column 11");
    EXPECT_EQ(read(R"({"a":1})"), "missing field `b` at line 1 column 7");
    EXPECT_EQ(read(R"("a")"), "invalid type: string \"a\", expected struct T at line 1 column 3");
}

// A random value written through the writer: nested containers, unique keys, numbers
// at their edges and strings of arbitrary bytes.
void write_random(Writer& w, std::mt19937_64& rng, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    const auto random_text = [&] {
        std::string s;
        const int len = pick(8);
        for (int i = 0; i < len; ++i) {
            switch (pick(4)) {
                case 0:
                    s += static_cast<char>(pick(256));
                    break;
                case 1:
                    s += static_cast<char>(pick(32));
                    break;
                case 2:
                    s += "\xc3\xa9\xf0\x9f\xa6\x86";
                    break;
                default:
                    s += static_cast<char>('a' + pick(26));
                    break;
            }
        }
        return s;
    };
    const int kind = depth >= 5 ? pick(6) : pick(8);
    switch (kind) {
        case 0:
            w.u64(rng() >> pick(64));
            break;
        case 1:
            w.i64(static_cast<std::int64_t>(rng()));
            break;
        case 2:
            w.boolean(pick(2) == 0);
            break;
        case 3:
            w.null();
            break;
        case 4:
            w.string(random_text());
            break;
        case 5:
            w.character(static_cast<char32_t>(pick(0x120000)));
            break;
        case 6: {
            w.begin_array();
            const int n = pick(5);
            for (int i = 0; i < n; ++i) write_random(w, rng, depth + 1);
            w.end_array();
            break;
        }
        default: {
            w.begin_object();
            const int n = pick(5);
            for (int i = 0; i < n; ++i) {
                w.key(format("k{}{}", i, random_text()));
                write_random(w, rng, depth + 1);
            }
            w.end_object();
            break;
        }
    }
}

// Seeded, bounded run over random and mutated documents: every input ends in a value
// or an error, never in a crash or a hang (meaningful above all in the sanitizer build).
TEST(DocJsonReader, SurvivesRandomAndMutatedInput) {
    std::mt19937_64 rng(20240611);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static constexpr std::string_view pieces[] = {"{",
                                                  "}",
                                                  "[",
                                                  "]",
                                                  ",",
                                                  ":",
                                                  "\"",
                                                  "\\",
                                                  "\\u",
                                                  "\\ud800",
                                                  "-",
                                                  "0",
                                                  "1e",
                                                  ".",
                                                  "null",
                                                  "tru",
                                                  " ",
                                                  "\n",
                                                  "\xef\xbb\xbf",
                                                  "\xff",
                                                  "\xc3",
                                                  std::string_view("\0", 1)};
    for (int round = 0; round < 20000; ++round) {
        Writer w(round % 2 == 0 ? Layout::Pretty : Layout::Compact);
        write_random(w, rng, 0);
        std::string doc = w.take();
        ASSERT_TRUE(read_any(doc)) << doc;
        const int mutations = 1 + static_cast<int>(pick(4));
        for (int m = 0; m < mutations; ++m) {
            switch (pick(4)) {
                case 0:
                    if (!doc.empty()) doc[pick(doc.size())] = static_cast<char>(rng());
                    break;
                case 1:
                    doc.insert(pick(doc.size() + 1), pieces[pick(std::size(pieces))]);
                    break;
                case 2:
                    if (!doc.empty()) doc.erase(pick(doc.size()), 1 + pick(3));
                    break;
                default:
                    doc.resize(pick(doc.size() + 1));
                    break;
            }
        }
        const auto result = read_any(doc);
        if (!result) {
            EXPECT_GE(result.error().line, 1u);
            EXPECT_FALSE(result.error().message.empty());
        }
        // The typed readers walk the same input without trouble.
        Reader typed(doc);
        (void)typed.read_u64();
        Reader chars(doc);
        (void)chars.read_char();
    }
}

#ifdef ZEMBRIO_HAVE_NLOHMANN

using nlohmann::ordered_json;

// Builds nlohmann's value from our reader, for a differential check of what is read.
std::expected<ordered_json, Error> to_oracle(Reader& r) {
    auto t = r.peek();
    if (!t) return std::unexpected(t.error());
    switch (*t) {
        case Token::Null: {
            if (auto v = r.read_null(); !v) return std::unexpected(v.error());
            return ordered_json(nullptr);
        }
        case Token::Bool: {
            auto v = r.read_bool();
            if (!v) return std::unexpected(v.error());
            return ordered_json(*v);
        }
        case Token::Number: {
            Reader probe = r;
            if (auto u = probe.read_u64(); u) {
                r = probe;
                return ordered_json(*u);
            }
            probe = r;
            if (auto i = probe.read_i64(); i) {
                r = probe;
                return ordered_json(*i);
            }
            auto f = r.read_f64();
            if (!f) return std::unexpected(f.error());
            return ordered_json(*f);
        }
        case Token::String: {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            return ordered_json(*s);
        }
        case Token::Array: {
            if (auto o = r.begin_array("a sequence"); !o) return std::unexpected(o.error());
            ordered_json out = ordered_json::array();
            while (true) {
                auto more = r.next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return out;
                auto v = to_oracle(r);
                if (!v) return v;
                out.push_back(std::move(*v));
            }
        }
        case Token::Object: {
            if (auto o = r.begin_object("a map"); !o) return std::unexpected(o.error());
            ordered_json out = ordered_json::object();
            while (true) {
                auto key = r.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return out;
                auto v = to_oracle(r);
                if (!v) return v;
                out[**key] = std::move(*v);
            }
        }
    }
    return std::unexpected(r.error("unreachable"));
}

// Every document the writer makes parses in nlohmann/json, pretty-prints there to the
// same bytes, and reads in our reader to the same value.
TEST(DocJsonOracle, WrittenDocumentsMatchNlohmann) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 2000; ++round) {
        Writer pretty;
        Writer compact(Layout::Compact);
        std::mt19937_64 copy = rng;
        write_random(pretty, rng, 0);
        write_random(compact, copy, 0);
        const std::string& out = pretty.text();
        const auto parsed = ordered_json::parse(out);
        ASSERT_EQ(parsed.dump(2), out);
        ASSERT_EQ(parsed.dump(), compact.text());
        Reader r(out);
        auto ours = to_oracle(r);
        ASSERT_TRUE(ours) << ours.error().text();
        ASSERT_TRUE(r.finish());
        ASSERT_EQ(*ours, parsed) << out;
    }
}

// On mutated input our reader and nlohmann agree on whether the text is JSON, but for
// the places where we differ on purpose: a byte-order mark, nesting beyond the limit
// (never reached here) and numbers beyond double range, which skipping does not judge.
TEST(DocJsonOracle, AcceptanceMatchesNlohmann) {
    std::mt19937_64 rng(99);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static constexpr std::string_view pieces[] = {"{",    "}",     "[",       "]",    ",",       ":",  "\"",
                                                  "\\",   "\\u00", "\\udc00", "-",    "0",       "1e", ".",
                                                  "null", "true",  " ",       "\xff", "\xe2\x82"};
    int disagreements = 0;
    for (int round = 0; round < 20000; ++round) {
        Writer w(Layout::Compact);
        write_random(w, rng, 0);
        std::string doc = w.take();
        switch (pick(3)) {
            case 0:
                if (!doc.empty()) doc[pick(doc.size())] = static_cast<char>(rng());
                break;
            case 1:
                doc.insert(pick(doc.size() + 1), pieces[pick(std::size(pieces))]);
                break;
            default:
                doc.resize(pick(doc.size() + 1));
                break;
        }
        // nlohmann also ends its input at a NUL byte.
        if (doc.starts_with("\xef\xbb\xbf") || doc.find('\0') != std::string::npos) continue;
        const bool ours = static_cast<bool>(read_any(doc));
        bool theirs = true;
        try {
            const auto parsed = ordered_json::parse(doc);
            (void)parsed;
        } catch (const nlohmann::json::out_of_range&) {
            continue;  // a number beyond double: we skip unknown values by their syntax alone
        } catch (const nlohmann::json::parse_error&) {
            theirs = false;
        }
        if (ours != theirs) {
            ++disagreements;
            ADD_FAILURE() << "ours " << ours << " theirs " << theirs << ": " << doc;
        }
        if (disagreements > 5) break;
    }
}

#endif

}  // namespace
}  // namespace zembrio::doc_json
