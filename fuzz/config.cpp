// config.toml as the program reads it at start: the TOML reader, the configuration, the
// repair pass, the write-back of its repairs into the text, and the file written anew
// from the repaired configuration (which must read back).
#include "core/config.hpp"
#include "core/config_edit.hpp"
#include "core/config_repair.hpp"
#include "core/config_schema.hpp"
#include "core/toml/reader.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const std::string_view text = fuzz::text_of(data, size);
    auto config = Config::from_toml_text(text);
    if (!config) return 0;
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
