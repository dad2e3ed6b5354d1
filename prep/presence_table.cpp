// prep/presence_table.cpp -- reads a presence/absence table: genomes and each family's genome count.
#include "prep/presence_table.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool isblankonly(const std::string& s, size_t b, size_t e) {
    for (size_t i = b; i < e; i++)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
    return true;
}

std::string trimmed(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
    return s.substr(b, e - b);
}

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

struct Field {
    std::string text;
    int line;
    int column;  // field number, from 1
};

struct Row {
    std::vector<Field> fields;
    int line;
};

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

// ---- tab matrix ----

std::string unquoted(const std::string& f) {
    if (f.size() < 2 || f.front() != '"' || f.back() != '"') return f;
    std::string out;
    for (size_t i = 1; i + 1 < f.size(); i++) {
        out += f[i];
        if (f[i] == '"' && f[i + 1] == '"') i++;
    }
    return out;
}

// The lines of the text, CR of CRLF removed, with their line numbers; blank lines left out.
std::vector<Row> tablines(const std::string& text, size_t start) {
    std::vector<Row> rows;
    int line = 0;
    size_t pos = start;
    while (pos < text.size()) {
        line++;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r') stop--;
        if (!isblankonly(text, pos, stop)) {
            Row row;
            row.line = line;
            size_t b = pos;
            int column = 1;
            while (true) {
                size_t tab = text.find('\t', b);
                if (tab == std::string::npos || tab > stop) tab = stop;
                row.fields.push_back({text.substr(b, tab - b), line, column++});
                if (tab == stop) break;
                b = tab + 1;
            }
            rows.push_back(row);
        }
        pos = end + 1;
    }
    return rows;
}

