// tests/unit/io_family_file_test.cpp -- the families file: the forms it reads, the lines it turns
// down, the escapes, and the families placed on a small tree and checked against its spectrum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/family_file.h"
#include "tree/newick.h"

using namespace tavrigen;

namespace {

// A file with the given bytes, removed at the end of the scope.
class ScratchFile {
public:
    // mkstemp creates the file and writes the chosen name over the six X, so the template has to
    // be a writable array and path_ is copied only after the call. On failure fd_ stays negative
    // and nothing is written.
    explicit ScratchFile(const std::string& bytes) {
        char name[] = "/tmp/tavrigen-families.XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
        if (fd_ >= 0) {
            const ssize_t written = write(fd_, bytes.data(), bytes.size());
            (void)written;
        }
    }
    ~ScratchFile() {
        if (fd_ >= 0) close(fd_);
        std::remove(path_.c_str());
    }
    // The descriptor stays open for the life of the object so that a test can still change the
    // file, as the ftruncate to a size past the limit does below.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    // A negative value means that no file is open; the destructor tests for it before it closes.
    int fd_ = -1;
    std::string path_;
};

// Puts a line feed after every line, the last one included, so that entry i of the vector is line
// i + 1 of the text.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace

TEST(FamilyFile, ReadsEveryFormItWritesAndTheHarmlessVariants) {
    struct Family {
        std::string name;
        std::vector<int> labels;
        int line;
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<Family> want;
    };
    // Ranges include both ends, and a range of one such as "3-3" gives a single label. Families
    // with the same name stay separate, in file order. The byte order mark is a literal of its own
    // because a hex escape takes all the hex digits that follow it: joined to "family", the last
    // one would swallow the "fa".
    const Case cases[] = {
        {"ranges and single labels",
         "family\tgenomes\nA\t0-3,7,9,10,12-14\n",
         {{"A", {0, 1, 2, 3, 7, 9, 10, 12, 13, 14}, 2}}},
        // The writer uses a range for three or more; shorter ones are read all the same.
        {"ranges of one and two", "family\tgenomes\nA\t3-3,5-6\n", {{"A", {3, 5, 6}, 2}}},
        {"CRLF", "family\tgenomes\r\nA\t1\r\nB\t0,2\r\n", {{"A", {1}, 2}, {"B", {0, 2}, 3}}},
        {"byte order mark, no final line break",
         "\xEF\xBB\xBF"
         "family\tgenomes\nA\t0-1",
         {{"A", {0, 1}, 2}}},
        {"blank lines anywhere, counted", "\n  \nfamily\tgenomes\n\n\t \r\nA\t2\n\n", {{"A", {2}, 6}}},
        {"the four escapes", "family\tgenomes\na\\\\b\\tc\\nd\\re\t0\n", {{"a\\b\tc\nd\re", {0}, 2}}},
        {"an empty name, a repeated name, bytes kept as read",
         "family\tgenomes\n\t0,1\ngene\t4\ngene\t5\n\xC3\xA9 \"x\",y\t6\n",
         {{"", {0, 1}, 2}, {"gene", {4}, 3}, {"gene", {5}, 4}, {"\xC3\xA9 \"x\",y", {6}, 5}}},
        {"the largest label", "family\tgenomes\nA\t99998-99999\n", {{"A", {99998, 99999}, 2}}},
        {"a header and no family", "family\tgenomes\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FamilyFile got = parse_family_file(c.text);
        // Stops the test before any family is indexed. The message shows the first error, but
        // looks for one only if the list has any.
        ASSERT_TRUE(got.ok) << (got.errors.empty() ? "" : got.errors[0]);
        EXPECT_TRUE(got.errors.empty());
        // The sizes must agree before the loop below, which indexes the parsed families by the
        // length of the wanted list.
        ASSERT_EQ(got.families.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(got.families[i].name, c.want[i].name);
            EXPECT_EQ(got.families[i].labels, c.want[i].labels);
            EXPECT_EQ(got.families[i].line, c.want[i].line);
        }
    }
}

// Each text has exactly one bad line, so one error is expected, and it is compared whole: line
// number, quoted text, reason and remedy.
TEST(FamilyFile, TurnsDownWhatWouldLoseOrChangeAFamilyWithTheLineAndItsText) {
    struct Case {
        std::string text;
        std::string error;  // the whole first error, but for the remedy every format error ends with
    };
    const std::string head = "family\tgenomes\nok\t0\n";
    // In the quoted line a tab is shown as \t but a backslash is left single, so the name A\x
    // followed by a tab appears as A\x\t0. A range is checked by its first label: in "0-3,3-5" the
    // second range starts at 3, which is not above the 3 before it. The label of twenty nines does
    // not fit in 64 bits and must still be reported as too large, not wrapped into range. In the
    // last case two blank lines after the head move the bad line to 5.
    const Case cases[] = {
        {"", "the families file is empty: it lacks even its header \"family\\tgenomes\""},
        {"\n \n", "the families file is empty: it lacks even its header \"family\\tgenomes\""},
        {"A\t0\n",
         "line 1: \"A\\t0\": the first line is not the header \"family\\tgenomes\" of a families file"},
        {"family\tgenomes\tx\nA\t0\n",
         "line 1: \"family\\tgenomes\\tx\": the first line is not the header \"family\\tgenomes\" of a "
         "families file"},
        {head + "A 0\n",
         "line 3: \"A 0\": the line holds no tab, but a family line is NAME<TAB>LIST (a tab in a name is "
         "written "
         "\\t)"},
        {head + "A\t0\t1\n",
         "line 3: \"A\\t0\\t1\": the line holds 2 tabs, but a family line is NAME<TAB>LIST (a tab in a name "
         "is "
         "written \\t)"},
        {head + "A\t\n",
         "line 3: \"A\\t\": the family's list of genomes is empty (a family in no genome is left out)"},
        {head + "A\t3,2\n",
         "line 3: \"A\\t3,2\": the labels do not increase at \"2\" (after 3): each genome is named once, in "
         "increasing order"},
        {head + "A\t2,2\n",
         "line 3: \"A\\t2,2\": the labels do not increase at \"2\" (after 2): each genome is named once, in "
         "increasing order"},
        {head + "A\t0-3,3-5\n",
         "line 3: \"A\\t0-3,3-5\": the labels do not increase at \"3-5\" (after 3): each genome is named "
         "once, in increasing order"},
        {head + "A\t5-3\n", "line 3: \"A\\t5-3\": the range \"5-3\" runs downwards"},
        {head + "A\\x\t0\n",
         "line 3: \"A\\x\\t0\": the name holds \"\\x\", which is no escape (a backslash is written \\\\, and "
         "\\t, \\n, \\r stand for a tab, a line feed, a carriage return)"},
        {head + "A\\\t0\n",
         "line 3: \"A\\\\t0\": the name holds \"\\\", which is no escape (a backslash is written \\\\, and "
         "\\t, "
         "\\n, \\r stand for a tab, a line feed, a carriage return)"},
        {head + "A\t100000\n",
         "line 3: \"A\\t100000\": the label in \"100000\" is beyond the largest genome label, 99999"},
        {head + "A\t0-99999999999999999999\n",
         "line 3: \"A\\t0-99999999999999999999\": the label in \"0-99999999999999999999\" is beyond the "
         "largest genome label, 99999"},
        {head + "A\t1,\n", "line 3: \"A\\t1,\": the list ends in a comma"},
        // Every other malformed item is the same message.
        {head + "A\t+1\n",
         "line 3: \"A\\t+1\": cannot read \"+1\" as a genome label or a range a-b of them (decimal digits "
         "only, "
         "no sign, no blank)"},
        {head + "\n\nA\t1,,2\n",
         "line 5: \"A\\t1,,2\": cannot read \"\" as a genome label or a range a-b of them (decimal digits "
         "only, no sign, no blank)"},
    };
    const std::string remedy = " - give the families.tsv that tavrigen-prep writes beside gfs.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FamilyFile got = parse_family_file(c.text);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.families.empty());
        ASSERT_EQ(got.errors.size(), 1u);
        EXPECT_EQ(got.errors[0], c.error + remedy);
    }
    // The items that are no label: each turned down with its own text shown.
    for (const char* item : {"-1", " 1", "1 ", "1-", "-", "1-2-3", "0x1", "1.0", "1;2", "１"}) {
        // Only the common part of the message is looked for, since the "+1" case above already
        // fixes its full wording. The last item is a full-width digit one, several bytes in UTF-8,
        // which must not pass as a decimal digit.
        SCOPED_TRACE(item);
        const FamilyFile got = parse_family_file(head + "A\t" + item + "\n");
        ASSERT_EQ(got.errors.size(), 1u);
        EXPECT_NE(got.errors[0].find("as a genome label or a range a-b of them"), std::string::npos);
    }
}

TEST(FamilyFile, ReportsTheFirstBadLinesAndStopsAtAFewAndCutsLongTexts) {
    std::vector<std::string> lines = {"family\tgenomes"};
    // Every one of these lines is bad, because the closing 0 is never above the label before it:
    // "0,0" repeats and "7,0" goes down. Three times the limit makes sure that the cut-off is
    // reached.
    for (int i = 0; i < 3 * kMaxFamilyFileErrors; i++) lines.push_back("A\t" + std::to_string(i) + ",0");
    const FamilyFile many = parse_family_file(joined(lines));
    // The one extra entry is the closing note that more lines may be wrong; it carries no line
    // number.
    ASSERT_EQ(many.errors.size(), static_cast<size_t>(kMaxFamilyFileErrors) + 1);
    EXPECT_EQ(many.errors[1].substr(0, 8), "line 3: ");
    EXPECT_EQ(many.errors.back(),
              "more lines of the families file may be wrong: only the first 10 are shown");
    // Exactly as many bad lines as are shown: nothing more to say.
    lines.resize(static_cast<size_t>(kMaxFamilyFileErrors) + 1);
    // The resize keeps the header and as many bad lines as the limit allows, so the closing note
    // must not appear.
    EXPECT_EQ(parse_family_file(joined(lines)).errors.size(), static_cast<size_t>(kMaxFamilyFileErrors));

    // A message shows at most 60 bytes of a line, and never half a UTF-8 character.
    const std::string name = std::string(59, 'x') + "\xC3\xA9" + "yyy";
    // The empty list after the tab is what makes this line fail; the long name alone is no error.
    const FamilyFile cut = parse_family_file("family\tgenomes\n" + name + "\t\n");
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_EQ(cut.errors[0].substr(0, 8 + 1 + 59 + 4), "line 2: \"" + std::string(59, 'x') + "...\"");

    // A line beyond the limit is turned down without being read.
    const std::string huge = "family\tgenomes\nA\t" + std::string(kMaxFamilyLine, '0') + "\nB\t1\n";
    const FamilyFile long_line = parse_family_file(huge);
    // Only the long line is reported; the well-formed family after it adds no error. This message
    // gives the limit instead of quoting the line's text.
    ASSERT_EQ(long_line.errors.size(), 1u);
    EXPECT_EQ(long_line.errors[0].substr(0, 37), "line 2 is longer than 16777216 bytes,");
}

TEST(FamilyFile, EscapesExactlyTheFourBytesAndReadsThemBack) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    // A name made of a backslash and the letter t must come out with the backslash doubled, or it
    // would read back as a tab. The name with a zero byte is built with its length of 8, since the
    // constructor without a length would stop at that byte. The empty name gives a line that
    // starts with its tab.
    const Case cases[] = {
        {"", ""},
        {"plain name_1,2 \"quoted\"", "plain name_1,2 \"quoted\""},
        {"a\\b", "a\\\\b"},
        {"tab\there", "tab\\there"},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"\\t", "\\\\t"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escape_family_name(c.name), c.escaped);
        const FamilyFile back = parse_family_file("family\tgenomes\n" + c.escaped + "\t0\n");
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.families[0].name, c.name);
    }
}

