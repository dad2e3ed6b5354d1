// driver/inputs.cpp -- the positional arguments, the two input files, the
// options and the input summary.
#include "driver/inputs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "driver/print_spectrum.h"
#include "simulation/sim_files.h"

namespace {

// How reading one whitespace-delimited token ended.
enum class TokenRead { kToken, kEnd, kTooLong, kFailed };

// Reads the next whitespace-delimited token, as "%s" would, but of at most
// limit characters: a file without whitespace (a binary file, a device) must
// not fill the memory. kFailed: the file cannot be read (a directory, say).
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

// The number of genomes: the whole argument must be a decimal integer in range.
bool parse_leaf_count(const char* text, int* n) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < kMinLeaves || value > kMaxLeaves) {
        return false;
    }
    *n = static_cast<int>(value);
    return true;
}

void print_summary(int argc, const RunInputs& in) {
    const RunSettings& s = in.settings;
    if (argc == 4) {
        std::printf("no options specified.\n");
    } else {
        std::printf("options set:\n");
        if (s.skip_all) {
            std::printf("skipping all tests and estimations\n");
        } else {
            std::printf(s.skip_neutrality_test ? "Neutrality test will be skipped\n"
                                               : "Neutrality test will be done\n");
            if (s.samplingbias) std::printf("Test for sampling bias will be done\n");
        }
        if (!s.estimate) {
            std::printf(
                "Parameters are not estimated. User sets parameters to:\n theta: %f\t rho: %f\t core: %f \n",
                static_cast<double>(s.user_theta), static_cast<double>(s.user_rho),
                static_cast<double>(s.user_core));
        }
        if (s.generations_given) {
            std::printf(
                "The size of the pangenome will be computed\nUser sets Number of generations up to the MRCA "
                "to %f "
                "million generations.\nEffective population size will be estimated\n",
                static_cast<double>(s.generations));
        }
    }
    std::printf("\nNumber of leaves is %d\n", in.n);
    std::printf("\nGene frequency spectrum is given by:\n");
    print_spectrum(in.gfs.data(), in.n, 1.0f, 1.0f);
    std::printf("\nTree is:\n");
    std::printf("%s\n", in.tree_text.c_str());
}

}  // namespace

int read_inputs(int argc, char** argv, RunInputs* in) {
    if (argc < 4) {
        std::printf(
            "missing parameters, expected input is:\n./tavrigen [TREEFILE] [GFS_FILE] [INT] ... "
            "[OPTIONS]\nfor more "
            "info have a look at the readme files\n");
        return -1;
    }
    std::printf("Filename Newick-Tree:\t\t %s\n", argv[1]);
    std::printf("Filename Gene Frequency Data:\t %s\n", argv[2]);

    {
        FileHandle tree_file(std::fopen(argv[1], "r"));
        if (!tree_file) {
            std::printf("ERROR: no such file found\n");
            return -1;
        }
        const TokenRead got = read_token(tree_file.get(), kMaxTreeText, &in->tree_text);
        if (got == TokenRead::kFailed) {
            std::printf("ERROR: cannot read %s\n", argv[1]);
            return -1;
        }
        if (got == TokenRead::kTooLong) {
            std::printf("ERROR: the newick tree is longer than %zu characters\n", kMaxTreeText);
            return -1;
        }
    }

    if (!parse_leaf_count(argv[3], &in->n)) {
        std::printf("ERROR: the number of leaves must be an integer from %d to %d\n", kMinLeaves, kMaxLeaves);
        return -1;
    }

    {
        FileHandle gfs_file(std::fopen(argv[2], "r"));
        if (!gfs_file) {
            std::printf("ERROR: no such file found\n");
            return -1;
        }
        in->gfs.assign(static_cast<size_t>(in->n), 0.0f);
        std::string token;
        // Counted wide: a file may hold more numbers than an int counts.
        long long count = 0;
        TokenRead got;
        while ((got = read_token(gfs_file.get(), kMaxGfsToken, &token)) == TokenRead::kToken) {
            if (count < static_cast<long long>(in->n)) {
                in->gfs[static_cast<size_t>(count)] = static_cast<float>(std::atof(token.c_str()));
            } else {
                std::printf(
                    "\nWARNING: number of gene frequencies exceeds number of leaves - additional info is "
                    "ignored\n");
            }
            ++count;
        }
        if (got == TokenRead::kFailed) {
            std::printf("ERROR: cannot read %s\n", argv[2]);
            return -1;
        }
        if (got == TokenRead::kTooLong) {
            std::printf("ERROR: a number in the gene frequency file is longer than %zu characters\n",
                        kMaxGfsToken);
            return -1;
        }
        // Without a single number there is nothing to fit or test: every
        // result would be not-a-number.
        if (count == 0) {
            std::printf("ERROR: the gene frequency file holds no numbers\n");
            return -1;
        }
        if (count < static_cast<long long>(in->n)) {
            std::printf(
                "WARNING: number of gene frequencies is smaller than number of leaves - missing classes "
                "are set to 0\n");
        }
    }

    if (parse_options(argc, argv, &in->settings) == -1) {
        std::printf("something was wrong with your options, maybe you wrote '-t200' instead of '-t 200' ?\n");
        return -1;
    }
    in->runs = run_count(in->settings);
    if (in->settings.verbose) print_summary(argc, *in);
    return 0;
}
