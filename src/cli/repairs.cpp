#include "src/cli/repairs.hpp"

#include "core/util/format.hpp"

namespace zembrio::cli {

void print_repairs(const RepairLog& log, Console& console) {
    for (const ConfigRepair& r : log.entries) {
        const std::string key = r.table.empty() ? r.key : format("{}.{}", r.table, r.key);
        console.out_line(format("zembrio: repaired {} = {}", key, r.value));
    }
}

}  // namespace zembrio::cli
