// config.toml as the program reads it at start: the encoding check, the TOML reader, the
// configuration and the text of a refusal, the repair pass, the write-back of its repairs
// into the text, and the file written anew from the repaired configuration (which must
// read back).
#include "core/config.hpp"
#include "core/config_edit.hpp"
#include "core/config_repair.hpp"
#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"
#include "core/util/text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// A refusal's text is UTF-8, small (its quoted line a bounded slice however long the line,
// every value, key and literal in its message cut short) and holds no control character but
// the tabs of the file and its own line ends: none of the file's reaches a console or a box.
void check_refusal(const zembrio::toml::Error& error) {
    const std::string shown = error.display();
    const auto chars = zembrio::text::decode_utf8(shown);
    if (!chars) zembrio::fuzz::violated("an error text is not UTF-8");
    if (shown.size() > 1024) zembrio::fuzz::violated("an error text is not bounded");
    for (const char32_t c : *chars)
        if (zembrio::text::is_control(c) && c != '\t' && c != '\n')
            zembrio::fuzz::violated("an error text holds a control character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const std::string_view text = fuzz::text_of(data, size);
    // The loader stops at a refused encoding; the parse below still sees such bytes, as the
    // readers of other texts do.
    if (auto refused = toml::encoding_error(text)) check_refusal(*refused);
    auto config = Config::from_toml_text(text);
    if (!config) {
        check_refusal(config.error());
        return 0;
    }
    RepairLog log;
    const Config repaired = Config::repair(*config, log, AssetLookup{});
    std::string spliced(text);
    for (const ConfigRepair& repair : log.entries) {
        auto next = config_edit::checked_splice_value(spliced, repair.table, repair.key, repair.value);
        if (!next) return 0;  // all or none: the file keeps its old values
        spliced = std::move(*next);
    }
    (void)Config::from_toml_text(spliced);
    auto written = config_to_toml(repaired);
    if (written && !Config::from_toml_text(*written))
        fuzz::violated("a written config.toml does not read back");
    return 0;
}
