// tests/prep/fuzz/prep_table_fuzz.cpp -- libFuzzer target: arbitrary bytes as a presence/absence
// table, through the table reader (both layouts), the spectrum count and the families file.
//
// The bytes are the table text. When they hold a NUL byte, the bytes before the first one are the
// tree's leaf names instead, one per line, and the table follows the NUL: that lets the fuzzer
// choose where the comma table's genome columns start. Without a NUL a fixed set of names stands in.
//
// Each row's carriers must agree with its count and, counting only the tree's genomes, name the
// same genomes among those; the families file written from an accepted table must read back as
// its rows present somewhere, name for name and genome for genome, and the bytes themselves, read
// as a families file, must give either errors of one line each or families of increasing labels.
// Besides the sanitizers, three rewritings of the text that the reader must not notice are
// checked (a violation traps): a missing final line break added, blank lines taken out, LF made
// CRLF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/family_file.h"
#include "prep/family_patterns.h"
#include "prep/presence_table.h"
#include "tests/prep/fuzz/text_variants.h"

namespace {

struct Outcome {
    bool ok = false;
    PresenceTable table;
    std::vector<std::string> errors;
};

Outcome readtable(const std::string& text, const std::unordered_set<std::string>& names,
                  bool only_tree = false) {
    Outcome o;
    o.ok = read_presence_table(text, names, &o.table, &o.errors, only_tree);
    return o;
}

bool sametable(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return true;
    return a.table.layout == b.table.layout && a.table.genomes == b.table.genomes &&
           a.table.present == b.table.present && a.table.cells_above_one == b.table.cells_above_one &&
           a.table.comma_counts == b.table.comma_counts && a.table.known == b.table.known &&
           a.table.left_out == b.table.left_out && a.table.duplicate_names == b.table.duplicate_names &&
           a.table.duplicate_examples == b.table.duplicate_examples && a.table.carriers == b.table.carriers &&
           a.table.carrier_offsets == b.table.carrier_offsets && a.table.names == b.table.names;
}

bool sameoutcome(const Outcome& a, const Outcome& b) { return sametable(a, b) && a.errors == b.errors; }

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// What any reading must leave behind, accepted or not.
void checkoutcome(const Outcome& o, const std::unordered_set<std::string>& names) {
    if (!o.ok) {
        check(!o.errors.empty());
        for (const std::string& e : o.errors) check(!e.empty() && e.find('\n') == std::string::npos);
        return;
    }
    const PresenceTable& t = o.table;
    check(o.errors.empty());
    check(!t.genomes.empty() && !t.present.empty());
    std::unordered_set<std::string> distinct;
    for (const std::string& g : t.genomes) check(!g.empty() && distinct.insert(g).second);
    check(t.left_out.empty());
    // Only an unknown header starts the genomes at a leaf name; a tab table has a known one.
    if (t.layout == TableLayout::kCommaTable) {
        if (t.known == KnownColumns::kNone) check(names.count(t.genomes[0]) == 1);
    } else {
        check(!t.comma_counts);
        check((t.layout == TableLayout::kTabTable) == (t.known != KnownColumns::kNone));
    }
    check(t.duplicate_names >= 0 && t.duplicate_names <= static_cast<long>(t.present.size()) / 2);
    check(t.duplicate_examples.size() == std::min<size_t>(5, static_cast<size_t>(t.duplicate_names)));
    std::unordered_set<std::string> examples(t.duplicate_examples.begin(), t.duplicate_examples.end());
    check(examples.size() == t.duplicate_examples.size());
    const int n = static_cast<int>(t.genomes.size());
    for (int k : t.present) check(k >= 0 && k <= n);
    check(t.names.size() == t.present.size());
    // Each row's carriers: as many as it counts, labels of genomes, increasing.
    check(t.carrier_offsets.size() == t.present.size() + 1 && t.carrier_offsets.front() == 0 &&
          t.carrier_offsets.back() == t.carriers.size());
    for (size_t r = 0; r < t.present.size(); r++) {
        check(t.carrier_offsets[r + 1] - t.carrier_offsets[r] == static_cast<size_t>(t.present[r]));
        for (size_t i = t.carrier_offsets[r]; i < t.carrier_offsets[r + 1]; i++)
            check(t.carriers[i] >= 0 && t.carriers[i] < n &&
                  (i == t.carrier_offsets[r] || t.carriers[i - 1] < t.carriers[i]));
    }
    check(t.cells_above_one >= 0 &&
          t.cells_above_one <= static_cast<long>(t.present.size()) * static_cast<long>(n));
    long absent = -1;
    std::vector<long> gfs = count_spectrum(t.present, n, &absent);
    check(gfs.size() == static_cast<size_t>(n) && absent >= 0);
    long total = absent;
    for (long g : gfs) total += g;
    check(total == static_cast<long>(t.present.size()));
}

// The families file of an accepted table reads back as its rows present in a genome.
void checkfamilies(const Outcome& o) {
    if (!o.ok) return;
    const PresenceTable& t = o.table;
    const tavrigen::FamilyFile file = tavrigen::parse_family_file(family_patterns_text(t));
    check(file.ok);
    size_t f = 0;
    for (size_t r = 0; r < t.present.size(); r++) {
        if (t.present[r] == 0) continue;
        check(f < file.families.size() && file.families[f].name == t.names[r]);
        const std::vector<int> want(t.carriers.begin() + static_cast<long>(t.carrier_offsets[r]),
                                    t.carriers.begin() + static_cast<long>(t.carrier_offsets[r + 1]));
        check(file.families[f].labels == want);
        f++;
    }
    check(f == file.families.size());
}

// Any bytes as a families file: one-line errors and no families, or families whose labels
// increase within the largest tree's.
void checkfamilyreader(const std::string& bytes) {
    const tavrigen::FamilyFile file = tavrigen::parse_family_file(bytes);
    check(file.ok == file.errors.empty());
    for (const std::string& e : file.errors) check(!e.empty() && e.find('\n') == std::string::npos);
    if (!file.ok) check(file.families.empty());
    for (const tavrigen::FamilyPattern& family : file.families) {
        check(!family.labels.empty() && family.line >= 2);
        for (size_t i = 0; i < family.labels.size(); i++)
            check(family.labels[i] >= 0 && family.labels[i] < tavrigen::kMaxLeaves &&
                  (i == 0 || family.labels[i - 1] < family.labels[i]));
        // What is read is written back the same way, and reads back the same.
        std::string line;
        tavrigen::append_family_line(&line, family.name, family.labels.data(), family.labels.size());
        const tavrigen::FamilyFile again =
            tavrigen::parse_family_file(std::string(tavrigen::kFamilyFileHeader) + "\n" + line);
        check(again.ok && again.families.size() == 1 && again.families[0].name == family.name &&
              again.families[0].labels == family.labels);
    }
}

bool isblankline(const std::string& s, size_t b, size_t e) {
    for (size_t i = b; i < e; i++)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
    return true;
}

const char kBom[] = "\xEF\xBB\xBF";

// The text without its lines of nothing but blanks (spaces, tabs, carriage returns). A text
// without a byte order mark keeps one empty first line, so that a mark further down stays data.
std::string withoutblanklines(const std::string& text) {
    size_t start = text.compare(0, 3, kBom) == 0 ? 3 : 0;
    std::string out = start > 0 ? text.substr(0, start) : "\n";
    size_t pos = start;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (!isblankline(text, pos, end)) out.append(text, pos, end - pos).append(1, '\n');
        pos = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unordered_set<std::string> names;
    std::string text;
    const size_t nul = bytes.find('\0');
    if (nul == std::string::npos) {
        names = {"A", "B", "C", "D", "g1", "g2", "genome_1", "genome_2"};
        text = bytes;
    } else {
        size_t pos = 0;
        while (pos < nul) {
            size_t end = bytes.find('\n', pos);
            if (end == std::string::npos || end > nul) end = nul;
            names.insert(bytes.substr(pos, end - pos));
            pos = end + 1;
        }
        text = bytes.substr(nul + 1);
    }

    const Outcome o = readtable(text, names);
    checkoutcome(o, names);
    checkfamilies(o);
    checkfamilyreader(text);

    // Counting only the tree's genomes splits the genome columns and counts no more than before.
    const Outcome only = readtable(text, names, true);
    check(only.ok == o.ok);
    if (o.ok) {
        check(only.table.genomes.size() + only.table.left_out.size() == o.table.genomes.size());
        check(only.table.present.size() == o.table.present.size());
        for (const std::string& g : only.table.genomes) check(names.count(g) == 1);
        for (const std::string& g : only.table.left_out) check(names.count(g) == 0);
        for (size_t i = 0; i < o.table.present.size(); i++)
            check(only.table.present[i] <= o.table.present[i]);
        // The genomes carrying a row among the tree's are those carrying it among all.
        for (size_t r = 0; r < o.table.present.size(); r++) {
            std::vector<std::string> all;
            for (size_t i = o.table.carrier_offsets[r]; i < o.table.carrier_offsets[r + 1]; i++) {
                const std::string& g = o.table.genomes[static_cast<size_t>(o.table.carriers[i])];
                if (names.count(g)) all.push_back(g);
            }
            std::vector<std::string> among;
            for (size_t i = only.table.carrier_offsets[r]; i < only.table.carrier_offsets[r + 1]; i++)
                among.push_back(only.table.genomes[static_cast<size_t>(only.table.carriers[i])]);
            check(all == among);
        }
    }

    if (!text.empty() && text.back() != '\n') check(sameoutcome(o, readtable(text + "\n", names)));

    // Quotes of the comma table may hold line breaks, which the rewritings below would change.
    const bool linewise = o.table.layout == TableLayout::kTabMatrix || text.find('"') == std::string::npos;
    if (!linewise) return 0;
    check(sametable(o, readtable(withoutblanklines(text), names)));
    if (text.find('\r') == std::string::npos) check(sameoutcome(o, readtable(withcrlf(text), names)));
    return 0;
}
