// prep/presence_table.cpp -- reads a presence/absence table: genomes and each family's genome count.
#include "prep/presence_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Tables of thousands of genomes by 100000 families hold far more cells than a per-cell
// record could afford, so rows are scanned in place, cell by cell, and only the header's names,
// one or two numbers per row and the labels of the cells that say present are kept.

namespace {

bool isblankonly(const char* b, const char* e) {
    for (; b < e; b++)
        if (*b != ' ' && *b != '\t' && *b != '\r') return false;
    return true;
}

// Cuts spaces and tabs from both ends of [*b, *e).
inline void trimspan(const char** b, const char** e) {
    while (*b < *e && (**b == ' ' || **b == '\t')) (*b)++;
    while (*e > *b && ((*e)[-1] == ' ' || (*e)[-1] == '\t')) (*e)--;
}

std::string trimmed(const std::string& s) {
    const char* b = s.data();
    const char* e = b + s.size();
    trimspan(&b, &e);
    return std::string(b, e);
}

bool isblankcell(const std::string& s) { return trimmed(s).empty(); }

// A cell shown in a message: quoted, with control characters made visible.
std::string shown(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

std::string unquoted(const std::string& f) {
    if (f.size() < 2 || f.front() != '"' || f.back() != '"') return f;
    std::string out;
    for (size_t i = 1; i + 1 < f.size(); i++) {
        out += f[i];
        if (f[i] == '"' && f[i + 1] == '"') i++;
    }
    return out;
}

// A count: digits, with blanks around them and optionally within one pair of quotes.
inline bool readcount(const char* b, const char* e, int* value) {
    // Nearly every cell of a matrix is one digit.
    if (e - b == 1) {
        if (*b < '0' || *b > '9') return false;
        *value = *b - '0';
        return true;
    }
    trimspan(&b, &e);
    if (e - b >= 2 && *b == '"' && e[-1] == '"') {
        b++;
        e--;
        // Unquoting keeps at least one of any quotes inside, and no count holds one.
        if (std::memchr(b, '"', static_cast<size_t>(e - b)) != nullptr) return false;
        trimspan(&b, &e);
    }
    // Tables written from data frames hold whole counts as decimals ("1.0", "0.0").
    const char* point = static_cast<const char*>(std::memchr(b, '.', static_cast<size_t>(e - b)));
    if (point != nullptr) {
        for (const char* z = point + 1; z < e; z++)
            if (*z != '0') return false;
        e = point;
    }
    if (b == e || e - b > 9) return false;
    int v = 0;
    for (; b < e; b++) {
        if (*b < '0' || *b > '9') return false;
        v = v * 10 + (*b - '0');
    }
    *value = v;
    return true;
}

bool checkgenomes(const std::vector<std::string>& names, int header_line, int first_column,
                  std::vector<std::string>* errors) {
    std::unordered_map<std::string, int> seen;
    bool ok = true;
    for (size_t i = 0; i < names.size(); i++) {
        int column = first_column + static_cast<int>(i);
        if (names[i].empty()) {
            errors->push_back("line " + std::to_string(header_line) + ", column " + std::to_string(column) +
                              ": the header names no genome");
            ok = false;
            continue;
        }
        auto it = seen.find(names[i]);
        if (it == seen.end()) {
            seen.emplace(names[i], column);
        } else {
            errors->push_back("line " + std::to_string(header_line) + ": the genome " + shown(names[i]) +
                              " names both column " + std::to_string(it->second) + " and column " +
                              std::to_string(column));
            ok = false;
        }
    }
    return ok;
}

// Spreadsheets often save a table with a separator at the end of every line: an empty last
// column, nameless in the header and blank in every row. Such trailing columns are dropped; one
// with a cell that holds something stays, so that its nameless header is reported. This gives
// the width the header keeps if every row is blank beyond it, and tells whether the header
// itself is blank there.
size_t keptwidth(const std::vector<std::string>& header, bool* tail_blank) {
    size_t width = header.size();
    while (width > 1 && isblankcell(unquoted(trimmed(header[width - 1])))) width--;
    *tail_blank = true;
    for (size_t c = width; c < header.size(); c++)
        if (!isblankcell(header[c])) *tail_blank = false;
    return width;
}

// ---- known headers ----

// The descriptive columns of the tables pangenome pipelines write, in header order. Roary's
// gene_presence_absence.csv (and Panaroo's roary-style copy of it) has all fourteen; Panaroo's
// own gene_presence_absence.csv has the first three.
const char* const kRoaryColumns[] = {"Gene",
                                     "Non-unique Gene name",
                                     "Annotation",
                                     "No. isolates",
                                     "No. sequences",
                                     "Avg sequences per isolate",
                                     "Genome Fragment",
                                     "Order within Fragment",
                                     "Accessory Fragment",
                                     "Accessory Order with Fragment",
                                     "QC",
                                     "Min group size nuc",
                                     "Max group size nuc",
                                     "Avg group size nuc"};
const size_t kPanarooColumnCount = 3;
// PIRATE's PIRATE.gene_families.tsv and PIRATE.gene_families.ordered.tsv.
const char* const kPirateColumns[] = {"gene_family",
                                      "consensus_gene_name",
                                      "consensus_product",
                                      "threshold",
                                      "alleles_at_maximum_threshold",
                                      "number_genomes",
                                      "average_dose",
                                      "min_dose",
                                      "max_dose",
                                      "genome_fraction",
                                      "no_loci",
                                      "products",
                                      "gene_names"};

// The header's descriptive columns when it starts with the names of a known table, and how many
// they are (0 for an unknown header, whose genome columns are found otherwise). A header that
// breaks off the Roary names after the first three keeps the ones it has.
KnownColumns knowncolumns(const std::vector<std::string>& header, size_t* descriptive) {
    auto name = [&header](size_t i) { return unquoted(trimmed(header[i])); };
    *descriptive = 0;
    const size_t pirate = sizeof kPirateColumns / sizeof kPirateColumns[0];
    size_t i = 0;
    while (i < pirate && i < header.size() && name(i) == kPirateColumns[i]) i++;
    if (i == pirate) {
        *descriptive = pirate;
        return KnownColumns::kPirate;
    }
    const size_t roary = sizeof kRoaryColumns / sizeof kRoaryColumns[0];
    i = 0;
    while (i < roary && i < header.size() && name(i) == kRoaryColumns[i]) i++;
    if (i < kPanarooColumnCount) return KnownColumns::kNone;
    *descriptive = i;
    return i == kPanarooColumnCount ? KnownColumns::kPanaroo : KnownColumns::kRoary;
}

// Family names in row order, to tell those given to more than one row. The names are views into
// the text, which outlives the reading, so that a row costs no copy of its name; a name that
// lives elsewhere (a quoted field with doubled quotes, undone in a buffer) is copied once. The
// names are sorted by hash once all are in: a hash set filled row by row costs several times more.
const size_t kDuplicateExamples = 5;
class NameTally {
public:
    void add(const char* b, const char* e, bool in_text) {
        trimspan(&b, &e);
        if (b == e) return;
        std::string_view name(b, static_cast<size_t>(e - b));
        if (!in_text) name = copies_.emplace_back(name);
        names_.push_back(name);
        // Hashed now, while the row is at hand: the text before it may be let go of meanwhile.
        hashes_.push_back(std::hash<std::string_view>()(name));
    }

    // Counts the names given to more than one row and lists the first of them, in the order of
    // the rows that repeat them first.
    void finish(PresenceTable* table) const {
        struct Entry {
            size_t hash;
            size_t row;
        };
        std::vector<Entry> entries(names_.size());
        for (size_t i = 0; i < names_.size(); i++) entries[i] = {hashes_[i], i};
        std::sort(entries.begin(), entries.end(), [this](const Entry& x, const Entry& y) {
            if (x.hash != y.hash) return x.hash < y.hash;
            const int c = names_[x.row].compare(names_[y.row]);
            return c != 0 ? c < 0 : x.row < y.row;
        });
        // Each repeated name, keyed by the row that repeats it first.
        std::vector<size_t> repeats;
        for (size_t i = 1; i < entries.size(); i++) {
            const Entry& x = entries[i - 1];
            const Entry& y = entries[i];
            const bool same = x.hash == y.hash && names_[x.row] == names_[y.row];
            const bool first_repeat =
                i < 2 || !(entries[i - 2].hash == x.hash && names_[entries[i - 2].row] == names_[x.row]);
            if (same && first_repeat) repeats.push_back(y.row);
        }
        std::sort(repeats.begin(), repeats.end());
        table->duplicate_names = static_cast<long>(repeats.size());
        for (size_t i = 0; i < repeats.size() && i < kDuplicateExamples; i++)
            table->duplicate_examples.emplace_back(names_[repeats[i]]);
    }

private:
    std::deque<std::string> copies_;
    std::vector<std::string_view> names_;
    std::vector<size_t> hashes_;
};

// Which of the genome columns [first, columns.size()) are counted: all, or with `only_tree`
// those named after a leaf. The columns before `first` are never counted.
std::vector<unsigned char> countedcolumns(const std::vector<std::string>& columns, size_t first,
                                          bool only_tree, const std::unordered_set<std::string>& tree_names) {
    std::vector<unsigned char> counted(columns.size(), 0);
    for (size_t c = first; c < columns.size(); c++)
        counted[c] = !only_tree || tree_names.count(columns[c]) ? 1 : 0;
    return counted;
}

// The label of each counted column: its place among the counted columns from `first` on, as the
// genomes are listed (and labelled in tree.nwk); -1 for the others.
std::vector<int32_t> columnlabels(const std::vector<unsigned char>& counted, size_t first) {
    std::vector<int32_t> labels(counted.size(), -1);
    int32_t next = 0;
    for (size_t c = first; c < counted.size(); c++)
        if (counted[c]) labels[c] = next++;
    return labels;
}

// Makes room for `more` labels. The room grows to what the whole text needs if the rest of it is
// like the part read (`done` of its `size` bytes), so that the labels of a large table are not
// copied from buffer to buffer as doubling would, nor the pages of each buffer touched afresh.
template <class Label>
void reserve_for_rest(std::vector<Label>* carriers, size_t more, size_t done, size_t size) {
    const size_t need = carriers->size() + more;
    if (need <= carriers->capacity()) return;
    const double share =
        done > 0 && done < size ? static_cast<double>(done) / static_cast<double>(size) : 1.0;
    size_t want = static_cast<size_t>(static_cast<double>(need) / share * 1.05);
    want = std::max({want, need, carriers->capacity() + carriers->capacity() / 2});
    // Every cell that says present takes two bytes of the text at least.
    want = std::min(want, std::max(need, size / 2 + 1));
    carriers->reserve(want);
}

// Hands the genome columns [first, width) of `columns` to the table: the counted ones as its
// genomes, the others as left out.
void splitgenomes(const std::vector<std::string>& columns, size_t first, size_t width,
                  const std::vector<unsigned char>& counted, PresenceTable* table) {
    for (size_t c = first; c < width; c++)
        (counted[c] ? table->genomes : table->left_out).push_back(columns[c]);
}

// Tells the caller, every few megabytes, that the text before the line being read is done with.
struct Releaser {
    const std::function<void(size_t)>* release;
    size_t done = 0;
    void at(size_t offset) {
        if (release == nullptr || !*release || offset < done + (size_t{8} << 20)) return;
        (*release)(offset);
        done = offset;
    }
};

// ---- tab matrix ----

// The next line after *pos that holds more than blanks, without the CR of CRLF, as [*b, *e);
// *line counts every line passed.
bool nextline(std::string_view text, size_t* pos, int* line, const char** b, const char** e) {
    const char* base = text.data();
    const size_t size = text.size();
    while (*pos < size) {
        (*line)++;
        const char* p = base + *pos;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size - *pos));
        const char* end = nl != nullptr ? nl : base + size;
        *pos = static_cast<size_t>(end - base) + 1;
        const char* stop = end;
        if (stop > p && stop[-1] == '\r') stop--;
        if (!isblankonly(p, stop)) {
            *b = p;
            *e = stop;
            return true;
        }
    }
    return false;
}

