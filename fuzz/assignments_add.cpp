// The import's merge of assignments into config.toml's text: for a text that reads, every
// result reads back with the slots added and keeps every byte of the old text, in order.
#include "core/config.hpp"
#include "core/config_edit.hpp"
#include "core/slots.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const std::string_view text = fuzz::text_of(data, size);
    const auto before = Config::from_toml_text(text);
    if (!before) return 0;  // the import refuses such a file before it edits it
    // Names the string rule writes in each of its forms.
    const std::pair<const char*, const char*> wanted[] = {
        {"big_1", "hero"}, {"small_3", "it's \"quoted\""}, {"balloon_5", "tab\there"}};
    AssignmentsConfig added;
    AssignmentsConfig after = before->assignments;
    for (const auto& [key, name] : wanted) {
        const auto slot = Slot::parse(key);
        bool free = true;
        for (const auto& e : before->assignments.entries())
            if (e.key == key && e.name) free = false;
        if (!slot || !free) continue;
        added.set_slot(*slot, name);
        after.set_slot(*slot, name);
    }
    const auto edited = config_edit::add_assignments(text, added);
    if (!edited) return 0;
    const auto read = Config::from_toml_text(*edited);
    if (!read) fuzz::violated("an addition does not read as a configuration");
    if (read->assignments != after) fuzz::violated("an addition does not read back as the slots added");
    std::size_t at = 0;
    for (const char c : *edited)
        if (at < text.size() && c == text[at]) ++at;
    if (at != text.size()) fuzz::violated("an addition removed bytes of the old text");
    return 0;
}
