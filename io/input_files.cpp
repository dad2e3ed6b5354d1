// io/input_files.cpp -- reads the tree text and the gene frequency spectrum.
#include "io/input_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavrigen {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

enum class TokenRead { kToken, kEnd, kTooLong, kFailed };

// The rest of a token from c, its next character, up to limit characters in all; kToken when it
// ends within the limit.
TokenRead read_token_rest(std::FILE* f, int c, size_t limit, std::string* token) {
    while (c != EOF && !std::isspace(c)) {
        if (token->size() == limit) return TokenRead::kTooLong;
        token->push_back(static_cast<char>(c));
        c = std::fgetc(f);
    }
    if (std::ferror(f)) return TokenRead::kFailed;
    // The blank after the token is read again before the next one, which counts its line break.
    if (c != EOF) std::ungetc(c, f);
    return TokenRead::kToken;
}

// Reads the next whitespace-delimited token, as "%s" would, but of at most limit characters: a
// file without whitespace (a binary file, a device) must not fill the memory. kFailed: the file
// cannot be read (a directory, say). *line counts the line breaks before the token, from 1, so
// it is the token's line afterwards.
TokenRead read_token(std::FILE* f, size_t limit, std::string* token, long long* line) {
    token->clear();
    int c;
    do {
        c = std::fgetc(f);
        if (c == '\n') ++*line;
    } while (c != EOF && std::isspace(c));
    const TokenRead got = read_token_rest(f, c, limit, token);
    if (got != TokenRead::kToken) return got;
    return token->empty() ? TokenRead::kEnd : TokenRead::kToken;
}

const size_t kMarkLength = sizeof kByteOrderMark - 1;

// The first token of a file, the byte order mark an editor may put before it left out: the mark
// alone (followed by whitespace) is no token, and the mark counts against no limit.
TokenRead read_first_token(std::FILE* f, size_t limit, std::string* token, long long* line) {
    const TokenRead got = read_token(f, limit + kMarkLength, token, line);
    const bool marked = (got == TokenRead::kToken || got == TokenRead::kTooLong) &&
                        token->compare(0, kMarkLength, kByteOrderMark) == 0;
    if (!marked) {
        if (got == TokenRead::kToken && token->size() > limit) return TokenRead::kTooLong;
        return got;
    }
    token->erase(0, kMarkLength);
    if (got == TokenRead::kTooLong) {
        // The mark took room the token may use: read on up to the limit proper.
        return read_token_rest(f, std::fgetc(f), limit, token);
    }
    if (!token->empty()) return TokenRead::kToken;
    return read_token(f, limit, token, line);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool holds_letter(std::string_view text) {
    for (char c : text)
        if (is_letter(c)) return true;
    return false;
}

// The offending text as a message may show it.
std::string shown(std::string_view text) {
    const size_t most = 40;
    std::string out;
    for (size_t i = 0; i < text.size() && i < most; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (text.size() > most) out += "...";
    return out;
}

// The first label of a Newick text that holds a letter, or an empty view. A label runs from
// after '(', ',' or ')' (or the start) up to ':', ',', '(', ')' or ';'; after ':' comes a length.
std::string_view first_named_label(std::string_view text) {
    bool in_length = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ';';
        if (c == ':' || c == ',' || c == '(' || c == ')' || c == ';') {
            if (!in_length && holds_letter(text.substr(start, i - start)))
                return text.substr(start, i - start);
            if (c == ';') break;
            in_length = c == ':';
            start = i + 1;
        }
    }
    return {};
}

// A token of a spectrum file that no reading as a number explains.
bool is_word(const std::string& token) {
    if (!holds_letter(token)) return false;
    char* end = nullptr;
    (void)std::strtod(token.c_str(), &end);
    return *end != '\0';
}

// The order of the arguments, for the messages about files given in the wrong place.
const char kArgumentOrder[] = "tavrigen TREEFILE GFSFILE N [OPTIONS]";

std::string common_error(InputStatus status, const char* path, const char* what,
                         const InputFinding& finding) {
    if (status == InputStatus::kMissing) {
        // The first line is the program's own; the second says which file and why.
        const char* why = finding.open_error != 0 ? std::strerror(finding.open_error) : "it cannot be opened";
        return std::string("ERROR: no such file found\nERROR: cannot open the ") + what + " " + path + ": " +
               why + " - check the path (" + kArgumentOrder + ")\n";
    }
    if (status == InputStatus::kUnreadable) return std::string("ERROR: cannot read ") + path + "\n";
    return "";
}

// A token that is a number as a whole, as strtod reads it.
bool is_number(const std::string& token) {
    if (token.empty()) return false;
    char* end = nullptr;
    (void)std::strtod(token.c_str(), &end);
    return *end == '\0';
}

// Whether the token is the whole decimal integer `value`.
bool is_integer(const std::string& token, long long value) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long read = std::strtoll(token.c_str(), &end, 10);
    return *end == '\0' && errno == 0 && read == value;
}