// Whether every row from *pos on is blank from field `kept` on (fields counted from 0).
bool tabtailsblank(std::string_view text, size_t pos, int line, size_t kept, Releaser* releaser) {
    const char* b = nullptr;
    const char* e = nullptr;
    while (nextline(text, &pos, &line, &b, &e)) {
        releaser->at(static_cast<size_t>(b - text.data()));
        const char* p = b;
        for (size_t c = 0; c < kept && p != nullptr; c++) {
            p = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(e - p)));
            if (p != nullptr) p++;
        }
        if (p == nullptr) continue;
        for (; p < e; p++)
            if (*p != ' ' && *p != '\t') return false;
    }
    return true;
}

// A tab-separated cell that holds a gene identifier: anything but blanks, once quotes are taken off.
inline bool holdsidentifier(const char* b, const char* e) {
    trimspan(&b, &e);
    if (e - b >= 2 && *b == '"' && e[-1] == '"') {
        b++;
        e--;
        trimspan(&b, &e);
    }
    return b != e;
}

// One row of a tab-separated layout, as its scan leaves it.
struct TabRow {
    const char* name_end = nullptr;  // the end of the first field (the family name)
    size_t fields = 0;
    int present = 0;  // counted genome cells that say present
    long above_one = 0;
    size_t bad = 0;  // the first unreadable cell's field number from 0; 0 for none
    const char* bad_b = nullptr;
    const char* bad_e = nullptr;
};

