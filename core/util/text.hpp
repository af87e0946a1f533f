// Text helpers: UTF-8 decoding and validation, Unicode White_Space trimming,
// ASCII-only case folding and the quoted debug form used by many messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::text {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Trims White_Space characters from both ends. Invalid UTF-8 is left untouched.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Whether the value is a Unicode scalar value (at most U+10FFFF, no surrogate).
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// One character of UTF-8 and the bytes it takes.
struct Utf8Char {
    char32_t value;
    std::size_t length;
};

// The character whose sequence starts at s[i]; none when that sequence is not valid
// UTF-8 (overlong, a surrogate, above U+10FFFF, cut short) or i is past the end.
std::optional<Utf8Char> utf8_at(std::string_view s, std::size_t i);

// Decodes UTF-8; none when the text is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view s);

// Decodes UTF-8, each invalid sequence becoming U+FFFD.
std::u32string decode_utf8_lossy(std::string_view s);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view s);

// Number of code points (invalid bytes count one each).
std::size_t char_count(std::string_view s);

// ASCII-only case folding: every other character is unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The quoted debug form: "text" with \\ \" \t \r \n \0 escaped and other
// non-printable characters as \u{hex}.
std::string quoted(std::string_view s);
// The same for one character in single quotes: '\'' escapes the quote instead.
std::string quoted_char(char32_t c);

// Whether the character is a control character (C0, DEL or C1).
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends the character as a message shows text of the user's: a control character but tab
// escaped as quoted() escapes it ("\0", "\r", "\u{1b}"), so none reaches a console or a
// box. Gives the characters appended.
std::size_t append_shown(std::string& out, char32_t c);

// How many characters a message quotes of a value, a key or a literal of the user's: a
// longer one is cut, so that a message stays small whatever the file holds.
inline constexpr std::size_t kExcerptChars = 40;

// The text as a message shows it: at most kExcerptChars characters (a longer text cut on a
// character boundary, "…" after it), invalid UTF-8 as U+FFFD, control characters escaped
// as append_shown escapes them. Looks at no more of the text than it shows.
std::string excerpt(std::string_view s);
// The same in the quoted debug form: quoted() of the kept characters, "…" inside the
// closing quote when cut.
std::string quoted_excerpt(std::string_view s);

}  // namespace zembrio::text