// Watches the lines of a spectrum file for the layout "k G_k": two numbers a line, the first
// counting up by one from 0 or 1.
class TwoColumnWatch {
public:
    void token(const std::string& text, long long line) {
        if (line != line_) {
            if (line_ != 0 && on_line_ != 2) fits_ = false;
            line_ = line;
            on_line_ = 0;
            if (lines_ == 0) first_ = is_integer(text, 0) ? 0 : 1;
            if (!is_integer(text, first_ + lines_)) fits_ = false;
            ++lines_;
        }
        ++on_line_;
    }
    bool two_columns() const { return fits_ && on_line_ == 2 && lines_ >= 3; }

private:
    long long line_ = 0;
    long long lines_ = 0;
    long long first_ = 1;
    int on_line_ = 0;
    bool fits_ = true;
};

}  // namespace

TreeFileRead read_tree_file(const char* path) {
    TreeFileRead result;
    File file(std::fopen(path, "r"));
    if (!file) {
        result.status = InputStatus::kMissing;
        result.finding.open_error = errno;
        return result;
    }
    long long line = 1;
    const TokenRead got = read_first_token(file.get(), kMaxTreeText, &result.text, &line);
    if (got == TokenRead::kFailed) result.status = InputStatus::kUnreadable;
    if (got == TokenRead::kTooLong) result.status = InputStatus::kTooLong;
    if (got != TokenRead::kToken) return result;
    if (result.text[0] != '(' && is_number(result.text)) {
        result.status = InputStatus::kSpectrum;
        result.finding = {line, shown(result.text)};
    } else if (result.text[0] != '(' && holds_letter(result.text)) {
        result.status = InputStatus::kTable;
        result.finding = {line, shown(result.text)};
    } else if (const std::string_view label = first_named_label(result.text); !label.empty()) {
        result.status = InputStatus::kNamedTree;
        result.finding = {line, shown(label)};
    } else if (result.text[0] == '(' && result.text.back() != ';') {
        // Only a tree cut by a blank or a line break is told so; a text that simply ends
        // without its ';' is left to the tree stage's own message.
        std::string next;
        long long next_line = line;
        if (read_token(file.get(), kMaxTreeText, &next, &next_line) == TokenRead::kToken) {
            result.status = InputStatus::kBrokenTree;
            result.finding = {next_line, shown(next)};
        }
    }
    return result;
}

SpectrumFileRead read_spectrum_file(const char* path, int n) {
    SpectrumFileRead result;
    File file(std::fopen(path, "r"));
    if (!file) {
        result.status = InputStatus::kMissing;
        result.finding.open_error = errno;
        return result;
    }
    result.gfs.assign(static_cast<size_t>(n), 0.0f);
    std::string token;
    long long line = 1;
    TokenRead got = read_first_token(file.get(), kMaxGfsToken, &token, &line);
    TwoColumnWatch columns;
    for (; got == TokenRead::kToken; got = read_token(file.get(), kMaxGfsToken, &token, &line)) {
        if (result.numbers == 0 && token[0] == '(') {
            result.status = InputStatus::kTree;
            result.finding = {line, shown(token)};
            return result;
        }
        columns.token(token, line);
        if (is_word(token)) {
            result.status = InputStatus::kTable;
            result.finding = {line, shown(token)};
            return result;
        }
        if (result.numbers < static_cast<long long>(n))
            result.gfs[static_cast<size_t>(result.numbers)] = static_cast<float>(std::atof(token.c_str()));
        ++result.numbers;
    }
    if (got == TokenRead::kFailed) {
        result.status = InputStatus::kUnreadable;
    } else if (got == TokenRead::kTooLong) {
        result.status = InputStatus::kTooLong;
    } else if (result.numbers == 0) {
        // Without a single number there is nothing to fit or test: every result would be
        // not-a-number.
        result.status = InputStatus::kNoNumbers;
    } else if (columns.two_columns()) {
        result.status = InputStatus::kTwoColumns;
        result.finding = {1, ""};
    }
    return result;
}