TEST(FamilyFile, WritesListsWithRangesOfThreeOrMoreAndReadsThemBack) {
    struct Case {
        std::vector<int> labels;
        std::string list;
    };
    // A run of two stays as single labels, because only three or more consecutive labels become a
    // range. For 0, 2, 3, 5, 6, 7 the runs are 0, then 2 and 3, then 5 to 7, which gives
    // "0,2,3,5-7". The last list has runs where the number of digits changes, as in 9-11 and
    // 99-101.
    const Case cases[] = {
        {{5}, "5"},
        {{0, 1}, "0,1"},
        {{0, 1, 2}, "0-2"},
        {{1, 3, 5}, "1,3,5"},
        {{0, 2, 3, 5, 6, 7}, "0,2,3,5-7"},
        {{0, 1, 2, 3, 7, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20}, "0-3,7,9,10,12-20"},
        {{9, 10, 11, 99, 100, 101, 1000, 99997, 99998, 99999}, "9-11,99-101,1000,99997-99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string line;
        // The name is passed raw, with a real tab in it; escaping it and ending the line with a
        // line feed are the function's work.
        append_family_line(&line, "fam\t1", c.labels.data(), c.labels.size());
        EXPECT_EQ(line, "fam\\t1\t" + c.list + "\n");
        // The header constant holds no line break, so one is added before the family line.
        const FamilyFile back = parse_family_file(std::string(kFamilyFileHeader) + "\n" + line);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.families[0].name, "fam\t1");
        EXPECT_EQ(back.families[0].labels, c.labels);
    }
}