// Scans the row [b, e): genome cells are fields [first, width), read as gene identifiers (Ids)
// or as counts; a column is counted when its label (columnlabels) is not -1. The labels of the
// counted cells that say present go to carriers[0..present), which has room for width - first
// of them. A template, so that the loop over cells carries no test of the layout.
template <bool Ids>
inline void scantabrow(const char* b, const char* e, size_t first, size_t width,
                       const std::vector<int32_t>& labels, int32_t* carriers, TabRow* row) {
    // Locals, not the row's fields, in the loop: they stay in registers.
    const int32_t* label = labels.data();
    int32_t* out = carriers;
    const char* name_end = nullptr;
    size_t fields = 0;
    long above_one = 0;
    size_t bad = 0;
    const char* bad_b = nullptr;
    const char* bad_e = nullptr;
    for (const char* f = b;;) {
        // Cells are a byte or two: a plain loop beats a call per cell.
        const char* fe = f;
        while (fe < e && *fe != '\t') fe++;
        if (fields == 0) name_end = fe;
        if (fields >= first && fields < width && bad == 0) {
            // Every cell's label is stored, and kept only when the cell counts: no branch.
            const int32_t cell_label = label[fields];
            const int counted = cell_label >= 0;
            *out = cell_label;
            if (Ids) {
                out += counted & holdsidentifier(f, fe);
            } else {
                int v = 0;
                // The one-digit cell, nearly every one, here rather than in a call.
                if (fe - f == 1 && static_cast<unsigned>(*f - '0') <= 9u) {
                    v = *f - '0';
                } else if (!readcount(f, fe, &v)) {
                    bad = fields;
                    bad_b = f;
                    bad_e = fe;
                }
                // Added, not branched on: 0s and 1s come in no order a branch could guess.
                out += counted & (v >= 1);
                above_one += counted & (v >= 2);
            }
        }
        fields++;
        if (fe == e) break;
        f = fe + 1;
    }
    *row = {name_end, fields, static_cast<int>(out - carriers), above_one, bad, bad_b, bad_e};
}