std::string tree_file_error(InputStatus status, const char* path, const InputFinding& finding) {
    if (status == InputStatus::kTooLong)
        return std::string("ERROR: the newick tree in ") + path + " is longer than " +
               std::to_string(kMaxTreeText) + " characters\n";
    if (status == InputStatus::kTable)
        return std::string("ERROR: ") + path + " is not a Newick tree (line " + std::to_string(finding.line) +
               " starts with \"" + finding.text +
               "\") - for a presence/absence table and a tree with genome names, run tavrigen-prep first\n";
    if (status == InputStatus::kNamedTree)
        return std::string("ERROR: the tree in ") + path + " names its leaves (\"" + finding.text +
               "\"), but tavrigen needs them numbered - run tavrigen-prep first on the presence/absence "
               "table "
               "and this tree\n";
    if (status == InputStatus::kSpectrum)
        return std::string("ERROR: ") + path + " holds numbers (line " + std::to_string(finding.line) +
               " starts with \"" + finding.text +
               "\"), not a Newick tree: it looks like the gene frequency " +
               "spectrum - were the tree file and the spectrum file swapped? (" + kArgumentOrder + ")\n";
    if (status == InputStatus::kBrokenTree)
        return std::string("ERROR: the tree in ") + path + " goes on after a blank or a " +
               "line break (line " + std::to_string(finding.line) + " holds \"" + finding.text +
               "\"), and tavrigen reads the tree as one word - put it on one line, e.g. tr -d ' \\t\\r\\n' "
               "<" +
               path + " >tree1.nwk (tavrigen-prep reads trees over several lines)\n";
    return common_error(status, path, "tree file", finding);
}

std::string spectrum_file_error(InputStatus status, const char* path, const InputFinding& finding) {
    if (status == InputStatus::kTooLong)
        return std::string("ERROR: a number in the gene frequency file ") + path + " is longer than " +
               std::to_string(kMaxGfsToken) + " characters\n";
    if (status == InputStatus::kNoNumbers)
        return std::string("ERROR: the gene frequency file ") + path + " holds no numbers\n";
    if (status == InputStatus::kTable)
        return std::string("ERROR: ") + path + " is not a gene frequency spectrum (line " +
               std::to_string(finding.line) + " holds \"" + finding.text +
               "\", which is no number) - for a presence/absence table, run tavrigen-prep first\n";
    if (status == InputStatus::kTree)
        return std::string("ERROR: ") + path + " holds a Newick tree (line " + std::to_string(finding.line) +
               " starts with \"" + finding.text + "\"), not a gene frequency spectrum - were the tree file " +
               "and the spectrum file swapped? (" + kArgumentOrder + ")\n";
    if (status == InputStatus::kTwoColumns)
        return std::string("ERROR: ") + path +
               " holds two columns, the class k and its count G_k, but tavrigen " +
               "reads the counts alone (n numbers, for 1, 2, ..., n genomes) - keep the second column: " +
               "awk '{print $2}' " + path + " >gfs1.txt\n";
    return common_error(status, path, "spectrum file", finding);
}

std::string beyond_n_warning(long long beyond) {
    return "\nWARNING: number of gene frequencies exceeds number of leaves by " + std::to_string(beyond) +
           " - additional info is ignored\n";
}

bool parse_leaf_count(const char* text, int* n) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < kMinLeaves || value > kMaxLeaves)
        return false;
    *n = static_cast<int>(value);
    return true;
}

std::string leaf_count_error() {
    return "ERROR: the number of leaves must be an integer from " + std::to_string(kMinLeaves) + " to " +
           std::to_string(kMaxLeaves) + "\n";
}

InputFiles read_input_files(const char* tree_path, const char* gfs_path, const char* n_text) {
    InputFiles in;
    TreeFileRead tree = read_tree_file(tree_path);
    if (tree.status != InputStatus::kOk) {
        in.error = tree_file_error(tree.status, tree_path, tree.finding);
        return in;
    }
    in.tree_text = std::move(tree.text);
    if (!parse_leaf_count(n_text, &in.n)) {
        in.error = leaf_count_error();
        return in;
    }
    SpectrumFileRead spectrum = read_spectrum_file(gfs_path, in.n);
    if (spectrum.status == InputStatus::kMissing) {
        in.error = spectrum_file_error(spectrum.status, gfs_path, spectrum.finding);
        return in;
    }
    // The error about a table (a tree, two columns) says it all: the numbers before it are no
    // spectrum.
    if (spectrum.status != InputStatus::kTable && spectrum.status != InputStatus::kTree &&
        spectrum.status != InputStatus::kTwoColumns)
        in.beyond_n = spectrum.beyond_n();
    if (spectrum.status != InputStatus::kOk) {
        in.error = spectrum_file_error(spectrum.status, gfs_path, spectrum.finding);
        return in;
    }
    in.short_of_n = spectrum.short_of_n();
    in.gfs = std::move(spectrum.gfs);
    in.ok = true;
    return in;
}

}  // namespace tavrigen
