// tests/unit/io_input_hints_test.cpp -- what the input readers turn down before parsing (tables,
// trees with names), the byte order mark they skip and the count of numbers beyond n.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/input_files.h"

using namespace tavrigen;

namespace {

// A file with the given bytes, removed at the end of the scope.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& bytes) {
        char name[] = "/tmp/tavrigen-hints.XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            ssize_t written = write(fd, bytes.data(), bytes.size());
            (void)written;
            close(fd);
        }
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

const std::string kMark = "\xEF\xBB\xBF";

}  // namespace

TEST(InputHints, TreeTextsWithLettersInLabelsOrWithoutParenthesisAreTurnedDown) {
    struct Case {
        std::string file;
        InputStatus status;
        std::string finding;  // the text the error shows
    };
    const Case cases[] = {
        // Letters in branch lengths, after ';' or in numbers of labels are no names.
        {"((1:5e-01,2:0.5):2.5E-1,(3:nan,4:inf):0.45);\n", InputStatus::kOk, ""},
        {"((1:1,2:1)95:1,3:2);x", InputStatus::kOk, ""},
        {"((A:1,B:1):1,C:2);", InputStatus::kNamedTree, "A"},
        {"((1:1,2:1)node7:1,3:2);", InputStatus::kNamedTree, "node7"},
        {"(('E coli':1,2:1):1,3:2);", InputStatus::kNamedTree, "'E"},
        {"((1:1,x2):1,3:2);", InputStatus::kNamedTree, "x2"},
        {"Gene\tA\tB\n", InputStatus::kTable, "Gene"},
        {"\n\n#NEXUS\n", InputStatus::kTable, "#NEXUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ScratchFile file(c.file);
        const TreeFileRead read = read_tree_file(file.path());
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.finding.text, c.finding);
    }
    const ScratchFile nexus("\n\n#NEXUS\n");
    EXPECT_EQ(read_tree_file(nexus.path()).finding.line, 3);
}

TEST(InputHints, ByteOrderMarkIsSkippedInBothFiles) {
    const ScratchFile tree(kMark + "((1:1,2:1):1,3:2);\n");
    const TreeFileRead t = read_tree_file(tree.path());
    EXPECT_EQ(t.status, InputStatus::kOk);
    EXPECT_EQ(t.text, "((1:1,2:1):1,3:2);");
    // The mark alone on its line, and the mark glued to the first number.
    for (const std::string& text : {kMark + "\n5 3 40\n", kMark + "5 3 40\n"}) {
        const ScratchFile gfs(text);
        const SpectrumFileRead s = read_spectrum_file(gfs.path(), 3);
        EXPECT_EQ(s.status, InputStatus::kOk);
        EXPECT_EQ(s.gfs, (std::vector<float>{5.0f, 3.0f, 40.0f}));
        EXPECT_EQ(s.numbers, 3);
    }
}

TEST(InputHints, SpectrumWordsEndTheReadingWithTheirLine) {
    struct Case {
        std::string file;
        InputStatus status;
        long long line;
        std::string finding;
    };
    const Case cases[] = {
        {"1e2 nan -inf 0x10 7\n", InputStatus::kOk, 0, ""},
        {"1,2 3; 4\n", InputStatus::kOk, 0, ""},
        {"Gene\tA\tB\tC\n", InputStatus::kTable, 1, "Gene"},
        {"4 5\n\n6\n7 12a 8\n", InputStatus::kTable, 4, "12a"},
        {"\"Gene\",\"Annotation\",\"A\"\n", InputStatus::kTable, 1, "\"Gene\",\"Annotation\",\"A\""},
        {std::string(50, 'x'), InputStatus::kTable, 1, std::string(40, 'x') + "..."},
        {"4 \x01z\n", InputStatus::kTable, 1, "?z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ScratchFile file(c.file);
        const SpectrumFileRead s = read_spectrum_file(file.path(), 3);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.finding.line, c.line);
        EXPECT_EQ(s.finding.text, c.finding);
    }
}

TEST(InputHints, NumbersBeyondNGiveOneCountedWarning) {
    const ScratchFile tree("((1:1,2:1):1,3:2);");
    const ScratchFile gfs("5 3 40 7 8 9 10\n");
    const InputFiles in = read_input_files(tree.path(), gfs.path(), "3");
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.beyond_n, 4);
    EXPECT_EQ(
        beyond_n_warning(in.beyond_n),
        "\nWARNING: number of gene frequencies exceeds number of leaves by 4 - additional info is ignored\n");
    // A table after some numbers: its error alone, no warning about the numbers before it.
    const ScratchFile table("5 3 40 7 Gene\n");
    const InputFiles t = read_input_files(tree.path(), table.path(), "3");
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.beyond_n, 0);
    EXPECT_EQ(t.error,
              std::string("ERROR: ") + table.path() +
                  " is not a gene frequency spectrum (line 1 holds \"Gene\", which is no number) - for a "
                  "presence/absence table, run tavrigen-prep first\n");
}