// Both tab-separated layouts: the matrix of counts (genome columns from the second on) and,
// for a known header, the table of gene identifiers (genome columns after the descriptive ones).
bool readtabtable(std::string_view text, size_t start, const std::unordered_set<std::string>& tree_names,
                  bool only_tree, PresenceTable* table, std::vector<std::string>* errors,
                  Releaser* releaser) {
    size_t pos = start;
    int line = 0;
    const char* b = nullptr;
    const char* e = nullptr;
    nextline(text, &pos, &line, &b, &e);  // the header, which the caller has seen
    const int header_line = line;
    std::vector<std::string> header;
    for (const char* f = b;;) {
        const char* t = static_cast<const char*>(std::memchr(f, '\t', static_cast<size_t>(e - f)));
        header.emplace_back(f, t != nullptr ? t : e);
        if (t == nullptr) break;
        f = t + 1;
    }
    size_t first = 1;
    table->known = knowncolumns(header, &first);
    const bool ids = table->known != KnownColumns::kNone;
    if (ids)
        table->layout = TableLayout::kTabTable;
    else
        first = 1;
    // Whether blank trailing columns go depends on every row: a first pass over the rows decides.
    bool tail_blank = false;
    size_t width = keptwidth(header, &tail_blank);
    const bool dropped =
        width < header.size() && tail_blank && tabtailsblank(text, pos, line, width, releaser);
    if (!dropped) width = header.size();

    std::vector<std::string> columns(width);
    for (size_t i = first; i < width; i++) columns[i] = unquoted(header[i]);
    if (first >= width) {
        errors->push_back("line " + std::to_string(header_line) + ": the header has no genome column");
        return false;
    }
    const std::vector<std::string> named(columns.begin() + static_cast<std::ptrdiff_t>(first), columns.end());
    if (!checkgenomes(named, header_line, static_cast<int>(first) + 1, errors)) return false;
    const std::vector<unsigned char> counted = countedcolumns(columns, first, only_tree, tree_names);
    const std::vector<int32_t> labels = columnlabels(counted, first);
    std::vector<int32_t> row_carriers(width - first);

    NameTally names;
    TabRow row;
    table->carrier_offsets.assign(1, 0);
    while (nextline(text, &pos, &line, &b, &e)) {
        releaser->at(static_cast<size_t>(b - text.data()));
        if (ids)
            scantabrow<true>(b, e, first, width, labels, row_carriers.data(), &row);
        else
            scantabrow<false>(b, e, first, width, labels, row_carriers.data(), &row);
        names.add(b, row.name_end, true);
        table->names.push_back(unquoted(std::string(b, row.name_end)));
        size_t fields = row.fields;
        const size_t bad = row.bad;
        const int present = row.present;
        const long above_one = row.above_one;
        if (dropped && fields > width) fields = width;
        // The row's width is checked before its cells.
        if (fields != width) {
            errors->push_back("line " + std::to_string(line) + ": " + std::to_string(fields) +
                              " tab-separated fields, but the header has " + std::to_string(width));
            return false;
        }
        if (bad != 0) {
            errors->push_back("line " + std::to_string(line) + ", column " + std::to_string(bad + 1) +
                              " (genome " + shown(columns[bad]) + "): cannot read the cell " +
                              shown(std::string(row.bad_b, row.bad_e)) + " as a count 0, 1, 2, ...");
            return false;
        }
        table->present.push_back(present);
        reserve_for_rest(&table->carriers, static_cast<size_t>(present), static_cast<size_t>(e - text.data()),
                         text.size());
        table->carriers.insert(table->carriers.end(), row_carriers.begin(), row_carriers.begin() + present);
        table->carrier_offsets.push_back(table->carriers.size());
        table->cells_above_one += above_one;
    }
    splitgenomes(columns, first, width, counted, table);
    names.finish(table);
    return true;
}

