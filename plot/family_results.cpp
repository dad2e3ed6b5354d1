// plot/family_results.cpp -- the gene families' results of a run read for the figure, from the
// results file (nlohmann-json) or the two tables, and checked before anything is drawn.
#include "plot/family_results.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plot/run_results.h"
#include "tavrigen/files.h"

namespace {

using nlohmann::json;

// Stands for a null in the results file, so both sources hand on a value that is not finite in the
// same form.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compared with the first line as a whole, so a renamed, added or reordered column is refused
// before the fields are read by position.
const char kBranchHeader[] = "branch\tparent\tgenome\tgenomes\tlength\tgains_model\tgains_families";
const char kFamilyHeader[] =
    "family\tgenomes\tlog_intensity\tgain_branch\tgain_probability\tsingle_gain_p\tcore_probability";
// Appended to the family header when there are two classes; the first of these columns is field 7,
// counted from 0.
const char kClassColumns[] = "\tclass1_probability\tclass2_probability";

// Keeps empty fields, so that a count of fields shows a damaged line: "a", two tabs and "b" give
// three fields. An empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// A plain decimal integer (an optional minus sign, digits), within int.
bool whole_number(const std::string& s, int* out) {
    // Skips the minus only when something follows it; a lone "-" is left to the digit test, which
    // refuses it.
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    // The digits are tested first because strtol alone would accept leading blanks, a plus sign
    // and trailing text.
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    // errno reports a number too large for long, the bounds one too large for int. On failure *out
    // keeps its former value.
    if (errno != 0 || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

// A number as the run prints it ("%.6f", "%.6g", "nan", "inf"), nothing around it.
bool figure_of_text(const std::string& s, double* out) {
    // strtod skips leading blanks by itself, so they have to be refused here.
    if (s.empty() || s[0] == ' ' || s[0] == '\t') return false;
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // The whole text must have been used: "1.5x" stops at the x and fails. *out has been written
    // even then.
    return end == s.c_str() + s.size();
}

// The lines of a table: its text split at line feeds, a final line feed ending the last line.
// False when the file cannot be read.
bool table_lines(const std::string& path, std::vector<std::string>* lines) {
    // Binary mode leaves carriage returns in the lines, so a table with CRLF ends fails the header
    // comparison, while read_genome_names strips them.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) lines->push_back(line);
    // Reaching the end of the file is the normal way out; bad() tells a read error from it. An
    // empty file gives true and no lines.
    return !in.bad();
}

std::string line_fault(const std::string& path, size_t line, const std::string& what,
                       const std::string& text) {
    // Keeps the message on one readable line: at most 80 bytes of the offending text, its tabs
    // turned into spaces.
    std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    for (char& c : shown)
        if (c == '\t') c = ' ';
    return path + " line " + std::to_string(line) + ": " + what + " (\"" + shown + "\")";
}

// Thrown inside the JSON reader only: names the member that is not as tavrigen writes it.
struct BadMember {
    std::string name;
};

// The presence test is required, since operator[] on a const object must not be given a missing
// key. A null counts as present. The reference points into the parsed document and lives no longer
// than that.
const json& member(const json& o, const char* key, const std::string& where) {
    if (!o.is_object() || !o.contains(key)) throw BadMember{where + "." + key};
    return o[key];
}

int integer_member(const json& o, const char* key, const std::string& where) {
    const json& v = member(o, key, where);
    // 3.0 is stored as a floating-point number and is refused, even though its value is whole.
    if (!v.is_number_integer()) throw BadMember{where + "." + key};
    // Read in a wider type first, so that the range can be tested before narrowing to int.
    const long long x = v.get<long long>();
    if (x < -2147483647LL || x > 2147483647LL) throw BadMember{where + "." + key};
    return static_cast<int>(x);
}

// A number, NaN for null (the run writes a value that is not finite as null).
double number_member(const json& o, const char* key, const std::string& where) {
    const json& v = member(o, key, where);
    if (v.is_null()) return kNaN;
    if (!v.is_number()) throw BadMember{where + "." + key};
    return v.get<double>();
}

// True when the file can be opened for reading; a table without read permission counts as not
// there.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Ends the messages about results that do not fit together, where a new run replaces them all.
const std::string kRunAgain = " - run tavrigen with -f again in this directory";

}  // namespace

// Checks the form of each line; whether the parents make a tree is left to branch_tree_fault. On
// failure *out holds the lines read so far and must not be used.
bool read_branch_table(const std::string& path, std::vector<FamilyBranch>* out, std::string* error) {
    out->clear();
    std::vector<std::string> lines;
    if (!table_lines(path, &lines)) {
        *error = "cannot read " + path;
        return false;
    }
    if (lines.empty() || lines[0] != kBranchHeader) {
        *error =
            line_fault(path, 1, "the header is not the one tavrigen writes", lines.empty() ? "" : lines[0]);
        return false;
    }
    // lines[0] is the header, so messages name line i + 1, counted from 1. A blank line fails as
    // well, having one field.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::vector<std::string> f = split_tabs(line);
        if (f.size() != 7) {
            *error = line_fault(path, i + 1, "not 7 tab-separated fields", line);
            return false;
        }
        FamilyBranch b;
        int id = 0;
        // The branch's number must equal its position, because parents are later used directly as
        // indices into the vector.
        if (!whole_number(f[0], &id) || id != static_cast<int>(out->size())) {
            *error = line_fault(path, i + 1,
                                "the branch is not " + std::to_string(out->size()) +
                                    " (branches are listed 0, 1, 2, ... in order)",
                                line);
            return false;
        }
        if (!whole_number(f[1], &b.parent)) {
            *error = line_fault(path, i + 1, "the parent is not a whole number", line);
            return false;
        }
        // For "-" the member keeps its default. A number has to be 0 or more, since
        // branch_tree_fault reads a negative genome as none.
        if (f[2] != "-" && !(whole_number(f[2], &b.genome) && b.genome >= 0)) {
            *error = line_fault(path, i + 1, "the genome is neither a label 0, 1, ... nor \"-\"", line);
            return false;
        }
        if (!whole_number(f[3], &b.genomes)) {
            *error = line_fault(path, i + 1, "the number of genomes is not a whole number", line);
            return false;
        }
        const char* names[] = {"length", "gains_model", "gains_families"};
        // Pairs each name with the member it fills, in the order of fields 4 to 6.
        double* values[] = {&b.length, &b.gains_model, &b.gains_families};
        for (int c = 0; c < 3; ++c) {
            // "nan" and "inf" pass here. branch_tree_fault later refuses such a length, while
            // gains that are not finite are accepted and drawn dashed.
            if (!figure_of_text(f[static_cast<size_t>(4 + c)], values[c])) {
                *error = line_fault(path, i + 1, std::string(names[c]) + " is not a number", line);
                return false;
            }
        }
        out->push_back(b);
    }
    return true;
}

// Fills the family members of *out and leaves its branches alone. The branch table has to be read
// first, since its size bounds the gain branches.
bool read_family_table(const std::string& path, int branches, FamilyResults* out, std::string* error) {
    out->family_genomes.clear();
    out->class1.clear();
    std::vector<std::string> lines;
    if (!table_lines(path, &lines)) {
        *error = "cannot read " + path;
        return false;
    }
    const std::string header = lines.empty() ? "" : lines[0];
    // The header decides whether the run had two classes, and with it the number of fields on the
    // lines below.
    out->two_classes = header == std::string(kFamilyHeader) + kClassColumns;
    if (!out->two_classes && header != kFamilyHeader) {
        *error = line_fault(path, 1, "the header is not the one tavrigen writes", header);
        return false;
    }
    const size_t fields = out->two_classes ? 9 : 7;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::vector<std::string> f = split_tabs(line);
        if (f.size() != fields) {
            *error = line_fault(path, i + 1, "not " + std::to_string(fields) + " tab-separated fields", line);
            return false;
        }
        int genomes = 0, gain_branch = 0;
        // At least 1, because family_count_fault uses the number minus one as an index.
        if (!whole_number(f[1], &genomes) || genomes < 1) {
            *error = line_fault(path, i + 1, "the number of genomes is not a whole number from 1 up", line);
            return false;
        }
        if (!whole_number(f[3], &gain_branch) || gain_branch < 0 || gain_branch >= branches) {
            *error = line_fault(
                path, i + 1,
                "the gain branch is not one of the branches 0 to " + std::to_string(branches - 1), line);
            return false;
        }
        // log_intensity, gain_probability, single_gain_p, core_probability and the classes'.
        double v[9] = {};
        // v is indexed by column, so v[7] is the first class column. The other figures are parsed
        // to prove the line well formed and then dropped.
        for (size_t c = 2; c < fields; ++c) {
            // Column 3 is the gain branch, which was read as an integer above.
            if (c == 3) continue;
            if (!figure_of_text(f[c], &v[c])) {
                *error =
                    line_fault(path, i + 1, "column " + std::to_string(c + 1) + " is not a number", line);
                return false;
            }
        }
        out->family_genomes.push_back(genomes);
        if (out->two_classes) out->class1.push_back(static_cast<float>(v[7]));
    }
    return true;
}

