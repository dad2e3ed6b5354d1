// prep/family_patterns.cpp -- the families' presence patterns of a read table, as families.tsv.
#include "prep/family_patterns.h"

#include <cstdint>
#include <type_traits>

#include "io/family_file.h"

std::string family_patterns_text(const PresenceTable& table) {
    static_assert(std::is_same<int32_t, int>::value, "the labels are kept as int32_t and written as int");
    std::string text = std::string(tavrigen::kFamilyFileHeader) + "\n";
    // Most labels take a few digits and a comma: room for that, which ranges only shrink.
    text.reserve(text.size() + table.carriers.size() * 4 + table.present.size() * 16);
    for (size_t r = 0; r < table.present.size(); r++) {
        if (table.present[r] == 0) continue;
        const size_t from = table.carrier_offsets[r];
        tavrigen::append_family_line(&text, table.names[r], table.carriers.data() + from,
                                     table.carrier_offsets[r + 1] - from);
    }
    return text;
}
