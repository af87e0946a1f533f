// Hand-written cases for what the tomllib corpus cannot check: the TOML 1.1 additions,
// exact integers and raw literals, spans, key order and the error display.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/toml/reader.hpp"
#include "tests/core/toml_test_support.hpp"

namespace zembrio::toml {
namespace {

using testing::dump;

struct DumpCase {
    const char* text;
    const char* expected;
};

TEST(TomlReader, ReadsTheTomlOnePointOneAdditions) {
    const DumpCase cases[] = {
        // Newlines, comments and trailing commas in inline tables.
        {"tbl = { key = \"a string\", moar-tbl = { key = 1, }, }\n",
         "{\n  \"tbl\" = {\n    \"key\" = str \"a string\"\n    \"moar-tbl\" = {\n      \"key\" = int 1\n    "
         "}\n  }\n}\n"},
        {"t = {\n  a = 1, # one\n\n  b.c = 2,\n}\n",
         "{\n  \"t\" = {\n    \"a\" = int 1\n    \"b\" = {\n      \"c\" = int 2\n    }\n  }\n}\n"},
        {"t = {\r\n}\n", "{\n  \"t\" = {}\n}\n"},
        // The \e and \xHH escapes (\xHH is a code point up to 255, not a byte).
        {"csi = \"\\e[\"\n", "{\n  \"csi\" = str \"\\u001b[\"\n}\n"},
        {"s = \"\\x00;\\x61;\\xE9\"\nm = \"\"\"\\x41\\e\"\"\"\n",
         "{\n  \"m\" = str \"A\\u001b\"\n  \"s\" = str \"\\u0000;a;\xc3\xa9\"\n}\n"},
        // Seconds may be left out.
        {"dt = 2010-02-03 14:15\nt = 14:15\nodt = 2010-02-03T14:15+01:00\n",
         "{\n  \"dt\" = datetime-local 2010-02-03T14:15:00\n  \"odt\" = datetime 2010-02-03T14:15:00+01:00\n"
         "  \"t\" = time 14:15:00\n}\n"},
        // Tab and every character from U+0080 on (C1 controls included) may stand in comments.
        {"# \t \xc2\x80 \xc2\x9f \xef\xbb\xbf\r\na = 1 # \t\xc2\x85", "{\n  \"a\" = int 1\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = parse(c.text);
        ASSERT_TRUE(doc.has_value()) << doc.error().display();
        EXPECT_EQ(dump(*doc), c.expected);
    }
}

TEST(TomlReader, RefusesWhatTomlOnePointOneStillForbids) {
    const std::string cases[] = {
        "t = { , }\n",
        "t = { a = 1,, }\n",
        "t = { a\n= 1 }\n",
        "t = { a =\n1 }\n",
        "t = 14:15.5\n",
        "s = \"\\x4\"\n",
        "s = \"\\xG0\"\n",
        "s = '\\e'x\n",
        "# \x0c\n",
        std::string("# \x00\n", 4),
        "dt = 2010-02-03 14\n",
        "t = 14:1\n",
        "a = 1979-05-27T07:32Zx\n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(testing::dump_quote(text));
        EXPECT_FALSE(parse(text).has_value());
    }
}

TEST(TomlReader, KeepsIntegersExactTo128BitsAndNumberLiterals) {
    const auto doc = parse(
        "u64 = 18446744073709551615\n"
        "i128min = -170141183460469231731687303715884105728\n"
        "u128 = 170141183460469231731687303715884105728\n"
        "over = 340282366920938463463374607431768211456\n"
        "under = 1_000\n"
        "f = 1e999\n"
        "i = -inf\n"
        "neg = -0\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    const Node& root = doc->root();
    const Integer& u64 = root.find("u64")->as_integer();
    EXPECT_TRUE(u64.fits_u64());
    EXPECT_FALSE(u64.fits_i64());
    EXPECT_EQ(u64.to_u64(), 18446744073709551615ull);
    const Integer& min = root.find("i128min")->as_integer();
    EXPECT_TRUE(min.fits_i128());
    EXPECT_EQ(min.decimal(), "-170141183460469231731687303715884105728");
    EXPECT_EQ(min.to_i128(), static_cast<__int128>(static_cast<unsigned __int128>(1) << 127));
    const Integer& u128 = root.find("u128")->as_integer();
    EXPECT_FALSE(u128.fits_i128());
    EXPECT_FALSE(u128.overflowed);
    EXPECT_TRUE(root.find("over")->as_integer().overflowed);
    EXPECT_EQ(doc->raw(*root.find("under")), "1_000");
    EXPECT_EQ(root.find("under")->as_integer().to_i64(), 1000);
    EXPECT_TRUE(root.find("f")->as_float().overflowed);
    EXPECT_TRUE(std::isinf(root.find("f")->as_float().value));
    EXPECT_FALSE(root.find("i")->as_float().overflowed);
    EXPECT_EQ(doc->raw(*root.find("f")), "1e999");
    EXPECT_FALSE(root.find("neg")->as_integer().negative);
}

TEST(TomlReader, GivesEveryKeyAndValueItsSpan) {
    const std::string text =
        "max = \"5\"\n"    // 0..10
        "[balloons]\n"     // 10..21
        "a.b = [1, 2]\n"   // 21..34
        "t = { x = 1 }\n"  // 34..48
        "[[list]]\n"       // 48..57
        "[deep.er]\n";     // 57..67
    const auto doc = parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    auto text_of = [&](Span s) { return text.substr(s.start, s.end - s.start); };
    const Node& root = doc->root();
    EXPECT_EQ(root.span, (Span{0, text.size()}));
    EXPECT_EQ(text_of(root.find("max")->span), "\"5\"");
    EXPECT_EQ(text_of(root.as_table().entries.at("max").key_span), "max");
    const Node& balloons = *root.find("balloons");
    EXPECT_EQ(text_of(balloons.span), "[balloons]");
    EXPECT_EQ(balloons.as_table().origin, TableOrigin::Header);
    const Node& a = *balloons.find("a");
    EXPECT_EQ(text_of(a.span), "a");
    EXPECT_EQ(a.as_table().origin, TableOrigin::Dotted);
    EXPECT_EQ(text_of(a.find("b")->span), "[1, 2]");
    EXPECT_EQ(text_of(a.find("b")->as_array().elements[1].span), "2");
    EXPECT_EQ(text_of(balloons.find("t")->span), "{ x = 1 }");
    const Node& list = *root.find("list");
    ASSERT_TRUE(list.as_array().of_tables);
    EXPECT_EQ(text_of(list.as_array().elements[0].span), "[[list]]");
    EXPECT_EQ(root.find("deep")->as_table().origin, TableOrigin::Implicit);
    EXPECT_EQ(text_of(root.find("deep")->span), "deep");
    EXPECT_EQ(text_of(root.find("deep")->find("er")->span), "[deep.er]");
}

TEST(TomlReader, SpansAfterAByteOrderMarkCountFromTheWholeText) {
    const std::string text =
        "\xEF\xBB\xBF"
        "a = 1\n";
    const auto doc = parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    EXPECT_EQ(doc->root().find("a")->span, (Span{7, 8}));
}

TEST(TomlReader, IteratesTablesInAscendingByteOrder) {
    const auto doc = parse("zeta = 1\nalpha = 2\nMid = 3\n\"\xc3\xa9\" = 4\n_x = 5\n\"\" = 6\n");
    ASSERT_TRUE(doc.has_value());
    std::string order;
    for (const auto& [key, entry] : doc->root().as_table().entries) order += "[" + key + "]";
    EXPECT_EQ(order, "[][Mid][_x][alpha][zeta][\xc3\xa9]");
}

struct DisplayCase {
    const char* text;
    const char* display;
};

TEST(TomlReader, ShowsSyntaxErrorsWithLineColumnAndCaret) {
    const DisplayCase cases[] = {
        {"a = 1\na = 2\n",
         "TOML parse error at line 2, column 1\n"
         "  |\n"
         "2 | a = 2\n"
         "  | ^\n"
         "duplicate key: `a`\n"},
        {"[t]\nkey = 1\n[t]\n",
         "TOML parse error at line 3, column 2\n"
         "  |\n"
         "3 | [t]\n"
         "  |  ^\n"
         "duplicate key: `t`\n"},
        // The carriage return of a CRLF line end is not quoted; columns count characters.
        {"a = 1\r\ns = \"\xc3\xa9\" x\r\n",
         "TOML parse error at line 2, column 9\n"
         "  |\n"
         "2 | s = \"\xc3\xa9\" x\n"
         "  |         ^\n"
         "expected a newline after a value, found `x`\n"},
        // After a leading byte-order mark, positions are those of the text after it.
        {"\xEF\xBB\xBF"
         "a = 1 x\n",
         "TOML parse error at line 1, column 7\n"
         "  |\n"
         "1 | a = 1 x\n"
         "  |       ^\n"
         "expected a newline after a value, found `x`\n"},
        {"\xEF\xBB\xBF"
         "a = 1\n\xEF\xBB\xBF"
         "b = 2\n",
         "TOML parse error at line 2, column 1\n"
         "  |\n"
         "2 | \xEF\xBB\xBF"
         "b = 2\n"
         "  | ^\n"
         "expected a key or a table header, found a non-ASCII character\n"},
        // Control characters in comments: the caret on the character, also in a last line
        // without a line feed and in a comment after a value or a header. The quoted line
        // shows each escaped (none of the file's reaches a console or a box), the carets
        // under the whole escape.
        {"a = 1\n# last \x7f",
         "TOML parse error at line 2, column 8\n"
         "  |\n"
         "2 | # last \\u{7f}\n"
         "  |        ^^^^^^\n"
         "the control character U+007F is not allowed in a comment\n"},
        {"a = 1 # x\x10y\n",
         "TOML parse error at line 1, column 10\n"
         "  |\n"
         "1 | a = 1 # x\\u{10}y\n"
         "  |          ^^^^^^\n"
         "the control character U+0010 is not allowed in a comment\n"},
        {"[t] #\x1f\n",
         "TOML parse error at line 1, column 6\n"
         "  |\n"
         "1 | [t] #\\u{1f}\n"
         "  |      ^^^^^^\n"
         "the control character U+001F is not allowed in a comment\n"},
        {"a = [\n  1, # x\ry\n]\n",
         "TOML parse error at line 2, column 9\n"
         "  |\n"
         "2 |   1, # x\\ry\n"
         "  |         ^^\n"
         "a carriage return must be followed by a line feed\n"},
        // An ESC sequence that would clear a console, a title change, a C1 control (U+009B,
        // which some consoles take as ESC [) on the line of another error; a tab stays.
        {"s = \"\x1b[2J\"\n",
         "TOML parse error at line 1, column 6\n"
         "  |\n"
         "1 | s = \"\\u{1b}[2J\"\n"
         "  |      ^^^^^^\n"
         "the control character U+001B must be escaped in a string\n"},
        // An escape of DEL, which the reason does not quote.
        {"s = \"\\\x7f\"\n",
         "TOML parse error at line 1, column 6\n"
         "  |\n"
         "1 | s = \"\\\\u{7f}\"\n"
         "  |      ^^^^^^^\n"
         "invalid escape sequence\n"},
        {"# \x1b]0;x\x07\n",
         "TOML parse error at line 1, column 3\n"
         "  |\n"
         "1 | # \\u{1b}]0;x\\u{7}\n"
         "  |   ^^^^^^\n"
         "the control character U+001B is not allowed in a comment\n"},
        {"a = 1\tx # \xc2\x9b"
         "2J\n",
         "TOML parse error at line 1, column 7\n"
         "  |\n"
         "1 | a = 1\tx # \\u{9b}2J\n"
         "  |       ^\n"
         "expected a newline after a value, found `x`\n"},
        {"\n\n\n\n\n\n\n\n\n\nlong = 0x_1\n",
         "TOML parse error at line 11, column 8\n"
         "   |\n"
         "11 | long = 0x_1\n"
         "   |        ^^^^\n"
         "invalid integer `0x_1`\n"},
    };
    for (const auto& c : cases) {
        const auto doc = parse(c.text);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().display(), c.display);
    }
}

TEST(TomlReader, ErrorDisplayCutsCaretsAtTheLineEndAndNeedsBothSourceAndSpan) {
    Error e("invalid type: string \"5\", expected usize", Span{6, 9});
    e.key_path = {"balloons", "max"};
    EXPECT_EQ(e.display(), "invalid type: string \"5\", expected usize\nin `balloons.max`\n");
    e.source = "max = \"5\"\n";
    EXPECT_EQ(e.display(),
              "TOML parse error at line 1, column 7\n"
              "  |\n"
              "1 | max = \"5\"\n"
              "  |       ^^^\n"
              "invalid type: string \"5\", expected usize\n");
    Error multi("bad", Span{4, 14});
    multi.source = "s = \"\"\"ab\ncd\"\"\"\n";
    EXPECT_EQ(multi.display(),
              "TOML parse error at line 1, column 5\n"
              "  |\n"
              "1 | s = \"\"\"ab\n"
              "  |     ^^^^^\n"
              "bad\n");
    Error at_end("unterminated", Span{3, 3});
    at_end.source = "a =";
    EXPECT_EQ(at_end.display(),
              "TOML parse error at line 1, column 4\n  |\n1 | a =\n  |    ^\nunterminated\n");
    EXPECT_EQ(Error("plain").display(), "plain\n");
    // A key path without source is cut as a quoted value is.
    Error deep("bad");
    deep.key_path = {std::string(100, 'k'), "max"};
    EXPECT_EQ(deep.display(), "bad\nin `" + std::string(40, 'k') + "\u2026`\n");
}

// A line longer than 80 characters is quoted as an 80-character slice around the error (40
// characters before it where the line allows), a cut marked by "…" (one character), the
// caret under the error; the header keeps the true column.
TEST(TomlReader, ErrorDisplayQuotesABoundedSliceOfALongLine) {
    // "0123456789" repeated: character i is the digit i % 10.
    const auto digits = [](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) s += static_cast<char>('0' + i % 10);
        return s;
    };
    const std::string e = "\u2026";
    const auto repeat = [](std::string_view piece, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    // 59 a, a euro sign (3 bytes) at character 60, b up to character 137, "é" (2 bytes) at
    // 137 and 138, then c: the slice around character 100 starts and ends on those signs.
    const std::string mixed =
        std::string(60, 'a') + "\u20ac" + std::string(76, 'b') + "\u00e9\u00e9" + std::string(60, 'c');
    const std::size_t mixed_at = 60 + 3 + 39;  // byte of character 100, a 'b'
    struct Case {
        const char* name;
        std::string source;
        Span span;
        std::string display;
    };
    const Case cases[] = {
        {"80 characters: whole",
         digits(0, 80),
         {70, 73},
         "TOML parse error at line 1, column 71\n  |\n1 | " + digits(0, 80) + "\n  |" + std::string(71, ' ') +
             "^^^\nbad\n"},
        {"error near the start: cut after",
         digits(0, 200),
         {5, 8},
         "TOML parse error at line 1, column 6\n  |\n1 | " + digits(0, 79) + e + "\n  |" +
             std::string(6, ' ') + "^^^\nbad\n"},
        {"error near the end: cut before",
         digits(0, 200),
         {190, 193},
         "TOML parse error at line 1, column 191\n  |\n1 | " + e + digits(121, 200) + "\n  |" +
             std::string(71, ' ') + "^^^\nbad\n"},
        {"error at the end of the line: cut before, caret after it",
         "k = 1\n" + digits(0, 200) + "\nz = 2\n",
         {206, 206},
         "TOML parse error at line 2, column 201\n  |\n2 | " + e + digits(121, 200) + "\n  |" +
             std::string(81, ' ') + "^\nbad\n"},
        {"error in the middle: cut on both sides, carets end with the slice",
         digits(0, 200),
         {100, 190},
         "TOML parse error at line 1, column 101\n  |\n1 | " + e + digits(60, 138) + e + "\n  |" +
             std::string(42, ' ') + std::string(38, '^') + "\nbad\n"},
        {"multi-byte characters at both cuts",
         mixed,
         {mixed_at, mixed_at + 1},
         "TOML parse error at line 1, column 101\n  |\n1 | " + e + "\u20ac" + std::string(76, 'b') +
             "\u00e9" + e + "\n  |" + std::string(42, ' ') + "^\nbad\n"},
        {"a multi-byte line is cut by characters, a caret per character",
         repeat("\u20ac", 200),
         {300, 306},
         "TOML parse error at line 1, column 101\n  |\n1 | " + e + repeat("\u20ac", 78) + e + "\n  |" +
             std::string(42, ' ') + "^^\nbad\n"},
        // `monitor = "日本日本"`: 14 bytes under 6 characters.
        {"carets count characters",
         "monitor = \"\u65e5\u672c\u65e5\u672c\"\n",
         {10, 24},
         "TOML parse error at line 1, column 11\n  |\n1 | monitor = \"\u65e5\u672c\u65e5\u672c\"\n  |" +
             std::string(11, ' ') + "^^^^^^\nbad\n"},
        // A line of NUL bytes shows each as "\0": 39 of them fill the 79 characters before
        // the "…" but one.
        {"an escaped line is cut by the characters it shows",
         std::string(200, '\0'),
         {0, 1},
         "TOML parse error at line 1, column 1\n  |\n1 | " + repeat("\\0", 39) + e + "\n  | ^^\nbad\n"},
        {"an invalid byte is one character",
         std::string(100, 'a') + "\xff" + std::string(100, 'a'),
         {100, 101},
         "TOML parse error at line 1, column 101\n  |\n1 | " + e + std::string(40, 'a') + "\ufffd" +
             std::string(37, 'a') + e + "\n  |" + std::string(42, ' ') + "^\nbad\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error("bad", c.span);
        error.source = c.source;
        EXPECT_EQ(error.display(), c.display);
    }
}

// The encoding check before a parse: what it lets through, when it names UTF-16 (by where
// the zero bytes fall, whatever the first characters), and the NUL bytes of a file that is
// no UTF-16, said as such at the first of them.
TEST(TomlReader, EncodingCheckPassesUtf8NamesUtf16AndSaysWhereNulBytesStart) {
    for (const std::string_view ok : {std::string_view(""), std::string_view("a = 1\n"),
                                      std::string_view("\xEF\xBB\xBF"
                                                       "a = \"\u00e9\u20ac\U0001F986\"\n")}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ok)));
        EXPECT_EQ(encoding_error(ok), std::nullopt);
    }
    const std::string nul =
        "the file holds NUL bytes, the first one marked above: it must be UTF-8 text without them\n";
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::string display;
    };
    const Case cases[] = {
        // The bytes as python's str.encode('utf-16-le' / 'utf-16-be') gives them.
        {"ASCII, little-endian", "a\0b\0"s, "the file is UTF-16 and must be saved as UTF-8\n"},
        {"ASCII, big-endian", "\0a\0b"s, "the file is UTF-16 and must be saved as UTF-8\n"},
        {"`# 設定`, little-endian", "#\0 \0-\x8a\x9a[\r\0\n\0"s,
         "the file is UTF-16 and must be saved as UTF-8\n"},
        {"`# 設定`, big-endian", "\0#\0 \x8a-[\x9a\0\r\0\n"s,
         "the file is UTF-16 and must be saved as UTF-8\n"},
        {"U+3000 puts a zero on the other side",
         "a\0\0"
         "0b\0 \0=\0 \0"
         "1\0\n\0"s,
         "the file is UTF-16 and must be saved as UTF-8\n"},
        // Zeros that no UTF-16 text has: NUL bytes, the first one marked.
        {"zero-filled", std::string(4096, '\0'),
         "TOML parse error at line 1, column 1\n  |\n1 | " +
             [] {
                 std::string s;
                 for (int i = 0; i < 39; ++i) s += "\\0";
                 return s;
             }() +
             "\u2026\n  | ^^\n" + nul},
        {"a good file behind two NUL bytes", "\0\0fps_cap = 30\n"s,
         "TOML parse error at line 1, column 1\n  |\n1 | \\0\\0fps_cap = 30\n  | ^^\n" + nul},
        {"one NUL byte, too few to be UTF-16", "a = 1\n# x\0\n"s,
         "TOML parse error at line 2, column 4\n  |\n2 | # x\\0\n  |    ^^\n" + nul},
        {"a pair of zeros is no character", "a\0b\0\0\0"s,
         "TOML parse error at line 1, column 2\n  |\n1 | a\\0b\\0\\0\\0\n  |  ^^\n" + nul},
        // Whichever comes first of a NUL byte and a byte that is not UTF-8; after a mark,
        // positions are those of the text after it.
        {"a NUL byte before a byte that is not UTF-8", "\xEF\xBB\xBF\0\xE9"s,
         "TOML parse error at line 1, column 1\n  |\n1 | \\0\uFFFD\n  | ^^\n" + nul},
        {"a byte that is not UTF-8 after a mark",
         "\xEF\xBB\xBF"
         "k = \"\xE9\"\n\0"s,
         "TOML parse error at line 1, column 6\n  |\n1 | k = \"\uFFFD\"\n  |      ^\n"
         "invalid UTF-8 (byte 0xE9): the file must be saved as UTF-8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = encoding_error(c.bytes);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->display(), c.display);
    }
}

TEST(TomlReader, DateTimeTextIsTheCanonicalTomlForm) {
    const auto doc = parse(
        "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 00:32:00.500-07:00\nc = 1979-05-27\nd = 07:32\n"
        "e = 1979-05-27T07:32:00.123456789123\n");
    ASSERT_TRUE(doc.has_value());
    const Node& r = doc->root();
    EXPECT_EQ(r.find("a")->as_datetime().text(), "1979-05-27T07:32:00Z");
    EXPECT_EQ(r.find("b")->as_datetime().text(), "1979-05-27T00:32:00.5-07:00");
    EXPECT_EQ(r.find("c")->as_datetime().text(), "1979-05-27");
    EXPECT_EQ(r.find("d")->as_datetime().text(), "07:32:00");
    EXPECT_EQ(r.find("e")->as_datetime().text(), "1979-05-27T07:32:00.123456789");
}

}  // namespace
}  // namespace zembrio::toml
