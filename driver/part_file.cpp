// driver/part_file.cpp -- writes and reads the part file of a split neutrality test.
#include "driver/part_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/run_output.h"

namespace tavrigen {

namespace {

// Carries one range of simulation runs from one process to another as tab-separated text: a magic
// line, six header lines, one line per run and an end line. PartFileObserver collects this text in
// a buffer as runs arrive, and the file takes its final name only in commit. read_part_file walks
// the same layout in the same order and refuses deviations, so the writer and the reader must
// change together.
const char kMagic[] = "tavrigen part 1";

// %a prints the binary value in hexadecimal without rounding, 0.5 for example as 0x1p-1, so
// exact_float reads back the same float.
std::string exact(float x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", static_cast<double>(x));
    return buf;
}

}  // namespace

// These words are part of the file format: read_part_file compares them as text.
const char* part_end_word(TestStatus status) {
    switch (status) {
        case TestStatus::kCompleted: return "completed";
        case TestStatus::kStoppedUndrawable: return "stopped";
        case TestStatus::kCountsNotFinite: return "not-finite";
        case TestStatus::kCountsTooLarge: return "too-large";
        case TestStatus::kStoppedByObserver: break;
    }
    return "interrupted";
}

// Opening the file uses temporary_, so that member has to be declared before file_ in the class. A
// failed open is only recorded in failed_, and the header waits in the buffer until the first
// write.
PartFileObserver::PartFileObserver(const char* path, const PartHeader& h)
    : path_(path), temporary_(std::string(path) + ".tmp"), file_(std::fopen(temporary_.c_str(), "w")) {
    if (!file_) {
        failed_ = true;
        return;
    }
    buffer_ = std::string(kMagic) + "\nruns\t" + std::to_string(h.runs) + "\nrange\t" +
              std::to_string(h.first) + "\t" + std::to_string(h.last) + "\nn\t" + std::to_string(h.n) +
              "\ntheta\t" + exact(h.theta) + "\nrho\t" + exact(h.rho) + "\nobserved\t" + exact(h.observed) +
              "\n";
}

PartFileObserver::~PartFileObserver() {
    // commit releases file_, so a file still held here was not committed and its temporary is
    // removed.
    if (file_) {
        file_.reset();
        std::remove(temporary_.c_str());
    }
}

// A short write sets failed_, which commit checks later. The buffer is emptied even then, so it
// does not keep growing after an error.
void PartFileObserver::write_buffer() {
    if (file_ && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size())
        failed_ = true;
    buffer_.clear();
}

bool PartFileObserver::on_run(const SimulatedRun& run) {
    print_diagnostics(*run.diagnostics);
    buffer_ += std::to_string(run.index);
    buffer_ += '\t';
    buffer_ += exact(run.chi);
    buffer_ += '\t';
    // No line end is added in this method, so both forms of the counts have to bring their own.
    if (run.counts_text) {
        buffer_ += *run.counts_text;
    } else {
        counts_.clear();
        append_sim_counts(&counts_, run.counts->data(), static_cast<int>(run.counts->size()));
        buffer_ += counts_;
    }
    // Collecting 64 KiB before a write saves one fwrite per run.
    if (buffer_.size() >= 65536) write_buffer();
    // The current run is already in the buffer when a stop signal turns the result false.
    return stop_signal() == 0;
}

bool PartFileObserver::commit(const SimulationTestResult& result) {
    if (!file_) return false;
    buffer_ +=
        std::string("end\t") + part_end_word(result.status) + "\t" + std::to_string(result.runs_done) + "\n";
    write_buffer();
    // fflush has to come before fsync, which only covers data already handed to the kernel.
    bool ok = !failed_ && std::fflush(file_.get()) == 0 && fsync(fileno(file_.get())) == 0;
    // fclose stands first so that it runs even when ok is already false. release() keeps the
    // destructor from closing the file a second time.
    ok = std::fclose(file_.release()) == 0 && ok;
    // The rename comes after the data is flushed and closed, and it replaces path in one step, so
    // a file under that name is complete.
    if (ok) ok = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok) std::remove(temporary_.c_str());
    return ok;
}