// ---- comma table ----

struct CsvCursor {
    std::string_view text;
    size_t pos;
    int line;
    std::string unquoted;  // the last quoted field's text, when it held a doubled quote
};

// Reads the field at the cursor: its text as [*b, *e) (in the text itself, or in cur->unquoted
// when doubled quotes had to be undone), whether it was quoted, and whether it ended its
// record. Returns false, with the message, on a quote never closed or text after a closing quote.
bool csvfield(CsvCursor* cur, size_t column, const char** b, const char** e, bool* quoted, bool* last,
              std::vector<std::string>* errors) {
    std::string_view text = cur->text;
    const char* base = text.data();
    const size_t size = text.size();
    size_t pos = cur->pos;
    *quoted = pos < size && text[pos] == '"';
    if (*quoted) {
        const int open_line = cur->line;
        const size_t from = ++pos;
        // Most quoted fields hold no doubled quote: those are read in place, without a copy.
        bool copied = false;
        cur->unquoted.clear();
        while (true) {
            const char* q = static_cast<const char*>(std::memchr(base + pos, '"', size - pos));
            if (q == nullptr) {
                errors->push_back("line " + std::to_string(open_line) + ", column " + std::to_string(column) +
                                  ": a quoted field is never closed");
                return false;
            }
            const size_t qpos = static_cast<size_t>(q - base);
            if (qpos + 1 < size && text[qpos + 1] == '"') {
                cur->unquoted.append(base + pos, q + 1);
                pos = qpos + 2;
                copied = true;
                continue;
            }
            if (copied) cur->unquoted.append(base + pos, q);
            cur->line += static_cast<int>(std::count(base + from, q, '\n'));
            *b = copied ? cur->unquoted.data() : base + from;
            *e = copied ? *b + cur->unquoted.size() : q;
            pos = qpos + 1;
            break;
        }
        if (pos < size && text[pos] != ',' && text[pos] != '\n' &&
            !(text[pos] == '\r' && (pos + 1 == size || text[pos + 1] == '\n'))) {
            size_t end = pos;
            while (end < size && text[end] != ',' && text[end] != '\n') end++;
            errors->push_back(
                "line " + std::to_string(cur->line) + ", column " + std::to_string(column) +
                ": cannot read the cell " +
                shown("\"" + std::string(*b, *e) + "\"" + std::string(text.substr(pos, end - pos))) +
                " (text after its closing quote)");
            return false;
        }
    } else {
        size_t end = pos;
        while (end < size && text[end] != ',' && text[end] != '\n') end++;
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r' && (end == size || text[end] == '\n')) stop--;
        *b = base + pos;
        *e = base + stop;
        pos = stop;
        if (pos < size && text[pos] == '\r') pos++;
    }
    // A comma as the text's last byte leaves one empty field, read at the end of the text.
    *last = true;
    if (pos < size && text[pos] == ',') {
        pos++;
        *last = false;
    } else if (pos < size) {
        if (text[pos] == '\r') pos++;
        pos++;
        cur->line++;
    }
    cur->pos = pos;
    return true;
}

