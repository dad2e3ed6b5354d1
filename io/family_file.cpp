// io/family_file.cpp -- reads the gene families' presence patterns and places them on the tree.
#include "io/family_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "io/input_files.h"

namespace tavrigen {

namespace {

// What every error of the file's format ends with: where a sound file comes from.
const char kRemedy[] = " - give the families.tsv that tavrigen-prep writes beside gfs.txt";

// Longest piece of a line or a name that a message shows.
const size_t kShownBytes = 60;

// A line or a name as a message shows it: in double quotes, tabs and line ends made visible,
// other control bytes as '?', cut after kShownBytes (not inside a UTF-8 character).
std::string shown(std::string_view text) {
    size_t cut = std::min(text.size(), kShownBytes);
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    std::string out = "\"";
    for (size_t i = 0; i < cut; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    if (cut < text.size()) out += "...";
    return out + "\"";
}

// A family's name in a message: escaped as in the file, so that it stays on one line, and cut
// as a line is.
std::string shown_name(std::string_view name) {
    std::string escaped = escape_family_name(name);
    if (escaped.size() <= kShownBytes) return escaped;
    size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80) cut--;
    return escaped.substr(0, cut) + "...";
}

bool blank_line(std::string_view row) {
    for (char c : row)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

// The name with its escapes undone; false, with *bad the offending escape, when a backslash is
// followed by anything but the four escapes (or by nothing).
bool unescape_name(std::string_view text, std::string* name, std::string* bad) {
    name->clear();
    name->reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            *name += text[i];
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (next) {
            case '\\': *name += '\\'; break;
            case 't': *name += '\t'; break;
            case 'n': *name += '\n'; break;
            case 'r': *name += '\r'; break;
            default: *bad = text.substr(i, i + 1 < text.size() ? 2 : 1); return false;
        }
        i++;
    }
    return true;
}

// The largest label a family may name: the largest tree tavrigen reads has kMaxLeaves leaves,
// labelled from 0. Bounding labels here also bounds what a range can expand to.
const int kLargestLabel = kMaxLeaves - 1;

// Reads a decimal number at *p (digits only) into *value, capped at kLargestLabel + 1 so that no
// number overflows; false when no digit stands there.
bool read_label(const char** p, const char* e, int* value) {
    const char* start = *p;
    long v = 0;
    while (*p < e && **p >= '0' && **p <= '9') {
        if (v <= kLargestLabel) v = v * 10 + (**p - '0');
        (*p)++;
    }
    *value = static_cast<int>(std::min<long>(v, kLargestLabel + 1L));
    return *p > start;
}

// Reads LIST into *labels; "" on success, else what is wrong with it (the error's tail).
std::string read_list(std::string_view list, std::vector<int>* labels) {
    labels->clear();
    if (list.empty()) return "the family's list of genomes is empty (a family in no genome is left out)";
    const char* p = list.data();
    const char* const e = p + list.size();
    int previous = -1;
    while (true) {
        const char* const item = p;
        const char* item_end = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(e - p)));
        if (item_end == nullptr) item_end = e;
        // The item as a message shows it, made only for a message.
        auto item_text = [item, item_end] {
            return std::string_view(item, static_cast<size_t>(item_end - item));
        };
        int first = 0;
        int last = 0;
        bool readable = read_label(&p, item_end, &first);
        if (readable && p < item_end && *p == '-') {
            p++;
            readable = read_label(&p, item_end, &last);
        } else {
            last = first;
        }
        if (!readable || p != item_end)
            return "cannot read " + shown(item_text()) +
                   " as a genome label or a range a-b of them (decimal digits only, no sign, no blank)";
        if (first > kLargestLabel || last > kLargestLabel)
            return "the label in " + shown(item_text()) + " is beyond the largest genome label, " +
                   std::to_string(kLargestLabel);
        if (last < first) return "the range " + shown(item_text()) + " runs downwards";
        if (first <= previous)
            return "the labels do not increase at " + shown(item_text()) + " (after " +
                   std::to_string(previous) + "): each genome is named once, in increasing order";
        for (int label = first; label <= last; label++) labels->push_back(label);
        previous = last;
        if (p == e) return "";
        p++;  // the comma
        if (p == e) return "the list ends in a comma";
    }
}

std::string line_error(long long line, std::string_view row, const std::string& what) {
    return "line " + std::to_string(line) + ": " + shown(row) + ": " + what + kRemedy;
}

