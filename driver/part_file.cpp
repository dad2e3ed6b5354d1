// driver/part_file.cpp -- writes and reads the part file of a split neutrality test.
#include "driver/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "driver/run_output.h"
#include "io/run_record.h"
#include "tavrigen/files.h"
#include "tavrigen/version.h"

namespace tavrigen {

namespace {

// Turns the runs of one range of the neutrality test into tab-separated text and parses that text
// back under strict checks. A PartFileObserver prepares the header when constructed, adds a line
// for each run it is given and closes with an end line in commit. read_part_file expects the same
// lines in the same order and stops at the first that deviates, so a change to what the writer
// emits needs the matching change in the reader. Both sides share this first line and the float
// spelling of exact. earlier_fit decides separately whether an existing results file belongs to
// the same inputs.
const char kMagic[] = "tavrigen part 2";

std::string exact(float x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", static_cast<double>(x));
    return buf;
}

// Declared ahead because earlier_fit uses it before the definition further down.
bool read_regular_file(const std::string& path, std::string* text, std::string* error, size_t bound);

}  // namespace

// Builds one canonical text from the settings, not from argv, so the order and spacing of the
// options leave no trace. Settings at their defaults are left out: N of 20 with -b and -q 500
// gives "20 -q 500 -b".
std::string part_options_text(const RunInputs& in) {
    const RunSettings& s = in.settings;
    std::string text = std::to_string(in.n);
    if (s.runs_option != 0) text += " -q " + std::to_string(s.runs_option);
    if (s.scale_tree == 0) text += " -b";
    if (s.include_core) text += " -z";
    // Any one of -t, -r and -c clears estimate, so all three values are written together,
    // including those left at 0.
    if (s.estimate == 0)
        text += " -t " + exact(s.user_theta) + " -r " + exact(s.user_rho) + " -c " + exact(s.user_core);
    if (s.gene_classes != 1) text += " -k " + std::to_string(s.gene_classes);
    return text;
}

// The generator name and seed are taken from the Random object in use, so the header records what
// the runs really draw from.
PartOrigin part_origin(const RunInputs& in, const Random& random) {
    PartOrigin o;
    o.version = kVersion;
    o.generator = gsl_rng_name(random.get());
    o.seed = random.seed();
    o.tree = input_digest(in.tree_path);
    o.spectrum = input_digest(in.gfs_path);
    o.options = part_options_text(in);
    return o;
}

// Returns kNone when stat finds no results file, kForeign with the reason in *why when the file
// cannot be used, and kTaken with *fit filled when inputs and settings all agree. The checks form
// one chain, so *why names only the first difference.
EarlierFit earlier_fit(const RunInputs& in, EarlierFitValues* fit, std::string* why) {
    std::string text;
    {
        std::string error;
        struct stat st;
        if (stat(kResultsFile, &st) != 0) return EarlierFit::kNone;
        if (!read_regular_file(kResultsFile, &text, &error, size_t{1} << 30)) {
            *why = error;
            return EarlierFit::kForeign;
        }
    }
    // With exceptions off, malformed text gives a discarded value instead of throwing. The first
    // at() on it then throws inside the try block, so broken JSON and a missing key end in the
    // same layout message.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    const char* differs = nullptr;
    try {
        const nlohmann::json& inputs = doc.at("inputs");
        const nlohmann::json& settings = inputs.at("settings");
        const nlohmann::json& estimates = doc.at("estimates");
        const std::string tree = input_digest(in.tree_path);
        const std::string spectrum = input_digest(in.gfs_path);
        // A digest of "-" counts as a difference even when the results hold "-" too; otherwise two
        // absent digests would pass for equal files.
        if (tree == "-" || inputs.at("tree_sha256") != tree) {
            differs = "the tree file";
        } else if (spectrum == "-" || inputs.at("spectrum_sha256") != spectrum) {
            differs = "the spectrum file";
        } else if (inputs.at("n") != in.n) {
            differs = "N";
        } else if (settings.at("scale_tree") != (in.settings.scale_tree != 0)) {
            differs = "-b";
        } else if (settings.at("include_core") != in.settings.include_core) {
            differs = "-z";
        } else if (settings.at("estimate") != true) {
            differs = "-t, -r or -c (the results hold given parameters, no fit)";
        } else if (!estimates.at("theta").is_number() || !estimates.at("rho").is_number()) {
            differs = "the estimates (not numbers)";
        } else {
            fit->theta = static_cast<float>(estimates.at("theta").get<double>());
            fit->rho = static_cast<float>(estimates.at("rho").get<double>());
            // This can still throw after theta and rho were stored, so *fit has meaning only
            // together with kTaken.
            fit->fitted = estimates.at("fitted").get<bool>();
        }
    } catch (const nlohmann::json::exception&) {
        differs = "its layout (not the results of a tavrigen run)";
    }
    if (differs) {
        *why = std::string(kResultsFile) + " is not the fit of these inputs: " + differs +
               " differs - remove it, or run the part where the fit of this tree and spectrum ran";
        return EarlierFit::kForeign;
    }
    return EarlierFit::kTaken;
}

const char* part_end_word(TestStatus status) {
    switch (status) {
        case TestStatus::kCompleted: return "completed";
        case TestStatus::kStoppedUndrawable: return "stopped";
        case TestStatus::kCountsNotFinite: return "not-finite";
        case TestStatus::kCountsTooLarge: return "too-large";
        // Leaves the switch for the "interrupted" below, a word read_part_file does not accept as
        // an outcome: such a part is refused when read.
        case TestStatus::kStoppedByObserver: break;
    }
    return "interrupted";
}

// The header is only placed in the buffer here; it goes to the file with the first write_buffer,
// ahead of the run lines that on_run appends behind it.
PartFileObserver::PartFileObserver(const char* path, const PartHeader& h) : file_(path) {
    const PartOrigin& o = h.origin;
    buffer_ = std::string(kMagic) + "\nversion\t" + o.version + "\ngenerator\t" + o.generator + "\t" +
              std::to_string(o.seed) + "\ntree\t" + o.tree + "\nspectrum\t" + o.spectrum + "\noptions\t" +
              o.options + "\nruns\t" + std::to_string(h.runs) + "\nrange\t" + std::to_string(h.first) + "\t" +
              std::to_string(h.last) + "\nn\t" + std::to_string(h.n) + "\ntheta\t" + exact(h.theta) +
              "\nrho\t" + exact(h.rho) + "\nobserved\t" + exact(h.observed) + "\n";
}

PartFileObserver::~PartFileObserver() = default;

void PartFileObserver::write_buffer() {
    if (!buffer_.empty()) (void)file_.append(buffer_);
    buffer_.clear();
}

// Adds the line "<index>, <statistic>, <counts>", separated by tabs. No line end is added here, so
// the counts text must bring its own in both branches below.
bool PartFileObserver::on_run(const SimulatedRun& run) {
    print_diagnostics(*run.diagnostics);
    buffer_ += std::to_string(run.index);
    buffer_ += '\t';
    buffer_ += exact(run.chi);
    buffer_ += '\t';
    // Counts already formatted as text are used as they are; otherwise they are formatted into
    // counts_, a member so that its memory is reused from run to run.
    if (run.counts_text) {
        buffer_ += *run.counts_text;
    } else {
        counts_.clear();
        append_sim_counts(&counts_, run.counts->data(), static_cast<int>(run.counts->size()));
        buffer_ += counts_;
    }
    // Flushing only after a complete run keeps each appended piece ending at the end of a run, and
    // spares a write per run.
    if (buffer_.size() >= 65536) write_buffer();
    // The stop signal is looked at after the run is buffered, so the run in hand is still part of
    // the file when false ends the test.
    return stop_signal() == 0;
}

// The end line must come after every run line, and the buffer must be flushed before the file is
// committed. Without that end line read_part_file refuses the part.
bool PartFileObserver::commit(const SimulationTestResult& result) {
    buffer_ +=
        std::string("end\t") + part_end_word(result.status) + "\t" + std::to_string(result.runs_done) + "\n";
    write_buffer();
    return file_.commit();
}

namespace {

// Splits "<key>\t<fields...>" into fields; false when the key differs.
bool keyed(const std::string& line, const char* key, std::vector<std::string>* fields) {
    fields->clear();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        // "range\t0\t2500" gives {"range", "0", "2500"}. A trailing tab gives an empty last field,
        // and there is always at least one field, so index 0 below exists.
        fields->push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return (*fields)[0] == key;
}

// Accepts plain digits without sign or leading zeros, so each number has one spelling: "0" and
// "500" pass, "007", "+5" and "" do not. *out is untouched on failure.
bool whole(const std::string& text, long long low, long long high, long long* out) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // strtoull sets errno on overflow but does not reset it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // Twenty digits can still exceed 2^64 - 1, which ERANGE reports. The comparison with high is
    // made unsigned, before the cast, so a value too large for long long never reaches it; high
    // must therefore not be negative.
    if (errno == ERANGE || v > static_cast<unsigned long long>(high) || static_cast<long long>(v) < low)
        return false;
    *out = static_cast<long long>(v);
    return true;
}

// The narrowing is lossless only while high fits an int; the callers pass at most 2147483647.
bool whole(const std::string& text, long long low, long long high, int* out) {
    long long v = 0;
    if (!whole(text, low, high, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// A float exactly as the writer writes it ("%a"): anything else, even a number that reads as
// the same value, is not from tavrigen.
bool exact_float(const std::string& text, float* out) {
    if (text.empty() || text.size() > 40) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    const float f = static_cast<float>(v);
    // Comparing the text rather than the value is what makes the check strict: "0x1.8p+0" passes,
    // "1.5" fails. It also lets "nan" through, which would never equal itself as a number.
    if (exact(f) != text) return false;
    *out = f;
    return true;
}

// One value of a sims/GFS.sim line: "%.1f" of a float ("12.0", "nan", "inf").
bool count_value(const char* p, size_t size) {
    if (size == 0) return false;
    size_t i = 0;
    if (p[0] == '-') i = 1;
    const std::string rest(p + i, size - i);
    if (rest == "nan" || rest == "inf") return true;
    size_t digits = 0;
    while (i < size && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    // Exactly one decimal is required: "12.0" stops at i = 2 with size 4 and passes, "12" and
    // "12.05" fail. The size test comes before the reads of p[i] and p[i + 1], which keeps them
    // inside the field.
    return digits > 0 && i + 2 == size && p[i] == '.' && p[i + 1] >= '0' && p[i + 1] <= '9';
}

// n values separated by tabs; false otherwise.
bool counts_of_n(const std::string& text, int n) {
    int fields = 0;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        const size_t stop = tab == std::string::npos ? text.size() : tab;
        // An empty text, or two tabs in a row, shows up as a field of size 0 and is refused here.
        if (!count_value(text.data() + start, stop - start)) return false;
        ++fields;
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields == n;
}

// The whole content of a regular file of at most bound bytes.
bool read_regular_file(const std::string& path, std::string* text, std::string* error, size_t bound) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // The open descriptor is examined, not the path, so the type and size belong to the very file
    // that is read below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + " is not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > bound) {
        ::close(fd);
        *error = path + " is larger than " + std::to_string(bound >> 30) + " GB";
        return false;
    }
    text->assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // read may deliver less than asked, so it is repeated until the size seen by fstat is reached.
    // A signal only causes a retry; a file that shrank meanwhile gives 0 and ends in the error
    // below.
    while (got < text->size()) {
        const ssize_t k = ::read(fd, &(*text)[got], text->size() - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    ::close(fd);
    if (got != text->size()) {
        *error = "cannot read " + path + " to its end";
        return false;
    }
    return true;
}

}  // namespace

// Parses in file order and stops at the first deviation, with *error as "path:line: reason". *part
// is filled along the way, so after false it may hold a partial header or some of the runs.
bool read_part_file(const std::string& path, PartFile* part, std::string* error) {
    std::string text;
    if (!read_regular_file(path, &text, error, static_cast<size_t>(kMaxPartBytes))) {
        *error += ": give the tavrigen_part.txt files that tavrigen --runs wrote";
        return false;
    }
    int number = 0;
    size_t at = 0;
    std::string line;
    auto fail = [&](const std::string& what) {
        *error = path + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    // Each line must end with its line feed; a NUL or a carriage return is in no line tavrigen
    // writes.
    std::string bad;
    // False has two meanings: the text is used up, with bad left empty, or the line is malformed,
    // with bad saying how. The line number advances before the checks, so a message points at the
    // offending line.
    auto next = [&]() {
        if (at >= text.size()) return false;
        const size_t eol = text.find('\n', at);
        ++number;
        if (eol == std::string::npos) {
            bad = "the last line is cut (no line end)";
            return false;
        }
        line.assign(text, at, eol - at);
        at = eol + 1;
        if (line.find('\0') != std::string::npos) {
            bad = "a NUL byte";
            return false;
        }
        if (line.find('\r') != std::string::npos) {
            bad = "a carriage return";
            return false;
        }
        return true;
    };
    // The defect found by next() takes precedence over the caller's description of what should
    // have stood there.
    auto expected = [&](const std::string& what) { return fail(bad.empty() ? what : bad); };
    std::vector<std::string> f;
    PartHeader& h = part->header;
    PartOrigin& o = h.origin;
    if (!next() || line != kMagic) {
        // Compares the 14 characters before the format number, so "tavrigen part 1" gets the
        // message about another version and unrelated text the general one.
        if (bad.empty() && line.compare(0, 14, "tavrigen part ") == 0)
            return fail("a part file of another version of tavrigen; make the parts again with this one");
        return expected("not a part file of tavrigen --runs");
    }
    if (!next() || !keyed(line, "version", &f) || f.size() != 2 || f[1].empty())
        return expected("expected: version <version>");
    o.version = f[1];
    if (!next() || !keyed(line, "generator", &f) || f.size() != 3 || f[1].empty())
        return expected("expected: generator <GSL_RNG_TYPE> <GSL_RNG_SEED>");
    o.generator = f[1];
    {
        // The seed is an unsigned long: up to 2^64 - 1, beyond what long long holds.
        const std::string& t = f[2];
        bool digits = !t.empty() && t.size() <= 20 && (t.size() == 1 || t[0] != '0');
        for (char c : t) digits = digits && c >= '0' && c <= '9';
        errno = 0;
        // 18446744073709551615 is accepted, one more sets ERANGE. Text that is not all digits is
        // never converted.
        const unsigned long long v = digits ? std::strtoull(t.c_str(), nullptr, 10) : 0;
        if (!digits || errno == ERANGE) return fail("expected: generator <GSL_RNG_TYPE> <GSL_RNG_SEED>");
        o.seed = static_cast<unsigned long>(v);
    }
    const char* digest_keys[2] = {"tree", "spectrum"};
    std::string* digests[2] = {&o.tree, &o.spectrum};
    for (int k = 0; k < 2; ++k) {
        if (!next() || !keyed(line, digest_keys[k], &f) || f.size() != 2 || f[1].empty())
            return expected(std::string("expected: ") + digest_keys[k] + " <digest of the input file>");
        *digests[k] = f[1];
    }
    // Not split by keyed: whatever follows the 8 characters of "options" and its tab is kept
    // verbatim, and a length of exactly 8 means nothing follows.
    if (!next() || line.compare(0, 8, "options\t") != 0 || line.size() == 8)
        return expected("expected: options <N and the options>");
    o.options = line.substr(8);
    if (!next() || !keyed(line, "runs", &f) || f.size() != 2 || !whole(f[1], 1, 2147483647, &h.runs))
        return expected("expected: runs <number>");
    // The range is half-open and never empty: with 10000 runs, "0 2500" stands for runs 0 to 2499.
    // The order of the conditions matters, since the lower limit of <end> uses the h.first just
    // read, and both limits use h.runs from the line before.
    if (!next() || !keyed(line, "range", &f) || f.size() != 3 || !whole(f[1], 0, h.runs - 1, &h.first) ||
        !whole(f[2], h.first + 1, h.runs, &h.last))
        return expected("expected: range <first> <end> within the runs");
    if (!next() || !keyed(line, "n", &f) || f.size() != 2 || !whole(f[1], 1, 2147483647, &h.n))
        return expected("expected: n <genomes>");
    const char* names[3] = {"theta", "rho", "observed"};
    float* values[3] = {&h.theta, &h.rho, &h.observed};
    for (int k = 0; k < 3; ++k) {
        if (!next() || !keyed(line, names[k], &f) || f.size() != 2 || !exact_float(f[1], values[k]))
            return expected(std::string("expected: ") + names[k] + " <value>");
    }
    // Drops runs left from an earlier use of the same PartFile; their number decides below which
    // index is expected next.
    part->runs.clear();
    for (;;) {
        if (!next()) return expected("the part ends without its end line");
        // Leaves the end line in line, where it is parsed after the loop.
        if (line.compare(0, 4, "end\t") == 0) break;
        PartRun run;
        const std::string::size_type t1 = line.find('\t');
        // A missing first tab is passed on as npos, because npos + 1 would wrap to 0 and search
        // from the start. One test of t2 then covers both tabs.
        const std::string::size_type t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // The index each line must carry follows from the runs read so far: in a part starting at
        // 2500 the third line must be run 2502. Gaps, duplicates and swapped lines all fail this
        // way.
        const int want = h.first + static_cast<int>(part->runs.size());
        if (want >= h.last)
            return fail("more run lines than the range " + std::to_string(h.first) + " to " +
                        std::to_string(h.last - 1) + " holds");
        if (t2 == std::string::npos || !whole(line.substr(0, t1), 0, h.runs - 1, &run.index) ||
            run.index != want || !exact_float(line.substr(t1 + 1, t2 - t1 - 1), &run.chi))
            return fail("expected run " + std::to_string(want) + ": <run> <statistic> <counts>");
        const std::string counts = line.substr(t2 + 1);
        if (!counts_of_n(counts, h.n))
            return fail("run " + std::to_string(want) + " does not hold " + std::to_string(h.n) +
                        " gene counts as tavrigen writes them");
        // Puts back the line feed that next() removed, so the counts are again the text that
        // on_run wrote.
        run.counts_line = counts + "\n";
        part->runs.push_back(std::move(run));
    }
    int done = 0;
    // The count in the end line must match the lines actually read, which reveals run lines lost
    // from or added to the file.
    if (!keyed(line, "end", &f) || f.size() != 3 || !whole(f[2], 0, h.last - h.first, &done) ||
        done != static_cast<int>(part->runs.size()))
        return fail("expected: end <outcome> <runs made>, as many as the run lines");
    part->end = f[1];
    const bool all = done == h.last - h.first;
    // Each outcome admits only certain counts: for a range of 2500 runs, "completed" needs 2500,
    // "stopped" fewer, and "not-finite" or "too-large" 0. Any other word is refused.
    if (!((part->end == "completed" && all) || (part->end == "stopped" && !all) ||
          ((part->end == "not-finite" || part->end == "too-large") && done == 0)))
        return fail("the outcome '" + part->end + "' does not fit the " + std::to_string(done) +
                    " runs made");
    // Even an empty line here is an error; the number is raised by hand because next() is not
    // called for it.
    if (at < text.size()) {
        ++number;
        return fail("text after the end line");
    }
    return true;
}

}  // namespace tavrigen
