// io/input_files.cpp -- reads the tree text and the gene frequency spectrum.
#include "io/input_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavrigen {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

enum class TokenRead { kToken, kEnd, kTooLong, kFailed };

// Reads the next whitespace-delimited token, as "%s" would, but of at most limit characters: a
// file without whitespace (a binary file, a device) must not fill the memory. kFailed: the file
// cannot be read (a directory, say).
TokenRead read_token(std::FILE* f, size_t limit, std::string* token) {
    token->clear();
    int c;
    do {
        c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    while (c != EOF && !std::isspace(c)) {
        if (token->size() == limit) return TokenRead::kTooLong;
        token->push_back(static_cast<char>(c));
        c = std::fgetc(f);
    }
    if (std::ferror(f)) return TokenRead::kFailed;
    return token->empty() ? TokenRead::kEnd : TokenRead::kToken;
}

std::string common_error(InputStatus status, const char* path) {
    if (status == InputStatus::kMissing) return "ERROR: no such file found\n";
    if (status == InputStatus::kUnreadable) return std::string("ERROR: cannot read ") + path + "\n";
    return "";
}

}  // namespace

TreeFileRead read_tree_file(const char* path) {
    TreeFileRead result;
    File file(std::fopen(path, "r"));
    if (!file) {
        result.status = InputStatus::kMissing;
        return result;
    }
    const TokenRead got = read_token(file.get(), kMaxTreeText, &result.text);
    if (got == TokenRead::kFailed) result.status = InputStatus::kUnreadable;
    if (got == TokenRead::kTooLong) result.status = InputStatus::kTooLong;
    return result;
}

SpectrumFileRead read_spectrum_file(const char* path, int n) {
    SpectrumFileRead result;
    File file(std::fopen(path, "r"));
    if (!file) {
        result.status = InputStatus::kMissing;
        return result;
    }
    result.gfs.assign(static_cast<size_t>(n), 0.0f);
    std::string token;
    TokenRead got;
    while ((got = read_token(file.get(), kMaxGfsToken, &token)) == TokenRead::kToken) {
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
    }
    return result;
}

std::string tree_file_error(InputStatus status, const char* path) {
    if (status == InputStatus::kTooLong)
        return "ERROR: the newick tree is longer than " + std::to_string(kMaxTreeText) + " characters\n";
    return common_error(status, path);
}

std::string spectrum_file_error(InputStatus status, const char* path) {
    if (status == InputStatus::kTooLong)
        return "ERROR: a number in the gene frequency file is longer than " + std::to_string(kMaxGfsToken) +
               " characters\n";
    if (status == InputStatus::kNoNumbers) return "ERROR: the gene frequency file holds no numbers\n";
    return common_error(status, path);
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
        in.error = tree_file_error(tree.status, tree_path);
        return in;
    }
    in.tree_text = std::move(tree.text);
    if (!parse_leaf_count(n_text, &in.n)) {
        in.error = leaf_count_error();
        return in;
    }
    SpectrumFileRead spectrum = read_spectrum_file(gfs_path, in.n);
    if (spectrum.status == InputStatus::kMissing) {
        in.error = spectrum_file_error(spectrum.status, gfs_path);
        return in;
    }
    in.beyond_n = spectrum.beyond_n();
    if (spectrum.status != InputStatus::kOk) {
        in.error = spectrum_file_error(spectrum.status, gfs_path);
        return in;
    }
    in.short_of_n = spectrum.short_of_n();
    in.gfs = std::move(spectrum.gfs);
    in.ok = true;
    return in;
}

}  // namespace tavrigen
