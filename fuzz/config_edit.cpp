// The surgical editor of config.toml. The input is three lines (table, key selector, TOML
// literal) and the text. Every edit it makes reads as TOML and changes nothing outside
// the lines of the value it replaced.
#include "core/config_edit.hpp"
#include "core/toml/reader.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    std::string_view rest = fuzz::text_of(data, size);
    std::string_view parts[3];
    for (auto& part : parts) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) return 0;
        part = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
    }
    const std::string_view text = rest;
    if (!toml::parse(text)) return 0;  // the editor only ever works on files that read
    const auto edited = config_edit::checked_splice_value(text, parts[0], parts[1], parts[2]);
    if (!edited) return 0;
    if (!toml::parse(*edited)) fuzz::violated("an edit does not read as TOML");

    // What of the old text is gone lies within the lines of the replaced value.
    std::size_t prefix = 0;
    while (prefix < text.size() && prefix < edited->size() && text[prefix] == (*edited)[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix && suffix < edited->size() - prefix &&
           text[text.size() - 1 - suffix] == (*edited)[edited->size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t gone_begin = prefix, gone_end = text.size() - suffix;
    if (gone_begin == gone_end) return 0;  // only an insertion
    const auto span = config_edit::find_value_span(text, parts[0], parts[1]);
    if (!span) fuzz::violated("an edit changed the text but replaced no value");
    const std::size_t nl = span->start == 0 ? std::string_view::npos : text.rfind('\n', span->start - 1);
    const std::size_t line_begin = nl == std::string_view::npos ? 0 : nl + 1;
    const std::size_t end_nl = text.find('\n', span->end);
    const std::size_t line_end = end_nl == std::string_view::npos ? text.size() : end_nl + 1;
    if (gone_begin < line_begin || gone_end > line_end)
        fuzz::violated("an edit changed text outside its hunk");
    return 0;
}