// Returns true with *present false when the text is not a JSON object or has no "families"; false
// means that the member is there but malformed. On failure *out may be partly filled.
bool read_family_json(const std::string& path, const std::string& doc_text, bool* present, FamilyResults* out,
                      std::string* error) {
    *present = false;
    // The false turns parse exceptions off, so broken text gives a discarded value instead.
    const json doc = json::parse(doc_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("families")) return true;
    *present = true;
    try {
        const json& fam = doc["families"];
        // Read first and compared with the length of the list further down, which catches a file
        // whose parts disagree.
        const int count = integer_member(fam, "count", "families");
        const json& branches = member(fam, "branches", "families");
        if (!branches.is_array()) throw BadMember{"families.branches"};
        out->branches.clear();
        for (size_t i = 0; i < branches.size(); ++i) {
            const std::string where = "families.branches[" + std::to_string(i) + "]";
            const json& o = branches[i];
            FamilyBranch b;
            // The same rule as in the table: a branch's number is its position, or the parents
            // would point at the wrong entries.
            if (integer_member(o, "branch", where) != static_cast<int>(i)) throw BadMember{where + ".branch"};
            b.parent = integer_member(o, "parent", where);
            const json& genome = member(o, "genome", where);
            // null marks a branch without a genome and keeps the member's default, as "-" does in
            // the table.
            if (!genome.is_null()) b.genome = integer_member(o, "genome", where);
            if (!genome.is_null() && b.genome < 0) throw BadMember{where + ".genome"};
            b.genomes = integer_member(o, "genomes", where);
            b.length = number_member(o, "length", where);
            b.gains_model = number_member(o, "gains_model", where);
            b.gains_families = number_member(o, "gains_families", where);
            out->branches.push_back(b);
        }
        const json& families = member(fam, "families", "families");
        if (!families.is_array()) throw BadMember{"families.families"};
        if (static_cast<long long>(families.size()) != count) {
            *error = path + ": families.count is " + std::to_string(count) + " but families.families lists " +
                     std::to_string(families.size()) + kRunAgain;
            return false;
        }
        out->family_genomes.clear();
        out->class1.clear();
        // The first family decides for the whole list; a later one that differs is refused in the
        // loop. An empty list means no classes.
        out->two_classes =
            !families.empty() && families[0].is_object() && families[0].contains("class_probabilities");
        for (size_t i = 0; i < families.size(); ++i) {
            const std::string where = "families.families[" + std::to_string(i) + "]";
            const json& o = families[i];
            const int genomes = integer_member(o, "genomes", where);
            if (genomes < 1) throw BadMember{where + ".genomes"};
            const int gain_branch = integer_member(o, "gain_branch", where);
            // The branches were read above, so their number is known here.
            if (gain_branch < 0 || gain_branch >= static_cast<int>(out->branches.size()))
                throw BadMember{where + ".gain_branch"};
            // Called for the check alone: a missing member or one of the wrong type throws, and
            // the value is not kept.
            for (const char* key : {"log_intensity", "gain_probability", "single_gain_p", "core_probability"})
                number_member(o, key, where);
            out->family_genomes.push_back(genomes);
            // Both an unexpected and a missing member fail, so that class1 has one entry per
            // family or none at all.
            if (out->two_classes != o.contains("class_probabilities"))
                throw BadMember{where + ".class_probabilities"};
            if (out->two_classes) {
                const json& p = o["class_probabilities"];
                if (!p.is_array() || p.size() != 2) throw BadMember{where + ".class_probabilities"};
                for (const json& x : p)
                    if (!x.is_null() && !x.is_number()) throw BadMember{where + ".class_probabilities"};
                // A null becomes NaN, which probability_histogram leaves out and the panel's note
                // counts.
                out->class1.push_back(p[0].is_null() ? std::numeric_limits<float>::quiet_NaN()
                                                     : static_cast<float>(p[0].get<double>()));
            }
        }
    } catch (const BadMember& bad) {
        *error = path + ": " + bad.name + " is missing or not as tavrigen writes it" + kRunAgain;
        return false;
    }
    return true;
}