// Files given in each other's place, a tree over several lines and a spectrum of "k G_k" lines:
// each is turned down before anything is fitted, with the text and line that show why.
TEST(InputHints, SwappedFilesBrokenTreesAndTwoColumnSpectraAreTold) {
    struct TreeCase {
        std::string file;
        InputStatus status;
        long long line;
        std::string finding;
    };
    const TreeCase trees[] = {
        {"40 12 7 100\n", InputStatus::kSpectrum, 1, "40"},
        {"\n1.5e3\t7\n", InputStatus::kSpectrum, 2, "1.5e3"},
        // Cut by a line break, by a blank before the ';'.
        {"((1:1,2:1):1,\n3:2);\n", InputStatus::kBrokenTree, 2, "3:2);"},
        {"((1:1,2:1):1,3:2) ;", InputStatus::kBrokenTree, 1, ";"},
        // Without its ';' and nothing after it: the tree stage's own message, later.
        {"((1:1,2:1):1,3:2)\n", InputStatus::kOk, 0, ""},
        {"((1:1,2:1):1,3:2);\n(1:1,2:1);\n", InputStatus::kOk, 0, ""},
    };
    for (const TreeCase& c : trees) {
        SCOPED_TRACE(c.file);
        const ScratchFile file(c.file);
        const TreeFileRead read = read_tree_file(file.path());
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.finding.line, c.line);
        EXPECT_EQ(read.finding.text, c.finding);
    }
    struct SpectrumCase {
        std::string file;
        InputStatus status;
    };
    const SpectrumCase spectra[] = {
        {"((1:1,2:1):1,3:2);\n", InputStatus::kTree},
        {"1\t40\n2\t12\n3\t7\n", InputStatus::kTwoColumns},
        {"0 9\n1 40\n2 12\n3 7\n", InputStatus::kTwoColumns},
        {"1 40\r\n2 12\r\n3 7\r\n", InputStatus::kTwoColumns},
        // Two lines only, a first column that skips, a line of three, one number a line.
        {"1 40\n2 12\n", InputStatus::kOk},
        {"1 40\n3 12\n4 7\n", InputStatus::kOk},
        {"1 40\n2 12 5\n3 7\n", InputStatus::kOk},
        {"1\n2\n3\n", InputStatus::kOk},
    };
    for (const SpectrumCase& c : spectra) {
        SCOPED_TRACE(c.file);
        const ScratchFile file(c.file);
        EXPECT_EQ(read_spectrum_file(file.path(), 3).status, c.status);
    }
}

TEST(InputHints, EveryFileErrorNamesTheFile) {
    const ScratchFile tree("((1:1,2:1):1,3:2);");
    const ScratchFile gfs("5 3 40\n");
    const std::string order = " (tavrigen TREEFILE GFSFILE N [OPTIONS])\n";
    struct Case {
        std::string tree, gfs, error;
    };
    const Case cases[] = {
        {"/nonexistent/t.nwk", gfs.path(),
         "ERROR: no such file found\nERROR: cannot open the tree file /nonexistent/t.nwk: No such file or "
         "directory - check the path" +
             order},
        {tree.path(), "/nonexistent/g.txt",
         "ERROR: no such file found\nERROR: cannot open the spectrum file /nonexistent/g.txt: No such file "
         "or "
         "directory - check the path" +
             order},
        {gfs.path(), tree.path(),
         std::string("ERROR: ") + gfs.path() +
             " holds numbers (line 1 starts with \"5\"), not a Newick tree: it looks like the gene frequency "
             "spectrum - were the tree file and the spectrum file swapped?" +
             order},
        {tree.path(), tree.path(),
         std::string("ERROR: ") + tree.path() +
             " holds a Newick tree (line 1 starts with \"((1:1,2:1):1,3:2);\"), not a gene frequency "
             "spectrum - "
             "were the tree file and the spectrum file swapped?" +
             order},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const InputFiles in = read_input_files(c.tree.c_str(), c.gfs.c_str(), "3");
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(in.beyond_n, 0);
        EXPECT_EQ(in.error, c.error);
    }
}