namespace {

// Reads "<key>\t<fields...>" into fields; false when the key differs.
bool keyed(const std::string& line, const char* key, std::vector<std::string>* fields) {
    fields->clear();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        fields->push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // The loop pushes at least one field even for an empty line, so index 0 exists.
    return (*fields)[0] == key;
}

bool whole(const std::string& text, long long low, long long high, int* out) {
    // The limit of 12 digits keeps atoll from overflowing before the range is checked.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const long long v = std::atoll(text.c_str());
    if (v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

bool exact_float(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    *out = static_cast<float>(v);
    return true;
}

}  // namespace

// part is filled while reading, so after a return of false it may hold a partial header or some
// runs.
bool read_part_file(const std::string& path, PartFile* part, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    int number = 0;
    std::string line;
    // number counts the lines read so far, so at the end of the file the message names the last
    // line present.
    auto fail = [&](const std::string& what) {
        *error = path + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    auto next = [&]() {
        if (!std::getline(in, line)) return false;
        ++number;
        return true;
    };
    std::vector<std::string> f;
    PartHeader& h = part->header;
    if (!next() || line != kMagic) return fail("not a part file of tavrigen --runs");
    // The size test precedes any use of f[1]. runs is read first because it bounds the range on
    // the next line: with 1000 runs, first may be 0 to 999 and last first + 1 to 1000.
    if (!next() || !keyed(line, "runs", &f) || f.size() != 2 || !whole(f[1], 1, 2147483647, &h.runs))
        return fail("expected: runs <number>");
    if (!next() || !keyed(line, "range", &f) || f.size() != 3 || !whole(f[1], 0, h.runs - 1, &h.first) ||
        !whole(f[2], h.first + 1, h.runs, &h.last))
        return fail("expected: range <first> <end> within the runs");
    if (!next() || !keyed(line, "n", &f) || f.size() != 2 || !whole(f[1], 1, 2147483647, &h.n))
        return fail("expected: n <genomes>");
    const char* names[3] = {"theta", "rho", "observed"};
    float* values[3] = {&h.theta, &h.rho, &h.observed};
    for (int k = 0; k < 3; ++k) {
        if (!next() || !keyed(line, names[k], &f) || f.size() != 2 || !exact_float(f[1], values[k]))
            return fail(std::string("expected: ") + names[k] + " <value>");
    }
    part->runs.clear();
    for (;;) {
        if (!next()) return fail("the part ends without its end line");
        if (line.compare(0, 4, "end\t") == 0) break;
        PartRun run;
        const std::string::size_type t1 = line.find('\t');
        const std::string::size_type t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // Run numbers must rise by one from the start of the range: with first 2500 and three runs
        // read, 2503 is expected. A missing, repeated or swapped line is refused this way.
        const int expected = h.first + static_cast<int>(part->runs.size());
        if (t2 == std::string::npos || !whole(line.substr(0, t1), 0, h.runs - 1, &run.index) ||
            run.index != expected || !exact_float(line.substr(t1 + 1, t2 - t1 - 1), &run.chi))
            return fail("expected run " + std::to_string(expected) + ": <run> <statistic> <counts>");
        // getline removed the line end, so it is put back.
        run.counts_line = line.substr(t2 + 1) + "\n";
        // n counts have n - 1 tabs between them, so the tally starts at 1.
        int fields = 1;
        for (char c : run.counts_line) fields += c == '\t';
        if (fields != h.n) return fail("run " + std::to_string(expected) + " does not hold n counts");
        part->runs.push_back(std::move(run));
    }
    int done = 0;
    if (!keyed(line, "end", &f) || f.size() != 3 || !whole(f[2], 0, h.last - h.first, &done) ||
        done != static_cast<int>(part->runs.size()))
        return fail("expected: end <outcome> <runs made>, as many as the run lines");
    part->end = f[1];
    const bool all = done == h.last - h.first;
    // A completed part must have made all its runs, a stopped one fewer, and the two count
    // failures none. "interrupted" matches no case, so such a part is refused.
    if (!((part->end == "completed" && all) || (part->end == "stopped" && !all) ||
          ((part->end == "not-finite" || part->end == "too-large") && done == 0)))
        return fail("the outcome '" + part->end + "' does not fit the " + std::to_string(done) +
                    " runs made");
    if (next()) return fail("text after the end line");
    return true;
}

}  // namespace tavrigen