// Returns the first fault found, or an empty text. The forward pass makes sure that the links are
// usable as indices; the backward pass relies on that to count the genomes below each branch.
// where turns a branch number into its place in the source.
std::string branch_tree_fault(const std::vector<FamilyBranch>& branches, int n,
                              const std::function<std::string(size_t)>& where) {
    if (branches.empty()) return "no branches: the table holds no tree";
    std::vector<int> children(branches.size(), 0), below(branches.size(), 0);
    for (size_t i = 0; i < branches.size(); ++i) {
        const FamilyBranch& b = branches[i];
        if (i == 0 && b.parent != -1) return where(i) + ": the root's parent is not -1";
        // A parent with a smaller number rules out cycles and guarantees that each chain of
        // parents ends at branch 0.
        if (i > 0 && (b.parent < 0 || b.parent >= static_cast<int>(i)))
            return where(i) + ": the parent " + std::to_string(b.parent) +
                   " is not an earlier branch, so the parents do not form a tree rooted at branch 0";
        if (i > 0) ++children[static_cast<size_t>(b.parent)];
        if (!std::isfinite(b.length) || b.length < 0.0)
            return where(i) + ": the length is not a number from 0 up";
    }
    std::vector<char> seen(static_cast<size_t>(n > 0 ? n : 0), 0);
    int leaves = 0;
    // Going down from the last branch, the children have added their counts before their parent is
    // compared. With parents -1, 0, 0, 1, 1 the leaves 4, 3 and 2 count 1 each, branch 1 has 2 and
    // the root 3.
    for (size_t i = branches.size(); i-- > 0;) {
        const FamilyBranch& b = branches[i];
        // A branch that is nobody's parent is a leaf and must name a genome; the other branches
        // must name none.
        if (children[i] == 0) {
            if (b.genome < 0) return where(i) + ": a leaf of the tree without its genome";
            if (b.genome >= n)
                return where(i) + ": genome " + std::to_string(b.genome) + " is not one of the " +
                       std::to_string(n) + " genomes 0 to " + std::to_string(n - 1);
            // A repeat has to be caught here, since the total number of leaves alone could still
            // come out right.
            if (seen[static_cast<size_t>(b.genome)])
                return where(i) + ": genome " + std::to_string(b.genome) + " is a second leaf";
            seen[static_cast<size_t>(b.genome)] = 1;
            below[i] = 1;
            ++leaves;
        } else if (b.genome >= 0) {
            return where(i) + ": an inner branch names genome " + std::to_string(b.genome);
        }
        if (b.genomes != below[i])
            return where(i) + ": the branch has " + std::to_string(below[i]) +
                   " genomes below it, the table says " + std::to_string(b.genomes);
        if (i > 0) below[static_cast<size_t>(b.parent)] += below[i];
    }
    // The labels are distinct and within 0 to n - 1, so an equal count means that each genome has
    // exactly one leaf.
    if (leaves != n)
        return "the tree has " + std::to_string(leaves) + " leaves, but the run has " + std::to_string(n) +
               " genomes";
    return "";
}