// The first row of a wrong width, 0 for none.
struct WrongWidth {
    int line = 0;
    size_t fields = 0;
};

bool readcommatable(std::string_view text, size_t start, const std::unordered_set<std::string>& tree_names,
                    bool only_tree, PresenceTable* table, std::vector<std::string>* errors,
                    Releaser* releaser) {
    CsvCursor cur{text, start, 1, std::string()};
    const char* b = nullptr;
    const char* e = nullptr;
    bool quoted = false;
    bool last = false;

    // The header: the first record that is not a line of blanks.
    std::vector<std::string> header;
    int header_line = 0;
    while (header.empty() && cur.pos < text.size()) {
        header_line = cur.line;
        std::vector<std::string> fields;
        bool any_quoted = false;
        do {
            if (!csvfield(&cur, fields.size() + 1, &b, &e, &quoted, &last, errors)) return false;
            any_quoted = any_quoted || quoted;
            fields.emplace_back(b, e);
        } while (!last);
        if (any_quoted || fields.size() != 1 ||
            !isblankonly(fields[0].data(), fields[0].data() + fields[0].size()))
            header.swap(fields);
    }
    if (header.empty()) {
        errors->push_back("the table is empty");
        return false;
    }
    const size_t full = header.size();
    bool droppable = false;
    const size_t kept = keptwidth(header, &droppable);
    droppable = droppable && kept < full;
    // A known header says where the genome columns start; any other starts them at the first
    // column named after a leaf.
    size_t first = full;
    table->known = knowncolumns(header, &first);
    if (table->known == KnownColumns::kNone) {
        first = full;
        for (size_t i = 0; i < full; i++) {
            if (tree_names.count(header[i])) {
                first = i;
                break;
            }
        }
    }
    const std::vector<unsigned char> counted =
        countedcolumns(header, std::min(first, full), only_tree, tree_names);
    const std::vector<int32_t> labels = columnlabels(counted, std::min(first, full));

    // Whether the blank trailing columns go, and whether the genome cells are identifiers or
    // counts, is known only after the last row: each row keeps its answer for both readings.
    std::vector<int> as_ids;
    std::vector<int> as_counts;
    // The labels of the counted cells that hold anything, row by row, and whether each is a
    // count of 1 or more: the second reading keeps only those.
    std::vector<int32_t> carriers;
    std::vector<unsigned char> carrier_counts;
    std::vector<size_t> offsets(1, 0);
    long above_one = 0;
    bool zeros = false;
    bool noncounts = false;
    WrongWidth wrong_full;
    WrongWidth wrong_kept;
    NameTally names;
    while (cur.pos < text.size()) {
        releaser->at(cur.pos);
        reserve_for_rest(&carriers, full, cur.pos, text.size());
        reserve_for_rest(&carrier_counts, full, cur.pos, text.size());
        const int line = cur.line;
        size_t fields = 0;
        bool any_quoted = false;
        bool lone_blank = false;
        bool filled_tail = false;
        bool row_zeros = false;
        bool row_noncounts = false;
        int ids = 0;
        int counts = 0;
        long row_above_one = 0;
        const char* name_b = nullptr;
        const char* name_e = nullptr;
        std::string name;  // the family name, when the cursor's buffer held it
        bool name_in_text = true;
        do {
            if (!csvfield(&cur, fields + 1, &b, &e, &quoted, &last, errors)) return false;
            any_quoted = any_quoted || quoted;
            if (fields == 0) {
                lone_blank = isblankonly(b, e);
                // A quoted field with doubled quotes lives in the cursor's buffer, which the
                // next field reuses.
                name_in_text = !quoted || b != cur.unquoted.data();
                if (!name_in_text) {
                    name.assign(b, e);
                    name_b = name.data();
                    name_e = name_b + name.size();
                } else {
                    name_b = b;
                    name_e = e;
                }
            }
            const size_t c = fields++;
            trimspan(&b, &e);
            if (b == e) continue;
            if (c >= kept) filled_tail = true;
            if (c < first) continue;
            // Cells beyond the header's width make the row an error below.
            const int weight = c >= full || counted[c] ? 1 : 0;
            ids += weight;
            int v = 0;
            const bool count = readcount(b, e, &v);
            // Cells beyond the header make the row an error; they have no label.
            if (c < full && counted[c]) {
                carriers.push_back(labels[c]);
                carrier_counts.push_back(count && v >= 1 ? 1 : 0);
            }
            if (!count) {
                row_noncounts = true;
                continue;
            }
            if (v == 0) row_zeros = true;
            if (v >= 1) counts += weight;
            if (v >= 2) row_above_one += weight;
        } while (!last);
        // Blank as the header search sees it, carriage returns included.
        if (!any_quoted && fields == 1 && lone_blank) continue;
        names.add(name_b, name_e, name_in_text);
        table->names.emplace_back(name_b, name_e);
        offsets.push_back(carriers.size());
        as_ids.push_back(ids);
        as_counts.push_back(counts);
        above_one += row_above_one;
        zeros = zeros || row_zeros;
        noncounts = noncounts || row_noncounts;
        if (filled_tail) droppable = false;
        if (fields != full && wrong_full.line == 0) wrong_full = {line, fields};
        // With the tail dropped, longer rows lose their blank tail too.
        if (fields < kept && wrong_kept.line == 0) wrong_kept = {line, fields};
    }

    const size_t width = droppable ? kept : full;
    if (first >= width) {
        errors->push_back(
            "line " + std::to_string(header_line) +
            (table->known != KnownColumns::kNone
                 ? std::string(": the header has no genome column")
                 : std::string(": no column of the header is named after a genome (a leaf) of the tree")));
        return false;
    }
    const std::vector<std::string> named(header.begin() + static_cast<std::ptrdiff_t>(first),
                                         header.begin() + static_cast<std::ptrdiff_t>(width));
    if (!checkgenomes(named, header_line, static_cast<int>(first) + 1, errors)) return false;
    const WrongWidth& wrong = droppable ? wrong_kept : wrong_full;
    if (wrong.line != 0) {
        errors->push_back("line " + std::to_string(wrong.line) + ": " + std::to_string(wrong.fields) +
                          " comma-separated fields, but the header has " + std::to_string(width));
        return false;
    }
    // A 0/1 matrix saved with commas would otherwise count every "0" as a gene identifier.
    table->comma_counts = zeros && !noncounts;
    if (table->comma_counts) {
        table->present.swap(as_counts);
        table->cells_above_one = above_one;
        // Only the cells that count 1 or more are kept, in place.
        size_t kept_carriers = 0;
        for (size_t r = 0; r + 1 < offsets.size(); r++) {
            const size_t from = offsets[r];
            const size_t to = offsets[r + 1];
            offsets[r] = kept_carriers;
            for (size_t i = from; i < to; i++)
                if (carrier_counts[i]) carriers[kept_carriers++] = carriers[i];
        }
        offsets.back() = kept_carriers;
        carriers.resize(kept_carriers);
    } else {
        table->present.swap(as_ids);
    }
    table->carriers.swap(carriers);
    table->carrier_offsets.swap(offsets);
    splitgenomes(header, first, width, counted, table);
    names.finish(table);
    return true;
}

}  // namespace