TEST(FamilyFile, ReadsAFileAndNamesItWhenItCannot) {
    const ScratchFile good("family\tgenomes\nA\t0-2\n");
    // Filled beforehand to show that the reader replaces the caller's string and does not append
    // to it.
    std::string bytes = "left from before";
    const FamilyFile got = read_family_file(good.path(), &bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.families[0].labels, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bytes, "family\tgenomes\nA\t0-2\n");
    const ScratchFile bad("family\tgenomes\nA\t2-0\n");
    EXPECT_FALSE(read_family_file(bad.path(), &bytes).ok);
    // The bytes are handed back even when the parse fails, so here they are those of the bad file
    // and not of the good one read before.
    EXPECT_EQ(bytes, "family\tgenomes\nA\t2-0\n");

    const FamilyFile missing = read_family_file("/nonexistent/families.tsv", &bytes);
    // When the file cannot be opened the string is emptied, so a caller never keeps the bytes of
    // an earlier file.
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(
        missing.errors[0],
        "cannot open the families file /nonexistent/families.tsv: No such file or directory - check the "
        "path");
    // The second argument may be left out when the bytes are not wanted. A directory gets the
    // "cannot read" message, not the "cannot open" one of a missing path.
    const FamilyFile directory = read_family_file("/tmp");
    ASSERT_EQ(directory.errors.size(), 1u);
    EXPECT_EQ(directory.errors[0], "cannot read the families file /tmp: Is a directory");

    // A sparse file past the limit: its size alone turns it down, nothing is read.
    const ScratchFile large("family\tgenomes\n");
    // One byte past the limit is the smallest size that must be turned down. Extending the file
    // this way writes no data, but a file system may refuse the size, and then the rest of the
    // test is skipped.
    if (ftruncate(large.fd(), static_cast<off_t>(kMaxFamilyFileBytes) + 1) != 0)
        GTEST_SKIP() << "no sparse file of 16 GiB here";
    const FamilyFile too_large = read_family_file(large.path());
    ASSERT_EQ(too_large.errors.size(), 1u);
    EXPECT_EQ(too_large.errors[0],
              "the families file " + large.path() +
                  " is larger than 16 GiB, more than tavrigen reads - is it a families file?");
}

