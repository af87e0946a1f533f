// The TOML 1.1.0 reader: text to a spanned document, or one positioned error that
// carries the source text. Numbers are not judged here beyond their syntax: integers
// keep 128 bits (and whether they overflowed), floats keep whether they overflowed,
// so the readers built on the document decide, in their own order, what to refuse.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "core/toml/error.hpp"
#include "core/toml/value.hpp"

namespace zembrio::toml {

// The deepest a node may sit below the root (each table, array and value level counts
// one); deeper text is refused rather than risking the stack of the recursive readers.
inline constexpr std::size_t kMaxDepth = 128;

// UTF-8's byte-order mark: skipped at the very start of a text (and only there).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::expected<Document, Error> parse(std::string_view text);

// Why a file's bytes are no TOML text at all, before any parse: a UTF-16 file (one that
// opens with a UTF-16 byte-order mark, or whose zero bytes fall as those of UTF-16 text
// do), or, positioned with the bytes as source, the first NUL byte or the first byte that
// is not UTF-8, whichever comes first. None for UTF-8 without NUL bytes.
std::optional<Error> encoding_error(std::string_view bytes);

}  // namespace zembrio::toml