// gfs[k - 1] is the number of families in exactly k genomes. Families in 1, 1 and 3 of 3 genomes
// must meet 2, 0, 1. A size below 1 would index before the start; both readers refuse one.
std::string family_count_fault(const FamilyResults& results, const std::vector<float>& gfs) {
    const size_t n = gfs.size();
    std::vector<long> counts(n, 0);
    for (size_t f = 0; f < results.family_genomes.size(); ++f) {
        const int k = results.family_genomes[f];
        if (k > static_cast<int>(n))
            return "family " + std::to_string(f + 1) + " is in " + std::to_string(k) +
                   " genomes, but the run has " + std::to_string(n);
        ++counts[static_cast<size_t>(k - 1)];
    }
    for (size_t k = 0; k < n; ++k) {
        if (static_cast<double>(counts[k]) != static_cast<double>(gfs[k]))
            return std::to_string(counts[k]) + " families are in exactly " + std::to_string(k + 1) +
                   " genomes, GFSFILE has " + std::to_string(std::lround(gfs[k]));
    }
    return "";
}

std::string gains_sum_fault(const FamilyResults& results) {
    // Each family's gain posteriors sum to 1, each printed to 6 decimals.
    double sum = 0.0;
    // A gain that is not finite adds 0, so the sum stays a number; a substantial gain lost this
    // way shows up as a sum that is too small.
    for (const FamilyBranch& b : results.branches)
        sum += std::isfinite(b.gains_families) ? b.gains_families : 0.0;
    const double families = static_cast<double>(results.family_genomes.size());
    // The slack grows with the number of rounded figures: 1000 families and 199 branches allow
    // 0.001 + 0.000199 + 0.001 = 0.002199.
    const double slack = 1e-6 * families + 1e-6 * static_cast<double>(results.branches.size()) + 1e-3;
    if (!(std::fabs(sum - families) <= slack)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "the branches' gains_families sum to %.6f, but there are %zu families",
                      sum, results.family_genomes.size());
        return buf;
    }
    return "";
}

