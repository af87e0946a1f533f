#include "core/config_edit.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"

namespace zembrio {
namespace {

using namespace config_edit;
using Opt = std::optional<std::string>;

TEST(ConfigEdit, LineEndingAndLineTests) {
    EXPECT_EQ(detect_line_ending(""), "\n");
    EXPECT_EQ(detect_line_ending("a\r\nb\r\n"), "\r\n");
    // Three line feeds is not less than twice one CR LF.
    EXPECT_EQ(detect_line_ending("a\nb\nc\r\n"), "\n");
    EXPECT_EQ(detect_line_ending("a\nb\r\nc\r\n"), "\r\n");

    EXPECT_EQ(strip_comment("a = \"x # y\"  # c"), "a = \"x # y\"");
    EXPECT_EQ(strip_comment("a = \"x \\\" # y\" # c"), "a = \"x \\\" # y\"");
    EXPECT_EQ(strip_comment("a = 'x # y'"), "a = 'x");

    EXPECT_TRUE(is_header_line("[sky]"));
    EXPECT_TRUE(is_header_line("  [sky  # open"));
    EXPECT_TRUE(is_header_line("[[personality]] # c"));
    EXPECT_FALSE(is_header_line("[[personality]"));
    EXPECT_FALSE(is_header_line("x = [1]"));
    EXPECT_EQ(table_header_name(" [ \"sky\" ] # c"), Opt("sky"));
    EXPECT_EQ(table_header_name("[a.b]"), Opt("a.b"));
    EXPECT_EQ(table_header_name("[sky"), std::nullopt);
    EXPECT_EQ(array_header_name("[[ personality ]]"), Opt("personality"));
    EXPECT_EQ(array_header_name("[sky]"), std::nullopt);

    EXPECT_EQ(bracket_depth("= [1, [2"), 2);
    EXPECT_EQ(bracket_depth("= [\"]\", ']', { # ]"), 2);
    EXPECT_EQ(bracket_depth("]]"), -2);
}

TEST(ConfigEdit, ValueSpans) {
    // The span starts after '=' and ends before the comment of a single-line value.
    const std::string t = "fps_cap=30   # mine\n[sky]\nenabled = true\n";
    auto span = find_value_span(t, "", "fps_cap");
    ASSERT_TRUE(span);
    EXPECT_EQ(t.substr(span->start, span->end - span->start), "30");
    EXPECT_EQ(find_value_span(t, "sky", "fps_cap"), std::nullopt);
    EXPECT_EQ(find_value_span(t, "", "enabled"), std::nullopt);

    // A multi-line value runs to the end of its closing line, comment included.
    const std::string m = "[browsers]\nnames = [\n  \"a\",\n  \"b\" ] # end\nrestore_on_close = true\n";
    span = find_value_span(m, "browsers", "names");
    ASSERT_TRUE(span);
    EXPECT_EQ(m.substr(span->start, span->end - span->start), " [\n  \"a\",\n  \"b\" ] # end");

    // Indexes: [[personality]] tables count 0, 1, ... through the whole file, as the
    // array's elements do.
    const std::string p = "[[personality]]\nbob = 1.0\n[[personality]]\nbob = 2.0\n";
    span = find_value_span(p, "personality", "#1.bob");
    ASSERT_TRUE(span);
    EXPECT_EQ(p.substr(span->start, span->end - span->start), " 2.0");
    EXPECT_EQ(find_value_span(p, "personality", "#+1.bob"), span);
    EXPECT_EQ(find_value_span(p, "personality", "#2.bob"), std::nullopt);
    // Other tables between them (a plain one, another array, a header inside a
    // multi-line string) do not restart the count.
    const std::string q =
        "[[personality]]\nbob = 1.0\n[sky]\n[[personality]]\nbob = 2.0\n[[backdrop]]\nbob = 9.0\n"
        "[message]\ntext = \"\"\"\n[[personality]]\n\"\"\"\n[[personality]]\nbob = 3.0\n";
    for (const auto& [selector, want] : {std::pair<std::string, std::optional<std::string>>{"#0.bob", " 1.0"},
                                         {"#1.bob", " 2.0"},
                                         {"#2.bob", " 3.0"},
                                         {"#3.bob", std::nullopt}}) {
        span = find_value_span(q, "personality", selector);
        EXPECT_EQ(span ? std::optional(q.substr(span->start, span->end - span->start)) : std::nullopt, want)
            << selector;
    }
    // A selector that does not read as one is a plain key that matches no line.
    EXPECT_EQ(find_value_span(p, "personality", "#x.bob"), std::nullopt);
}

struct EditCase {
    const char* name;
    std::string text;
    std::string table;
    std::string key;
    std::string literal;
    Opt want;
};

TEST(ConfigEdit, SetKeyCases) {
    const std::vector<EditCase> cases = {
        {"splice keeps comment spacing", "fps_cap=30   # mine\n", "", "fps_cap", "60",
         "fps_cap= 60   # mine\n"},
        {"crlf kept", "a = 1\r\nfps_cap = 0  # x\r\n", "", "fps_cap", "30", "a = 1\r\nfps_cap = 30  # x\r\n"},
        {"double-quoted hash replaced whole", "[message]\ntext = \"a # b\" # c\n", "message", "text", "\"X\"",
         "[message]\ntext = \"X\" # c\n"},
        {"single-quoted cut at hash", "[message]\ntext = 'a # b'\n", "message", "text", "\"X\"",
         "[message]\ntext = \"X\" # b'\n"},
        {"multi-line array replaced whole", "[browsers]\nnames = [\n  \"a\",\n] # old\nx = 1\n", "browsers",
         "names", "[\"b\"]", "[browsers]\nnames = [\"b\"]\nx = 1\n"},
        {"table with only header", "[sky]\n[weather]\n", "sky", "enabled", "false",
         "[sky]\nenabled = false\n[weather]\n"},
        {"comment above next header stays above", "[sky]\nenabled = true\n# weather next\n[weather]\n", "sky",
         "time_of_day", "0.5", "[sky]\nenabled = true\n# weather next\ntime_of_day = 0.5\n[weather]\n"},
        {"top level first when file starts with header", "[sky]\nenabled = true\n", "", "fps_cap", "30",
         "fps_cap = 30\n[sky]\nenabled = true\n"},
        {"top level after last key", "# c\na = 1\n\n[sky]\n", "", "b", "2", "# c\na = 1\nb = 2\n\n[sky]\n"},
        {"last line without line feed", "[sky]\nenabled = true", "sky", "time_of_day", "0.5",
         "[sky]\nenabled = true\ntime_of_day = 0.5\n"},
        {"missing table appended", "a = 1\n", "grass", "tile", "\"moss\"",
         "a = 1\n\n[grass]\ntile = \"moss\"\n"},
        {"missing table in crlf file", "a = 1\r\n", "grass", "tile", "\"m\"",
         "a = 1\r\n\r\n[grass]\r\ntile = \"m\"\r\n"},
        {"section as top-level key refused", "grass = { tile = \"a\" }\n", "grass", "tile", "\"b\"",
         std::nullopt},
        {"empty text", "", "sky", "enabled", "true", "[sky]\nenabled = true\n"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(set_key(tc.text, tc.table, tc.key, tc.literal), tc.want);
    }
}

TEST(ConfigEdit, RemovalsAndArrayTables) {
    EXPECT_EQ(apply_table_edits("[grass]\nx = 1\n", "grass", {{"tile", std::nullopt}}),
              Opt("[grass]\nx = 1\n"));
    EXPECT_EQ(apply_table_edits("[grass]\ntile = \"a\" # c\nx = 1\n", "grass", {{"tile", std::nullopt}}),
              Opt("[grass]\nx = 1\n"));
    EXPECT_EQ(apply_table_edits("[b]\nnames = [\n 1,\n]\nx = 1\n", "b", {{"names", std::nullopt}}),
              Opt("[b]\nx = 1\n"));
    EXPECT_EQ(apply_table_edits("grass = 1\n", "grass", {{"tile", std::nullopt}}), std::nullopt);
    EXPECT_EQ(apply_table_edits("[sky]\n", "sky", {{"enabled", "true"}, {"time_of_day", "0.5"}}),
              Opt("[sky]\nenabled = true\ntime_of_day = 0.5\n"));

    const std::string three =
        "a = 1\n[[personality]]\nbob = 1\n[[personality]]\n# c\n[[personality]]\n\n[weather]\n"
        "[[personality]]\nbob = 9\n";
    EXPECT_EQ(replace_array_tables(three, "personality", "[[personality]]\nhop = 1\n"),
              Opt("a = 1\n[[personality]]\nhop = 1\n[weather]\n"));
    // Runs split by other tables all go; the block takes the first one's place.
    EXPECT_EQ(replace_array_tables("[[personality]]\nbob = 1\n[sky]\nx = 1\n[[personality]]\nbob = 2\n"
                                   "[weather]\n[[personality]]\nbob = 3\n# end\n",
                                   "personality", "[[personality]]\nhop = 1\n"),
              Opt("[[personality]]\nhop = 1\n[sky]\nx = 1\n[weather]\n"));
    EXPECT_EQ(replace_array_tables("a = 1\n", "personality", ""), Opt("a = 1\n\n"));
    EXPECT_EQ(replace_array_tables("personality = []\n", "personality", ""), std::nullopt);
}

TEST(ConfigEdit, RenderersAndPersonalityEntries) {
    EXPECT_EQ(render_table_block("grass", std::pair<std::string, std::string>{"tile", "\"a\""}, "\r\n"),
              "[grass]\r\ntile = \"a\"\r\n");
    PersonalityConfig p{"big_1", 1.17f, 1.0f, -2, 0.35f, Rgb{1, 2, 255}};
    EXPECT_EQ(
        render_array_table_block("personality", personality_entries(p), "\n"),
        "[[personality]]\nslot = \"big_1\"\nbob = 1.1699999570846558\ngait_speed = 1.0\nphase_offset = -2\n"
        "hop = 0.3499999940395355\ncolor = [1, 2, 255]\n");
    AssignmentsConfig a;
    a.small_2 = "duck";
    EXPECT_EQ(rewrite_assignments_table("x = 1\n[assignments]\n# gone\nbig_1 = \"old\"\n[sky]\n", a),
              Opt("x = 1\n[assignments]\nsmall_2 = \"duck\"\n[sky]\n"));
    EXPECT_EQ(rewrite_assignments_table("x = 1\n", AssignmentsConfig{}), Opt("x = 1\n\n[assignments]\n"));
}

// An [assignments] written inline or as dotted keys keeps its form; every other line
// stays byte for byte.
TEST(ConfigEdit, AssignmentsInlineAndDottedStayInTheirForm) {
    AssignmentsConfig a;
    a.big_1 = "duck";
    a.small_2 = "it's";
    struct Case {
        const char* name;
        std::string text;
        AssignmentsConfig wanted;
        Opt want;
    };
    const std::vector<Case> cases = {
        {"inline", "# top\nassignments = { big_2 = \"x\", note = 1 } # mine\nfps_cap = 30\n[sky]\n", a,
         "# top\nassignments = { big_1 = \"duck\", small_2 = \"it's\" } # mine\nfps_cap = 30\n[sky]\n"},
        {"inline emptied", "assignments = { big_2 = \"x\" }\r\n", {}, "assignments = {}\r\n"},
        {"inline filled", "assignments = {}\n", a,
         "assignments = { big_1 = \"duck\", small_2 = \"it's\" }\n"},
        {"inline over lines", "assignments = {\n  big_2 = \"x\",\n}\nfps_cap = 30\n", a,
         "assignments = { big_1 = \"duck\", small_2 = \"it's\" }\nfps_cap = 30\n"},
        {"dotted",
         "fps_cap = 30\nassignments.big_2 = \"x\" # old\n# keep\nassignments . small_1 = \"y\"\n[sky]\n", a,
         "fps_cap = 30\nassignments.big_1 = \"duck\"\nassignments.small_2 = \"it's\"\n# keep\n[sky]\n"},
        {"dotted emptied", "assignments.big_2 = \"x\"\nfps_cap = 30\n", {}, "fps_cap = 30\n"},
        {"dotted in another table", "[sky]\nassignments.big_2 = \"x\"\n", a,
         "[sky]\nassignments.big_2 = \"x\"\n\n[assignments]\nbig_1 = \"duck\"\nsmall_2 = \"it's\"\n"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto got = rewrite_assignments_table(tc.text, tc.wanted);
        EXPECT_EQ(got, tc.want);
        if (got) {
            EXPECT_TRUE(assignments_match(*got, tc.wanted)) << *got;
        }
    }
}

// Whatever stands inside a string is neither a header nor a key: multi-line strings of
// both kinds (with escapes and quotes before the close), quoted keys holding '=' or '#'.
TEST(ConfigEdit, StringsHideHeadersAndKeys) {
    struct Case {
        const char* name;
        std::string value;  // the value of [message] text, as written
    };
    const std::vector<Case> cases = {
        {"basic", "\"\"\"a\n[hotkey]\nb\"\"\""},
        {"literal", "'''a\n[hotkey]\nb'''"},
        {"crlf", "\"\"\"a\r\n[hotkey]\r\nb\"\"\""},
        {"escaped quote", "\"\"\"a \\\"\"\"\n[hotkey]\nb\"\"\""},
        {"two quotes inside", "'''a ''\n[[personality]]\nslot = 1\n'''"},
        {"quotes before the close", "\"\"\"a\n[hotkey]\nb\"\"\"\"\""},
        {"line-ending backslash", "\"\"\"a \\\n[hotkey] \\\n  b\"\"\""},
        {"on one line with a hash", "\"\"\"a\"#b\"\"\""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string text =
            "fps_cap = 30\n[message]\ntext = " + tc.value + " # note\n[sky]\nenabled = true\n";
        ASSERT_TRUE(toml::parse(text).has_value());
        const auto span = find_value_span(text, "message", "text");
        ASSERT_TRUE(span);
        // A value over several lines ends with its closing line, comment included.
        EXPECT_EQ(text.substr(span->start, span->end - span->start),
                  " " + tc.value + (tc.value.find('\n') == std::string::npos ? "" : " # note"));
        EXPECT_EQ(find_table_span(text, "hotkey"), std::nullopt);
        EXPECT_FALSE(has_array_table(text, "personality"));
        EXPECT_EQ(find_value_span(text, "message", "slot"), std::nullopt);
        EXPECT_EQ(set_key(text, "sky", "enabled", "false"), Opt(text.substr(0, text.size() - 5) + "false\n"));
        EXPECT_EQ(checked_table_edits(text, "message", {{"fade_seconds", "2.0"}}),
                  Opt(text.substr(0, text.find("[sky]")) + "fade_seconds = 2.0\n[sky]\nenabled = true\n"));
        const auto replaced = checked_table_edits(text, "message", {{"text", "\"X\""}});
        ASSERT_TRUE(replaced);
        const auto config = Config::from_toml_text(*replaced);
        ASSERT_TRUE(config) << *replaced;
        EXPECT_EQ(config->message.text, "X");
        EXPECT_TRUE(replaced->starts_with("fps_cap = 30\n[message]\ntext = \"X\"")) << *replaced;
        EXPECT_TRUE(replaced->ends_with("\n[sky]\nenabled = true\n")) << *replaced;
        EXPECT_EQ(checked_replace_array_tables(text, "personality", {{{"bob", "1.5"}}}),
                  Opt(text + "\n[[personality]]\nbob = 1.5\n"));
    }
    // A quoted key with '=' in it is found by its whole name.
    const std::string quoted = "\"a=b\" = 1\n'c#d' = 2\n";
    const auto span = find_value_span(quoted, "", "a=b");
    ASSERT_TRUE(span);
    EXPECT_EQ(quoted.substr(span->start, span->end - span->start), " 1");
    EXPECT_EQ(set_key(quoted, "", "a=b", "3"), Opt("\"a=b\" = 3\n'c#d' = 2\n"));
}

TEST(ConfigEdit, LookWritesSkyWeatherMessageAndGrassOnlyWhenSet) {
    Config c = Config::defaults();
    c.message.text = "A\\B";
    const auto text = apply_look("fps_cap = 30\n", c);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "fps_cap = 30\n\n[sky]\nenabled = true\ntime_of_day = 0.3499999940395355\n\n[weather]\nmode = "
              "\"off\"\n"
              "intensity = 1.0\nseed = 1\n\n[message]\ntext = 'A\\B'\nposition = "
              "\"above_grass\"\nfade_seconds = 8.0\n");
}

TEST(ConfigEdit, CheckedEditsRefuseWhatTheReaderSeesOtherwise) {
    // A dotted key the scanner does not follow: it would add a second `enabled`; the
    // reader disagrees, so the edit is refused.
    const std::string tricky = "[sky]\nenabled.at = 1\n";
    ASSERT_TRUE(set_key(tricky, "sky", "enabled", "false"));
    EXPECT_EQ(checked_table_edits(tricky, "sky", {{"enabled", "false"}}), std::nullopt);
    EXPECT_EQ(checked_table_edits("[sky]\nenabled = true\n", "sky", {{"enabled", "false"}}),
              Opt("[sky]\nenabled = false\n"));
    EXPECT_EQ(checked_splice_value("[[personality]]\nbob = 1.0\n", "personality", "#0.bob", "2.0"),
              Opt("[[personality]]\nbob = 2.0\n"));
    // An indexed key must land in the element of that index as the reader numbers them: a
    // header name in single quotes, which the scanner does not unquote, shifts its count.
    const std::string quoted =
        "[['personality']]\nbob = 1.0\n[[personality]]\nbob = 2.0\n[[personality]]\nbob = 3.0\n";
    ASSERT_TRUE(splice_value(quoted, "personality", "#1.bob", "4.0"));
    EXPECT_EQ(checked_splice_value(quoted, "personality", "#1.bob", "4.0"), std::nullopt);
    EXPECT_EQ(checked_splice_value(quoted, "personality", "#0.bob", "4.0"), std::nullopt);
    EXPECT_EQ(checked_table_edits("[grass]\ntile = \"a\"\n", "grass", {{"tile", std::nullopt}}),
              Opt("[grass]\n"));

    const std::vector<KeyValues> entries = {{{"slot", "\"big_1\""}, {"bob", "1.5"}}};
    // A header line inside a multi-line string is text: the block goes after it.
    const std::string inside = "[message]\ntext = \"\"\"\n[[personality]]\n[sky]\n\"\"\"\n";
    EXPECT_EQ(checked_replace_array_tables(inside, "personality", entries),
              Opt(inside + "\n[[personality]]\nslot = \"big_1\"\nbob = 1.5\n"));
    // A literal that does not read back as its key, in any entry, refuses the whole run.
    const std::vector<KeyValues> odd = {{{"bob", "1.0"}}, {{"bob", "2.0"}, {"hop", "1.0\nx = 2"}}};
    EXPECT_EQ(checked_replace_array_tables("a = 1\n", "personality", odd), std::nullopt);
    EXPECT_EQ(checked_replace_array_tables("a = 1\n", "personality", {{{"bob", "1.0"}}, {{"bob", "[1"}}}),
              std::nullopt);
    // Entries without literals are not read back at all.
    EXPECT_EQ(checked_replace_array_tables("a = \n", "personality", {{{"bob", std::nullopt}}}),
              Opt("a = \n\n[[personality]]\n"));
    EXPECT_EQ(checked_replace_array_tables("a = 1\r\n[[personality]]\nbob = 2.0\n", "personality", entries),
              Opt("a = 1\r\n[[personality]]\nslot = \"big_1\"\nbob = 1.5\n"));
    EXPECT_EQ(checked_replace_array_tables("a = 1\r\n", "personality", entries),
              Opt("a = 1\r\n\r\n[[personality]]\r\nslot = \"big_1\"\r\nbob = 1.5\r\n"));
}

// Every edit that returns text keeps every line it did not aim at byte for byte: the
// old lines are the new ones with the changed region cut out.
TEST(ConfigEdit, PropertyUntouchedLinesStayByteEqual) {
    const std::vector<std::string> pieces = {
        "# a comment\n",
        "\n",
        "fps_cap = 30  # mine\n",
        "unknown = 'x # y'\n",
        "[sky]\n",
        "enabled = true\n",
        "time_of_day=0.5\n",
        "[balloons]\n",
        "max = 3\n",
        "names = [\n  1,\n  2,\n] # tail\n",
        "[[personality]]\n",
        "bob = 1.0\n",
        "slot = \"big_1\"\n",
        "[message]\n",
        "text = \"a # b\"\n",
        "# note\r\n",
        "max_cols = 4096\r\n",
    };
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"", "fps_cap"},        {"", "max_cols"},          {"sky", "enabled"},
        {"sky", "time_of_day"}, {"balloons", "names"},     {"balloons", "max"},
        {"message", "text"},    {"personality", "#0.bob"}, {"personality", "#1.slot"},
        {"grass", "tile"},
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const auto& [table, key] = targets[rng() % targets.size()];
        const bool remove = rng() % 4 == 0;
        const auto edited = remove ? apply_table_edits(text, table, {{key, std::nullopt}})
                                   : apply_table_edits(text, table, {{key, "42"}});
        if (!edited) continue;
        // Common prefix and suffix cover all but one contiguous changed region.
        std::size_t pre = 0;
        while (pre < text.size() && pre < edited->size() && text[pre] == (*edited)[pre]) ++pre;
        std::size_t suf = 0;
        while (suf < text.size() - pre && suf < edited->size() - pre &&
               text[text.size() - 1 - suf] == (*edited)[edited->size() - 1 - suf])
            ++suf;
        // The changed region of the old text lies within the lines of the edited key.
        const std::string_view old_region = std::string_view(text).substr(pre, text.size() - pre - suf);
        const auto span = find_value_span(text, table, key);
        SCOPED_TRACE(text);
        if (span) {
            const std::size_t line_start = text.rfind('\n', span->start - 1) + 1;
            std::size_t line_end = text.find('\n', span->end);
            line_end = line_end == std::string::npos ? text.size() : line_end + 1;
            EXPECT_GE(pre, remove ? line_start : span->start);
            EXPECT_LE(pre + old_region.size(), line_end);
        } else {
            // An insertion: nothing of the old text goes.
            EXPECT_TRUE(old_region.empty() || remove) << old_region;
            if (remove) {
                EXPECT_EQ(*edited, text);
            }
        }
    }
}

// Seeded noise: the scanner never reads out of bounds (sanitizer build), and a checked
// edit only ever gives text that the TOML reader accepts.
TEST(ConfigEdit, NoiseTextsAreScannedSafely) {
    const std::string alphabet = "[]{}\"'#=\\\n\r\t ab.1";
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        (void)find_value_span(text, "a", "b");
        (void)apply_table_edits(text, "", {{"a", std::nullopt}});
        (void)replace_array_tables(text, "a", "[[a]]\n");
        if (const auto checked = checked_table_edits(text, "a", {{"b", "1"}})) {
            EXPECT_TRUE(toml::parse(*checked).has_value()) << text;
        }
        (void)checked_replace_array_tables(text, "a", {{{"b", "1"}}});
    }
}

}  // namespace
}  // namespace zembrio