// A spectrum entry as a message shows it: whole counts as integers.
std::string entry_text(float value) {
    char buffer[64];
    if (value == static_cast<float>(static_cast<long long>(value)) && value > -1e15f && value < 1e15f)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string escape_family_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

void append_family_line(std::string* out, std::string_view name, const int* labels, size_t count) {
    *out += escape_family_name(name);
    *out += '\t';
    // Formatted into a buffer that goes to *out a few hundred bytes at a time: a large table has
    // millions of labels, and appending them byte by byte took longer than reading the table.
    char buffer[512];
    char* p = buffer;
    // Room for the longest item: two labels of 10 digits, a hyphen and a comma.
    const size_t kItem = 24;
    auto put_label = [&p](int label) {
        unsigned value = static_cast<unsigned>(label);
        int digits = 1;
        for (unsigned bound = 10; digits < 10 && value >= bound; bound *= 10) digits++;
        char* q = p + digits;
        p = q;
        do {
            *--q = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    };
    for (size_t i = 0; i < count;) {
        if (static_cast<size_t>(buffer + sizeof buffer - p) < kItem) {
            out->append(buffer, static_cast<size_t>(p - buffer));
            p = buffer;
        }
        size_t last = i;
        while (last + 1 < count && labels[last + 1] == labels[last] + 1) last++;
        if (i > 0) *p++ = ',';
        put_label(labels[i]);
        // A run of three or more is a range; two stand as they are.
        if (last >= i + 2) {
            *p++ = '-';
            put_label(labels[last]);
            i = last + 1;
        } else {
            i++;
        }
    }
    *p++ = '\n';
    out->append(buffer, static_cast<size_t>(p - buffer));
}

FamilyFile parse_family_file(std::string_view text) {
    FamilyFile out;
    const size_t mark = sizeof kByteOrderMark - 1;
    size_t pos = text.compare(0, mark, kByteOrderMark) == 0 ? mark : 0;
    long long line = 0;
    bool header = false;
    int bad_lines = 0;
    std::string bad_escape;
    while (pos < text.size()) {
        line++;
        const size_t newline = text.find('\n', pos);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view row = text.substr(pos, end - pos);
        pos = end + 1;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        if (blank_line(row)) continue;
        if (line > INT_MAX) {
            out.errors.push_back("the families file holds more than " + std::to_string(INT_MAX) + " lines" +
                                 kRemedy);
            break;
        }
        if (row.size() > kMaxFamilyLine) {
            out.errors.push_back("line " + std::to_string(line) + " is longer than " +
                                 std::to_string(kMaxFamilyLine) + " bytes, which no family line is" +
                                 kRemedy);
            if (!header) break;
        } else if (!header) {
            // Nothing below a wrong first line can be trusted to be a families file.
            if (row != kFamilyFileHeader) {
                out.errors.push_back(line_error(line, row,
                                                std::string("the first line is not the header ") +
                                                    shown(kFamilyFileHeader) + " of a families file"));
                break;
            }
            header = true;
            continue;
        } else {
            const size_t tab = row.find('\t');
            const size_t tabs = static_cast<size_t>(std::count(row.begin(), row.end(), '\t'));
            FamilyPattern family;
            std::string what;
            if (tabs != 1) {
                what =
                    tabs == 0 ? "the line holds no tab" : "the line holds " + std::to_string(tabs) + " tabs";
                what += ", but a family line is NAME<TAB>LIST (a tab in a name is written \\t)";
            } else if (!unescape_name(row.substr(0, tab), &family.name, &bad_escape)) {
                what =
                    "the name holds " + shown(bad_escape) +
                    ", which is no escape (a backslash is written \\\\, and \\t, \\n, \\r stand for a tab, a "
                    "line feed, a carriage return)";
            } else {
                what = read_list(row.substr(tab + 1), &family.labels);
            }
            if (what.empty()) {
                family.line = static_cast<int>(line);
                out.families.push_back(std::move(family));
                continue;
            }
            out.errors.push_back(line_error(line, row, what));
        }
        if (++bad_lines == kMaxFamilyFileErrors && pos < text.size()) {
            out.errors.push_back("more lines of the families file may be wrong: only the first " +
                                 std::to_string(kMaxFamilyFileErrors) + " are shown");
            break;
        }
    }
    if (!header && out.errors.empty())
        out.errors.push_back(std::string("the families file is empty: it lacks even its header ") +
                             shown(kFamilyFileHeader) + kRemedy);
    out.ok = out.errors.empty();
    if (!out.ok) out.families.clear();
    return out;
}

FamilyFile read_family_file(const std::string& path, std::string* text_out) {
    FamilyFile out;
    if (text_out != nullptr) text_out->clear();
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        out.errors.push_back("cannot open the families file " + path + ": " + std::strerror(errno) +
                             " - check the path");
        return out;
    }
    const std::string too_large = "the families file " + path + " is larger than " +
                                  std::to_string(kMaxFamilyFileBytes >> 30) +
                                  " GiB, more than tavrigen reads - is it a families file?";
    struct stat st;
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) > kMaxFamilyFileBytes) {
        out.errors.push_back(too_large);
        return out;
    }
    // A pipe or a device has no size to look at: it is read up to the limit.
    std::string text;
    if (S_ISREG(st.st_mode)) text.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (text.size() + got > kMaxFamilyFileBytes) {
            out.errors.push_back(too_large);
            return out;
        }
        text.append(buffer, got);
    }
    if (std::ferror(file.get())) {
        out.errors.push_back("cannot read the families file " + path + ": " + std::strerror(errno));
        return out;
    }
    out = parse_family_file(text);
    if (text_out != nullptr) *text_out = std::move(text);
    return out;
}