// There are three outcomes: true with drawn set; true without it, when there are no families or
// the tables do not belong to the run, which leaves a note; false with *error, when the data
// contradict themselves. Both sources go through the same three checks at the end.
bool collect_family_results(bool json_of_run, const tavrigen::RunRecord* record, int n,
                            const std::vector<float>& gfs, FamilyResults* out, std::string* error) {
    *out = FamilyResults();
    const std::string branch_file = tavrigen::kBranchesFile;
    const std::string family_file = tavrigen::kFamiliesFile;
    // One table is enough here, so that a leftover single file still leads to a note.
    const bool tables = exists(branch_file) || exists(family_file);
    std::function<std::string(size_t)> where;
    if (json_of_run) {
        std::ifstream in(tavrigen::kResultsFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        bool present = false;
        if (!read_family_json(tavrigen::kResultsFile, text.str(), &present, out, error)) return false;
        // The results file is the last run's and has no families, so tables lying beside it are
        // from another run and are not read.
        if (!present) {
            if (tables)
                out->notes.push_back("NOTE: " + branch_file + " and " + family_file +
                                     " are not of the last run (it had no -f); the families are not drawn");
            return true;
        }
        out->source = tavrigen::kResultsFile;
        where = [](size_t i) {
            return std::string(tavrigen::kResultsFile) + " families.branches[" + std::to_string(i) + "]";
        };
    } else {
        if (!tables) return true;
        // The two tables describe one result between them; either alone is not drawn.
        if (!exists(branch_file) || !exists(family_file)) {
            out->notes.push_back("NOTE: " + (exists(branch_file) ? branch_file : family_file) +
                                 " is there without " + (exists(branch_file) ? family_file : branch_file) +
                                 "; the families are not drawn");
            return true;
        }
        // With a record, both tables must match it. Without one, the modification times decide:
        // neither table may be older than the parameter file.
        const bool of_run = record ? tavrigen::matches_record(*record, branch_file, "") &&
                                         tavrigen::matches_record(*record, family_file, "")
                                   : !modified_before(branch_file.c_str(), kParameterFileName) &&
                                         !modified_before(family_file.c_str(), kParameterFileName);
        if (!of_run) {
            out->notes.push_back(
                "NOTE: " + branch_file + " and " + family_file + " are not the ones the last run " +
                (record ? "wrote (" + std::string(tavrigen::kInputsFile) + ")" : std::string("wrote")) +
                "; the families are not drawn");
            return true;
        }
        // The order matters: the family reader needs the number of branches, and || keeps it from
        // running when the branch table has failed.
        if (!read_branch_table(branch_file, &out->branches, error) ||
            !read_family_table(family_file, static_cast<int>(out->branches.size()), out, error)) {
            *error += kRunAgain;
            return false;
        }
        out->source = branch_file + " and " + family_file;
        where = [branch_file](size_t i) { return branch_file + " line " + std::to_string(i + 2); };
    }
    // Comes before the other checks because the drawing follows the parents as indices and depends
    // on this one.
    std::string fault = branch_tree_fault(out->branches, n, where);
    if (!fault.empty()) {
        // Most tree faults already begin with the file's name, put there by where; the name is
        // added for those that do not, such as a wrong number of leaves.
        const std::string file = json_of_run ? out->source : branch_file;
        *error = (fault.rfind(file, 0) == 0 ? "" : file + ": ") + fault + kRunAgain;
        return false;
    }
    // Compares the family sizes with the run's own spectrum, which catches families that belong to
    // other data even when the tree fits.
    fault = family_count_fault(*out, gfs);
    if (!fault.empty()) {
        *error = (json_of_run ? out->source : family_file) + ": " + fault + kRunAgain;
        return false;
    }
    fault = gains_sum_fault(*out);
    if (!fault.empty()) {
        *error = (json_of_run ? out->source : branch_file) + ": " + fault + kRunAgain;
        return false;
    }
    // Set last, so that a caller who finds drawn true has results that passed all three checks.
    out->drawn = true;
    return true;
}

// Returns either n names, indexed by label, or none, so a partial list cannot shift names onto the
// wrong leaves. Problems with the names lead to a note, not an error, since the figure can be
// drawn with labels.
std::vector<std::string> read_genome_names(const std::string& path, int n, std::string* note) {
    std::vector<std::string> lines;
    std::vector<std::string> names;
    // A file that cannot be read gives no names and no note.
    if (!table_lines(path, &lines)) return names;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        int label = -1;
        // The label must equal the line's position from 0, which is what lets the result be
        // indexed by label.
        if (tab == std::string::npos || !whole_number(line.substr(0, tab), &label) ||
            label != static_cast<int>(i)) {
            *note = "NOTE: " + path + " line " + std::to_string(i + 1) +
                    " is not \"label<TAB>name\" in label order; the leaves are drawn with their labels";
            return {};
        }
        // Everything after the first tab is the name, further tabs included.
        names.push_back(line.substr(tab + 1));
    }
    if (static_cast<int>(names.size()) != n) {
        *note = "NOTE: " + path + " names " + std::to_string(names.size()) + " genomes, the run has " +
                std::to_string(n) + "; the leaves are drawn with their labels";
        return {};
    }
    return names;
}

// Keeps the slash with the directory: "data/tree.nwk" gives "data/names.tsv", and a bare
// "tree.nwk" gives "names.tsv".
std::string names_file_beside(const std::string& tree_file) {
    const size_t slash = tree_file.rfind('/');
    return (slash == std::string::npos ? std::string() : tree_file.substr(0, slash + 1)) + "names.tsv";
}