// The tree of the placement cases, its leaves labelled out of record order:
//
//          +------+------+
//        +-+-+         +-+-+
//        3   1         0   2        labels; records 0, 1, 2, 3 from left to right
//
// so label 3 is record 0, 1 is 1, 0 is 2 and 2 is 3.
TEST(FamilyFile, PlacesFamiliesOnTheLeavesAndChecksTheSpectrum) {
    TreeParse parse = parse_tree("((3:1,1:1):1,(0:1,2:1):1);", 4);
    ASSERT_TRUE(parse.ok);
    // A reference into parse, which therefore has to outlive every use of the tree below.
    const Tree& tree = parse.tree;
    const FamilyFile file = parse_family_file("family\tgenomes\nA\t0,3\nB\t1\nC\t0-3\nD\t2\n");
    ASSERT_TRUE(file.ok);
    // A: labels 0 and 3 are records 2 and 0; B: 1 is 1; C: all; D: 2 is 3. Spectrum: 2 singletons
    // (B, D), one pair (A), no triple, one core family (C).
    const std::vector<float> gfs = {2, 1, 0, 1};
    const PlacedFamilies placed = place_families(file.families, tree, gfs);
    ASSERT_TRUE(placed.ok) << placed.error;
    // Families keep their file order, but the records within each are in increasing order: A's
    // labels 0 and 3 map to records 2 and 0 and come out as {0, 2}.
    EXPECT_EQ(placed.leaves, (std::vector<std::vector<int>>{{0, 2}, {1}, {0, 1, 2, 3}, {3}}));

    struct Case {
        const char* what;
        std::vector<float> gfs;
        std::string error;
    };
    const std::string remedy = " - give the families file that tavrigen-prep wrote with this spectrum";
    // The families give the counts 2, 1, 0, 1 for one to four genomes, and the first class that
    // differs is the one reported. In {3, 1, 0, 0} classes 1 and 4 both differ, and only class 1
    // is named. A spectrum that is too short counts as 0 in its absent classes, while entries past
    // the number of leaves are compared with 0 families.
    const Case cases[] = {
        {"a class that differs",
         {2, 2, 0, 1},
         "the families file does not match the spectrum: 1 families are in exactly 2 genomes, gfs.txt has 2"},
        {"the first of two that differ",
         {3, 1, 0, 0},
         "the families file does not match the spectrum: 2 families are in exactly 1 genomes, gfs.txt has 3"},
        {"a count that is no whole number",
         {2, 1, 0.5f, 1},
         "the families file does not match the spectrum: 0 families are in exactly 3 genomes, gfs.txt has "
         "0.5"},
        {"a spectrum short of n",
         {2, 1, 0},
         "the families file does not match the spectrum: 1 families are in exactly 4 genomes, gfs.txt has 0"},
        {"a spectrum beyond n",
         {2, 1, 0, 1, 7},
         "the families file does not match the spectrum: 0 families are in exactly 5 genomes, gfs.txt has 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlacedFamilies got = place_families(file.families, tree, c.gfs, "gfs.txt");
        EXPECT_FALSE(got.ok);
        // A mismatch found only in the spectrum still leaves no placement behind, although every
        // label was a leaf of the tree.
        EXPECT_TRUE(got.leaves.empty());
        EXPECT_EQ(got.error, c.error + remedy);
    }
    // Entries beyond n that are 0 do no harm.
    EXPECT_TRUE(place_families(file.families, tree, {2, 1, 0, 1, 0, 0}).ok);
    // The placeholder names the spectrum when the caller gives no path.
    EXPECT_NE(place_families(file.families, tree, {0, 1, 0, 1}).error.find("GFSFILE has 0"),
              std::string::npos);

    // A label that is no leaf, in a family with a name to escape.
    const FamilyFile stray = parse_family_file("family\tgenomes\nA\t0\nB\\tb\t1,4\n");
    ASSERT_TRUE(stray.ok);
    // The spectrum {1, 1, 0, 0} agrees with one family in one genome and one in two, so label 4 is
    // the only thing wrong here. The message shows the name in its escaped form, as it stands in
    // the file.
    EXPECT_EQ(
        place_families(stray.families, tree, {1, 1, 0, 0}).error,
        "family B\\tb (line 3) names genome 4, which is not a leaf of the tree - give the tree that the "
        "families file was written with");

    // Two leaves labelled alike: no family could be placed, whatever it names.
    TreeParse twice = parse_tree("((0:1,1:1):1,(1:1,3:1):1);", 4);
    // The parser accepts the repeated label 1, so it is the placement that has to notice it.
    ASSERT_TRUE(twice.ok);
    // With no families and an all-zero spectrum nothing else can disagree, so the error comes from
    // the tree's labels alone.
    EXPECT_EQ(place_families({}, twice.tree, {0, 0, 0, 0}).error,
              "the tree's leaf labels are not distinct: families cannot be placed on it");
}
