// io/run_record.cpp -- writes and reads the record of a run's inputs and files.
#include "io/run_record.h"

#include <sys/stat.h>

#include <cstdio>

#include "io/sha256.h"

namespace tavrigen {

namespace {

// Only lowercase hex passes: matches_record compares the recorded text character by character with
// sha256_of_file's lowercase output.
bool is_digest(const std::string& s) {
    if (s == "-") return true;
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Empty fields are kept, so k tabs give k + 1 fields: "a\t\tb" splits into "a", "" and "b". The
// field counts in read_record_file rely on this.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string input_digest(const std::string& path) {
    struct stat st;
    // The file type is checked before anything is opened, since reading a pipe here would take its
    // bytes away from another reader, or block.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "-";
    std::string hex;
    return sha256_of_file(path, &hex) ? hex : "-";
}

// Escaping keeps the options within one field of one line. Blanks inside an argument are not
// escaped, so the text cannot always be split back into arguments.
std::string options_text(int argc, char** argv, int first) {
    std::string out;
    for (int i = first; i < argc; ++i) {
        if (i > first) out += ' ';
        for (const char* p = argv[i]; *p; ++p) {
            switch (*p) {
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                default: out += *p;
            }
        }
    }
    return out;
}

std::string record_text(const RunRecord& record) {
    std::string text =
        "tree\t" + record.tree + "\nspectrum\t" + record.spectrum + "\noptions\t" + record.options + "\n";
    for (const RecordedFile& f : record.files) text += "file\t" + f.path + "\t" + f.digest + "\n";
    return text;
}

RecordStatus read_record_file(const std::string& path, RunRecord* record) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return RecordStatus::kMissing;
    std::string text;
    char buffer[4096];
    size_t got;
    // A record is a few hundred bytes; anything far larger is not one.
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20))
        text.append(buffer, got);
    // got is 0 only at the end of the file or on an error; a nonzero got means the size limit
    // stopped the loop. A file of exactly 1048576 bytes still passes, one byte more does not.
    const bool read_ok = !std::ferror(f) && got == 0;
    std::fclose(f);
    // With a line break guaranteed at the end, the find in the loop below succeeds for each line.
    if (!read_ok || text.empty() || text.back() != '\n') return RecordStatus::kBad;

    // Filled locally, so *record stays untouched unless the result is kOk.
    RunRecord r;
    size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::vector<std::string> fields = split_tabs(text.substr(start, end - start));
        start = end + 1;
        const char* const heads[3] = {"tree", "spectrum", "options"};
        if (line < 3) {
            if (fields.size() != 2 || fields[0] != heads[line]) return RecordStatus::kBad;
            if (line < 2 && !is_digest(fields[1])) return RecordStatus::kBad;
            (line == 0 ? r.tree : line == 1 ? r.spectrum : r.options) = fields[1];
        } else {
            if (fields.size() != 3 || fields[0] != "file" || fields[1].empty() || !is_digest(fields[2]))
                return RecordStatus::kBad;
            r.files.push_back(RecordedFile{fields[1], fields[2]});
        }
        ++line;
    }
    // A text that ends early, say after the spectrum line, passes the checks on each line and is
    // caught here.
    if (line < 3) return RecordStatus::kBad;
    *record = r;
    return RecordStatus::kOk;
}

// The pointer goes into record.files: it is valid only while the record lives and that vector is
// unchanged. The first of duplicate entries wins.
const RecordedFile* recorded_file(const RunRecord& record, const std::string& path) {
    for (const RecordedFile& f : record.files) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

bool matches_record(const RunRecord& record, const std::string& path, const std::string& dir) {
    const RecordedFile* entry = recorded_file(record, path);
    if (!entry || entry->digest == "-") return false;
    std::string hex;
    // dir only locates the file, while the entry is looked up by path alone: "a/b.txt" with dir
    // "run" reads "run/a/b.txt".
    if (!sha256_of_file(dir.empty() ? path : dir + "/" + path, &hex)) return false;
    return hex == entry->digest;
}

}  // namespace tavrigen