PlacedFamilies place_families(const std::vector<FamilyPattern>& families, const std::vector<int>& leaf_labels,
                              const std::vector<float>& spectrum, std::string_view spectrum_name) {
    PlacedFamilies out;
    const int n = static_cast<int>(leaf_labels.size());
    std::vector<std::pair<int, int>> labels;  // (label, record)
    labels.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) labels.emplace_back(leaf_labels[static_cast<size_t>(i)], i);
    std::sort(labels.begin(), labels.end());
    for (size_t i = 1; i < labels.size(); i++) {
        if (labels[i].first == labels[i - 1].first) {
            out.error = "the tree's leaf labels are not distinct: families cannot be placed on it";
            return out;
        }
    }
    // Labels a family can name lie in 0..kLargestLabel: a table of those is enough.
    std::vector<int> record_of;
    for (const auto& [label, record] : labels) {
        if (label < 0 || label > kLargestLabel) continue;
        if (record_of.size() <= static_cast<size_t>(label))
            record_of.resize(static_cast<size_t>(label) + 1, -1);
        record_of[static_cast<size_t>(label)] = record;
    }

    std::vector<long long> in_k(static_cast<size_t>(n) + 1, 0);
    out.leaves.reserve(families.size());
    for (const FamilyPattern& family : families) {
        std::vector<int> records;
        records.reserve(family.labels.size());
        for (int label : family.labels) {
            const int record = label >= 0 && static_cast<size_t>(label) < record_of.size()
                                   ? record_of[static_cast<size_t>(label)]
                                   : -1;
            if (record < 0) {
                out.error = "family " + shown_name(family.name) + " (line " + std::to_string(family.line) +
                            ") names genome " + std::to_string(label) +
                            ", which is not a leaf of the tree - give the tree that the families file was "
                            "written with";
                out.leaves.clear();
                return out;
            }
            records.push_back(record);
        }
        // Leaves labelled in record order, as tavrigen-prep labels them, are sorted already.
        if (!std::is_sorted(records.begin(), records.end())) std::sort(records.begin(), records.end());
        // Labels in increasing order name distinct leaves, so there are at most n of them.
        in_k[records.size()]++;
        out.leaves.push_back(std::move(records));
    }

    const size_t classes = std::max(static_cast<size_t>(n), spectrum.size());
    for (size_t k = 1; k <= classes; k++) {
        const long long count = k <= static_cast<size_t>(n) ? in_k[k] : 0;
        const float entry = k <= spectrum.size() ? spectrum[k - 1] : 0.0f;
        if (static_cast<float>(count) != entry) {
            out.error = "the families file does not match the spectrum: " + std::to_string(count) +
                        " families are in exactly " + std::to_string(k) + " genomes, " +
                        std::string(spectrum_name) + " has " + entry_text(entry) +
                        " - give the families file that tavrigen-prep wrote with this spectrum";
            out.leaves.clear();
            return out;
        }
    }
    out.ok = true;
    return out;
}

}  // namespace tavrigen