bool read_presence_table(std::string_view text, const std::unordered_set<std::string>& tree_names,
                         PresenceTable* table, std::vector<std::string>* errors, bool only_tree_genomes,
                         const std::function<void(size_t)>& release) {
    *table = PresenceTable();
    Releaser releaser{&release};
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;

    // The header: the first line holding more than blanks.
    size_t pos = start;
    int line = 0;
    const char* hb = nullptr;
    const char* he = nullptr;
    if (!nextline(text, &pos, &line, &hb, &he)) {
        errors->push_back("the table is empty");
        return false;
    }
    if (std::find(hb, he, '\t') != he) {
        table->layout = TableLayout::kTabMatrix;
        if (!readtabtable(text, start, tree_names, only_tree_genomes, table, errors, &releaser)) return false;
    } else if (std::find(hb, he, ',') != he) {
        table->layout = TableLayout::kCommaTable;
        if (!readcommatable(text, start, tree_names, only_tree_genomes, table, errors, &releaser))
            return false;
    } else {
        errors->push_back("line " + std::to_string(line) +
                          ": the header holds neither tabs nor commas, so there is no genome column");
        return false;
    }
    if (table->present.empty()) {
        errors->push_back("the table has a header but no gene family row");
        return false;
    }
    return true;
}

std::vector<long> count_spectrum(const std::vector<int>& present, int n, long* absent) {
    std::vector<long> gfs(n > 0 ? static_cast<size_t>(n) : 0, 0);
    *absent = 0;
    for (int k : present) {
        if (k <= 0)
            (*absent)++;
        else if (k <= n)
            gfs[static_cast<size_t>(k) - 1]++;
    }
    return gfs;
}
