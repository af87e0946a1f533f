#include "src/daemon/chord.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zembrio::hotkey {
namespace {

Key ch(char32_t c) { return Key{Key::Char{c}}; }
const Key kSpace{Key::Space{}};
const Key kEscape{Key::Escape{}};
Key fn(std::uint8_t n) { return Key{Key::Function{n}}; }

ModifierSet mods(std::initializer_list<Modifier> ms) {
    ModifierSet s;
    for (auto m : ms) s.insert(m);
    return s;
}

struct ParseCase {
    const char* text;
    std::vector<Key> keys;
    std::vector<Modifier> modifiers;
};

TEST(ChordGrammar, ParsesKeysAndModifiers) {
    using M = Modifier;
    const ParseCase cases[] = {
        {"Z+E+Shift+Space", {ch('z'), ch('e'), kSpace}, {M::Shift}},
        {"  ctrl + SHIFT + d  ", {ch('d')}, {M::Ctrl, M::Shift}},
        {"Shift+Shift+Z", {ch('z')}, {M::Shift}},
        {"Z+Z", {ch('z'), ch('z')}, {}},
        {"Ctrl+Shift", {}, {M::Ctrl, M::Shift}},
        // Every alias; the set lists in declaration order whatever the written order.
        {"command+option+control+shift+x", {ch('x')}, {M::Ctrl, M::Alt, M::Shift, M::Super}},
        {"Meta+Win+1", {ch('1')}, {M::Alt, M::Super}},
        {"Alt+Windows+Cmd+Super+ESCAPE", {kEscape}, {M::Alt, M::Super}},
        {"F24", {fn(24)}, {}},
        {"f01+F9", {fn(1), fn(9)}, {}},
        {"F", {ch('f')}, {}},
        {"/", {ch('/')}, {}},
        {"\xC3\x89", {ch(U'\u00C9')}, {}},  // only ASCII letters are lowered
        {"Esc+Z", {kEscape, ch('z')}, {}},
        {"\tZ\u3000+\u00A0space", {ch('z'), kSpace}, {}},  // Unicode white space is trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto spec = parse_chord(c.text);
        ASSERT_TRUE(spec.has_value()) << to_string(spec.error());
        EXPECT_EQ(spec->keys, c.keys);
        EXPECT_EQ(spec->modifiers.list(), c.modifiers);
    }
}

struct ErrorCase {
    std::string text;
    ChordSpecError error;
    std::string message;
};

TEST(ChordGrammar, RefusesWithTheFirstFaultySegment) {
    using E = ChordSpecError;
    const ErrorCase cases[] = {
        {"", {E::Empty{}}, "chord spec is empty"},
        {" \t\n", {E::Empty{}}, "chord spec is empty"},
        {"Ctrl++Z", {E::EmptySegment{"Ctrl++Z"}}, "chord spec \"Ctrl++Z\" has an empty segment"},
        {"+Z", {E::EmptySegment{"+Z"}}, "chord spec \"+Z\" has an empty segment"},
        {"Z+", {E::EmptySegment{"Z+"}}, "chord spec \"Z+\" has an empty segment"},
        {" Z+ \t", {E::EmptySegment{" Z+ \t"}}, "chord spec \" Z+ \\t\" has an empty segment"},
        {"+", {E::EmptySegment{"+"}}, "chord spec \"+\" has an empty segment"},
        {"Hyper+Z", {E::UnknownToken{"Hyper"}}, "chord spec has unknown token \"Hyper\""},
        {"Hyper++", {E::UnknownToken{"Hyper"}}, "chord spec has unknown token \"Hyper\""},
        {"Z+ Hy\"per ", {E::UnknownToken{"Hy\"per"}}, "chord spec has unknown token \"Hy\\\"per\""},
        {"F25", {E::UnknownToken{"F25"}}, "chord spec has unknown token \"F25\""},
        {"F0", {E::UnknownToken{"F0"}}, "chord spec has unknown token \"F0\""},
        {"F123", {E::UnknownToken{"F123"}}, "chord spec has unknown token \"F123\""},
        {"F001", {E::UnknownToken{"F001"}}, "chord spec has unknown token \"F001\""},
        {"ab", {E::UnknownToken{"ab"}}, "chord spec has unknown token \"ab\""},
        {"Z+\xFF", {E::UnknownToken{"\xFF"}}, ""},  // not one scalar value (message not checked)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto spec = parse_chord(c.text);
        ASSERT_FALSE(spec.has_value());
        EXPECT_EQ(spec.error(), c.error);
        if (!c.message.empty()) {
            EXPECT_EQ(to_string(spec.error()), c.message);
        }
    }
}

TEST(ChordGrammar, ReservedEscapeText) {
    EXPECT_EQ(to_string(ChordSpecError{ChordSpecError::ReservedEscape{" Esc+Z"}}),
              "chord spec \" Esc+Z\" binds Esc, which is reserved for closing the windows");
}

TEST(ChordGrammar, KeysCompareByVariantAndPayload) {
    EXPECT_EQ(Key{Key::Other{}}, Key{Key::Other{}});
    EXPECT_NE(ch('z'), ch('e'));
    EXPECT_NE(fn(1), ch('1'));
    EXPECT_EQ(mods({Modifier::Shift, Modifier::Shift}), mods({Modifier::Shift}));
}

}  // namespace
}  // namespace zembrio::hotkey
