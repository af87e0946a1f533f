#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/util/float_text.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/text.hpp"
#include "core/util/unicode_case.hpp"

namespace zembrio {
namespace {

TEST(Numeric, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(-2.5f), -3.0f);
    EXPECT_EQ(round_half_away(0.5), 1.0);
    EXPECT_EQ(round_half_away(1.49f), 1.0f);
    EXPECT_EQ((round_to<std::int64_t>(-0.5f)), -1);
}

TEST(Numeric, SaturatingCastClampsAndZeroesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ((saturating_cast<std::int64_t>(nan)), 0);
    EXPECT_EQ((saturating_cast<std::int64_t>(inf)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ((saturating_cast<std::int64_t>(-inf)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((saturating_cast<std::uint8_t>(300.0f)), 255);
    EXPECT_EQ((saturating_cast<std::uint8_t>(-4.0f)), 0);
    EXPECT_EQ((saturating_cast<std::uint32_t>(4e9f)), 4000000000u);
    EXPECT_EQ((saturating_cast<std::uint64_t>(1e30)), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ((saturating_cast<std::int32_t>(-7.9f)), -7);
}

TEST(Numeric, RemainderIsNeverNegative) {
    EXPECT_EQ(rem_euclid<std::int64_t>(-1, 5), 4);
    EXPECT_EQ(rem_euclid<std::int64_t>(7, 5), 2);
    EXPECT_EQ(rem_euclid<std::int64_t>(-7, -5), 3);
    EXPECT_EQ(rem_euclid<std::int64_t>(std::numeric_limits<std::int64_t>::min(), -1), 0);
    EXPECT_FLOAT_EQ(rem_euclid(-0.25f, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(rem_euclid(5.5f, 2.0f), 1.5f);
}

TEST(Numeric, FloatMaxMinIgnoreNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(fmax32(nan, 2.0f), 2.0f);
    EXPECT_EQ(fmin32(3.0f, nan), 3.0f);
    EXPECT_EQ(fmax32(1.0f, 2.0f), 2.0f);
}

struct FloatCase {
    double value;
    bool is_f32;
    const char* toml;
    const char* display;
};

TEST(FloatText, ShortestPlainNotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const FloatCase cases[] = {
        {20.0, true, "20.0", "20"},
        {0.35, true, "0.35", "0.35"},
        {static_cast<double>(9.8f), false, "9.800000190734863", "9.800000190734863"},
        {3e38, true, "300000000000000000000000000000000000000.0", "300000000000000000000000000000000000000"},
        {1e-7, true, "0.0000001", "0.0000001"},
        {-1.5, true, "-1.5", "-1.5"},
        {0.0, true, "0.0", "0"},
        {-0.0, true, "-0.0", "-0"},
        {123456.0, false, "123456.0", "123456"},
        {nan, true, "nan", "NaN"},
        {inf, true, "inf", "inf"},
        {-inf, true, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        if (c.is_f32) {
            const auto f = static_cast<float>(c.value);
            EXPECT_EQ(float_toml(f), c.toml) << c.toml;
            EXPECT_EQ(float_display(f), c.display) << c.display;
        } else {
            EXPECT_EQ(float_toml(c.value), c.toml) << c.toml;
            EXPECT_EQ(float_display(c.value), c.display) << c.display;
        }
    }
}

TEST(Text, QuotedDebugForm) {
    using namespace std::string_literals;
    EXPECT_EQ(text::quoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(text::quoted("t\tr\rn\n\0z"s), R"("t\tr\rn\n\0z")");
    EXPECT_EQ(text::quoted("it's \x01 \u00e9"), R"("it's \u{1} é")");
    EXPECT_EQ(text::quoted("\u00a0\u200b"), R"("\u{a0}\u{200b}")");
    EXPECT_EQ(text::quoted_char(U'\''), R"('\'')");
    EXPECT_EQ(text::quoted_char(U'"'), R"('"')");
    EXPECT_EQ(text::quoted_char(U'\x7f'), R"('\u{7f}')");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(text::trim(" \t\u3000x y\u00a0\n"), "x y");
    EXPECT_EQ(text::trim("\u2028"), "");
    EXPECT_EQ(text::trim_start("  a "), "a ");
    EXPECT_EQ(text::trim_end("  a "), "  a");
    EXPECT_EQ(text::trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
}

TEST(Text, Utf8DecodingRejectsInvalidSequences) {
    EXPECT_TRUE(text::is_valid_utf8("\u00e9\U0001F986"));
    const char* invalid[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"};
    for (const char* s : invalid) EXPECT_FALSE(text::is_valid_utf8(s)) << text::quoted(s);
    EXPECT_EQ(text::decode_utf8("a\u00e9"), std::u32string(U"a\u00e9"));
    EXPECT_EQ(text::decode_utf8_lossy("a\xFF"
                                      "b"),
              std::u32string(U"a\uFFFDb"));
    EXPECT_EQ(text::encode_utf8(U"\U0001F986x"), "\U0001F986x");
    EXPECT_EQ(text::char_count("\u00e9t\u00e9"), 3u);
    // One character at an offset: its value and the bytes it takes; none when the
    // sequence there is invalid or cut short, or the offset is at the end.
    const std::string_view duck = "a\U0001F986";  // F0 9F A6 86
    ASSERT_TRUE(text::utf8_at(duck, 1));
    EXPECT_EQ(text::utf8_at(duck, 1)->value, U'\U0001F986');
    EXPECT_EQ(text::utf8_at(duck, 1)->length, 4u);
    EXPECT_EQ(text::utf8_at(duck, 0)->length, 1u);
    EXPECT_FALSE(text::utf8_at(duck, 2));  // a continuation byte
    EXPECT_FALSE(text::utf8_at(duck.substr(0, 4), 1));
    EXPECT_FALSE(text::utf8_at(duck, 5));
    EXPECT_TRUE(text::is_scalar_value(U'\U0010FFFF'));
    EXPECT_FALSE(text::is_scalar_value(static_cast<char32_t>(0xDFFF)));
    EXPECT_FALSE(text::is_scalar_value(static_cast<char32_t>(0x110000)));
}

TEST(Text, UnicodeCaseMappingOfTypedNames) {
    // Expected values from Python's str.lower and str.upper.
    const std::string s = "Straße ÀÞ Ÿÿ Ĳĳ Łł Žž ΆΈΏ Σσς ЀЯжѠ Ա Ｚｚ ıſµ Ḁẞ Ệ 中";
    EXPECT_EQ(text::unicode_lower(s), "straße àþ ÿÿ ĳĳ łł žž άέώ σσς ѐяжѡ ա ｚｚ ıſµ ḁß ệ 中");
    EXPECT_EQ(text::to_upper(s), "STRASSE ÀÞ ŸŸ ĲĲ ŁŁ ŽŽ ΆΈΏ ΣΣΣ ЀЯЖѠ Ա ＺＺ ISΜ Ḁẞ Ệ 中");
    EXPECT_EQ(text::unicode_lower("\u0130"), "i\u0307");
    EXPECT_EQ(text::unicode_lower("A\xff"), "A\xff");  // not UTF-8: kept as it is
}

TEST(Text, AsciiCaseFoldingLeavesOtherLetters) {
    EXPECT_EQ(text::ascii_lower("ChRoMe.EXE \u00c9"), "chrome.exe \u00c9");
    EXPECT_EQ(text::ascii_upper("big_1 \u00e9"), "BIG_1 \u00e9");
    EXPECT_TRUE(text::equals_ignore_ascii_case("SiNe", "sine"));
    EXPECT_FALSE(text::equals_ignore_ascii_case("sine", "sin"));
}

TEST(Format, Placeholders) {
    EXPECT_EQ(format("config fps_cap {} invalid, using {}", 0u, 30u), "config fps_cap 0 invalid, using 30");
    EXPECT_EQ(format("{} and {:?}", 20.0f, "x\"y"), R"(20 and "x\"y")");
    EXPECT_EQ(format("ZEMBRIO_TRACE {:.3} {}", 1532.0714, "popup.first-frame"),
              "ZEMBRIO_TRACE 1532.071 popup.first-frame");
    EXPECT_EQ(format("frame_{:04}.png", 7), "frame_0007.png");
    EXPECT_EQ(format("{{literal}} {}", 'c'), "{literal} c");
    EXPECT_EQ(format("{:?}", U'\n'), "'\\n'");
    EXPECT_EQ(format("{}", static_cast<unsigned __int128>(18446744073709551615ull) * 10),
              "184467440737095516150");
    EXPECT_EQ(format("{} {}", true, -3), "true -3");
    EXPECT_EQ(format("no args {}"), "no args {}");
}

TEST(Format, FixedPrecisionLongerThanAnyBufferIsWrittenWhole) {
    // Expected digits from python3: '%.400f' % 1e308 (710 characters).
    const std::string text = format("{:.400}", 1e308);
    EXPECT_EQ(text.size(), 710u);
    EXPECT_TRUE(text.starts_with("1000000000000000010979063")) << text.substr(0, 30);
    EXPECT_EQ(text.substr(309, 2), ".0");
    EXPECT_EQ(text.find_first_not_of('0', 310), std::string::npos);
}

}  // namespace
}  // namespace zembrio