bool readcount(const std::string& cell, int* value) {
    std::string t = trimmed(unquoted(trimmed(cell)));
    if (t.empty() || t.size() > 9) return false;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool readtabmatrix(const std::vector<Row>& rows, PresenceTable* table, std::vector<std::string>* errors) {
    const Row& header = rows[0];
    for (size_t i = 1; i < header.fields.size(); i++)
        table->genomes.push_back(unquoted(header.fields[i].text));
    if (table->genomes.empty()) {
        errors->push_back("line " + std::to_string(header.line) + ": the header has no genome column");
        return false;
    }
    if (!checkgenomes(table->genomes, header.line, 2, errors)) return false;
    const size_t width = header.fields.size();
    for (size_t r = 1; r < rows.size(); r++) {
        const Row& row = rows[r];
        if (row.fields.size() != width) {
            errors->push_back("line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
                              " tab-separated fields, but the header has " + std::to_string(width));
            return false;
        }
        int present = 0;
        for (size_t c = 1; c < width; c++) {
            int v = 0;
            if (!readcount(row.fields[c].text, &v)) {
                errors->push_back("line " + std::to_string(row.line) + ", column " + std::to_string(c + 1) +
                                  " (genome " + shown(table->genomes[c - 1]) + "): cannot read the cell " +
                                  shown(row.fields[c].text) + " as a count 0, 1, 2, ...");
                return false;
            }
            if (v >= 1) present++;
            if (v >= 2) table->cells_above_one++;
        }
        table->present.push_back(present);
    }
    return true;
}

// ---- comma table ----

// Splits the text into records of comma-separated, optionally quoted fields.
bool csvrecords(const std::string& text, size_t start, std::vector<Row>* rows,
                std::vector<std::string>* errors) {
    size_t pos = start;
    int line = 1;
    const size_t size = text.size();
    while (pos < size) {
        Row row;
        row.line = line;
        int column = 1;
        bool any_quoted = false;
        while (true) {
            Field field;
            field.line = line;
            field.column = column++;
            if (pos < size && text[pos] == '"') {
                any_quoted = true;
                int open_line = line;
                pos++;
                while (true) {
                    if (pos >= size) {
                        errors->push_back("line " + std::to_string(open_line) + ", column " +
                                          std::to_string(field.column) + ": a quoted field is never closed");
                        return false;
                    }
                    char c = text[pos++];
                    if (c == '"') {
                        if (pos < size && text[pos] == '"') {
                            field.text += '"';
                            pos++;
                        } else {
                            break;
                        }
                    } else {
                        if (c == '\n') line++;
                        field.text += c;
                    }
                }
                if (pos < size && text[pos] != ',' && text[pos] != '\n' &&
                    !(text[pos] == '\r' && (pos + 1 == size || text[pos + 1] == '\n'))) {
                    size_t e = pos;
                    while (e < size && text[e] != ',' && text[e] != '\n') e++;
                    errors->push_back("line " + std::to_string(line) + ", column " +
                                      std::to_string(field.column) + ": cannot read the cell " +
                                      shown("\"" + field.text + "\"" + text.substr(pos, e - pos)) +
                                      " (text after its closing quote)");
                    return false;
                }
            } else {
                size_t e = pos;
                while (e < size && text[e] != ',' && text[e] != '\n') e++;
                size_t stop = e;
                if (stop > pos && e <= size && text[stop - 1] == '\r' && (e == size || text[e] == '\n'))
                    stop--;
                field.text = text.substr(pos, stop - pos);
                pos = stop;
                if (pos < size && text[pos] == '\r') pos++;
            }
            row.fields.push_back(field);
            if (pos >= size) break;
            if (text[pos] == ',') {
                pos++;
                if (pos >= size) {
                    row.fields.push_back({"", line, column});
                    break;
                }
                continue;
            }
            if (text[pos] == '\r') pos++;
            // a line end
            pos++;
            line++;
            break;
        }
        // Blank as the header search sees it, carriage returns included.
        bool blank = !any_quoted && row.fields.size() == 1 &&
                     isblankonly(row.fields[0].text, 0, row.fields[0].text.size());
        if (!blank) rows->push_back(row);
    }
    return true;
}

bool readcommatable(const std::vector<Row>& rows, const std::unordered_set<std::string>& tree_names,
                    PresenceTable* table, std::vector<std::string>* errors) {
    const Row& header = rows[0];
    size_t first = header.fields.size();
    for (size_t i = 0; i < header.fields.size(); i++) {
        if (tree_names.count(header.fields[i].text)) {
            first = i;
            break;
        }
    }
    if (first == header.fields.size()) {
        errors->push_back("line " + std::to_string(header.line) +
                          ": no column of the header is named after a genome (a leaf) of the tree");
        return false;
    }
    for (size_t i = first; i < header.fields.size(); i++) table->genomes.push_back(header.fields[i].text);
    if (!checkgenomes(table->genomes, header.line, static_cast<int>(first) + 1, errors)) return false;
    const size_t width = header.fields.size();
    for (size_t r = 1; r < rows.size(); r++) {
        const Row& row = rows[r];
        if (row.fields.size() != width) {
            errors->push_back("line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
                              " comma-separated fields, but the header has " + std::to_string(width));
            return false;
        }
    }
    // A 0/1 matrix saved with commas would otherwise count every "0" as a gene identifier.
    bool numbers = false;
    bool others = false;
    for (size_t r = 1; r < rows.size() && !others; r++) {
        for (size_t c = first; c < width; c++) {
            const std::string cell = trimmed(rows[r].fields[c].text);
            int v = 0;
            if (cell.empty()) continue;
            if (!readcount(cell, &v)) {
                others = true;
                break;
            }
            if (v == 0) numbers = true;
        }
    }
    table->comma_counts = numbers && !others;
    for (size_t r = 1; r < rows.size(); r++) {
        int present = 0;
        for (size_t c = first; c < width; c++) {
            const std::string cell = trimmed(rows[r].fields[c].text);
            if (cell.empty()) continue;
            int v = 1;
            if (table->comma_counts) readcount(cell, &v);
            if (v >= 1) present++;
            if (v >= 2) table->cells_above_one++;
        }
        table->present.push_back(present);
    }
    return true;
}

// Spreadsheets often save a table with a separator at the end of every line: an
// empty last column, nameless in the header and blank in every row. Such
// trailing columns are dropped; one with a cell that holds something stays, so
// that its nameless header is reported.
void drop_blank_trailing_columns(std::vector<Row>* rows) {
    if (rows->empty()) return;
    const std::vector<Field>& header = (*rows)[0].fields;
    size_t width = header.size();
    while (width > 1 && trimmed(unquoted(trimmed(header[width - 1].text))).empty()) width--;
    if (width == header.size()) return;
    for (const Row& row : *rows)
        for (size_t c = width; c < row.fields.size(); c++)
            if (!trimmed(row.fields[c].text).empty()) return;
    for (Row& row : *rows)
        if (row.fields.size() > width) row.fields.resize(width);
}

}  // namespace

bool read_presence_table(const std::string& text, const std::unordered_set<std::string>& tree_names,
                         PresenceTable* table, std::vector<std::string>* errors) {
    *table = PresenceTable();
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;

    // The header: the first line holding more than blanks.
    size_t pos = start;
    size_t hb = std::string::npos;
    size_t he = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (!isblankonly(text, pos, end)) {
            hb = pos;
            he = end;
            break;
        }
        pos = end + 1;
    }
    if (hb == std::string::npos) {
        errors->push_back("the table is empty");
        return false;
    }
    std::string headerline = text.substr(hb, he - hb);
    std::vector<Row> rows;
    if (headerline.find('\t') != std::string::npos) {
        table->layout = TableLayout::kTabMatrix;
        rows = tablines(text, start);
        drop_blank_trailing_columns(&rows);
        if (!readtabmatrix(rows, table, errors)) return false;
    } else if (headerline.find(',') != std::string::npos) {
        table->layout = TableLayout::kCommaTable;
        if (!csvrecords(text, start, &rows, errors)) return false;
        drop_blank_trailing_columns(&rows);
        if (!readcommatable(rows, tree_names, table, errors)) return false;
    } else {
        int line = 1;
        for (size_t i = start; i < hb; i++)
            if (text[i] == '\n') line++;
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
