// plot/run_results.cpp -- reads the parameter file, sims/chis.sim and the
// p-value file of a finished run, and its sampling-bias files.
#include "plot/run_results.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The whole file, or false when it cannot be opened or read.
bool slurp(const char* path, std::string* text) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    text->clear();
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
    // End of file and a read error both make fread return 0, so the error flag decides between
    // them; it has to be read before fclose ends the stream.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Splits on runs of white space, so blank lines and leading or trailing spaces give no tokens: "
// 1.5\n\n2 " gives "1.5" and "2". An empty or blank text gives an empty list, which the readers
// test for.
std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    // The casts to unsigned char in this loop are needed because isspace is undefined for negative
    // values, which a plain char can hold for bytes above 127.
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // After trailing white space both inner loops stop at the end of the text with start equal
        // to i, and no empty token may be added then.
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A float from a whole token; strtof rounds the decimal text straight to
// float, so the "%.10f" text of a float gives back that float.
bool token_to_float(const std::string& token, float* out) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(token.c_str(), &end);
    // Both checks are needed: end at the start means no number was found, and a character left at
    // end means text follows it, so "0.5x" is refused. "nan" and "inf" pass because strtof reads
    // them as numbers.
    if (end == token.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

// Keeps the nanoseconds as well as the seconds, so that files written within one second can still
// be put in order. On failure *t is left unset, so callers must test the result before they use
// it.
bool mtime_of(const char* path, struct timespec* t) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *t = st.st_mtim;
    return true;
}

}  // namespace

// The fields go to a local array first, so *out changes only on kOk. *why is set only on kBad; a
// missing file leaves it as it was.
ReadStatus read_parameter_file(const char* path, RunParameters* out, std::string* why) {
    std::string text;
    if (!slurp(path, &text)) return ReadStatus::kMissing;
    const std::vector<std::string> tokens = tokens_of(text);
    // The count is checked before any field is parsed, which makes the indexes 0 to 2 below valid.
    if (tokens.size() != 3) {
        *why =
            tokens.empty() ? "it is empty" : "it holds " + std::to_string(tokens.size()) + " fields, not 3";
        return ReadStatus::kBad;
    }
    float v[3];
    for (int i = 0; i < 3; ++i) {
        if (!token_to_float(tokens[static_cast<size_t>(i)], &v[i])) {
            *why = "field " + std::to_string(i + 1) + " (\"" + tokens[static_cast<size_t>(i)] +
                   "\") is not a number";
            return ReadStatus::kBad;
        }
    }
    out->theta = v[0];
    out->rho = v[1];
    out->core = v[2];
    return ReadStatus::kOk;
}

// On kMissing the old contents of *out stay; once the file has been read they are replaced, also
// when it turns out to be bad.
ReadStatus read_chis_file(const char* path, ChiValues* out, std::string* why) {
    std::string text;
    if (!slurp(path, &text)) return ReadStatus::kMissing;
    const std::vector<std::string> tokens = tokens_of(text);
    out->values.clear();
    out->values.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        float v;
        if (!token_to_float(tokens[i], &v)) {
            *why = "value " + std::to_string(i + 1) + " (\"" + tokens[i] + "\") is not a number";
            // Drops the values read so far, so that a caller cannot take the part before the bad
            // token for a full list.
            out->values.clear();
            return ReadStatus::kBad;
        }
        out->values.push_back(v);
    }
    return ReadStatus::kOk;
}

// Has no *why: the caller words its own note for kBad. *out is written only on kOk.
ReadStatus read_pvalue_file(const char* path, float* out) {
    std::string text;
    if (!slurp(path, &text)) return ReadStatus::kMissing;
    const std::vector<std::string> tokens = tokens_of(text);
    float v;
    // The order of the tests matters: the size guards tokens[0], and v has a value only once the
    // conversion succeeded. The range test is written as a negation so that NaN, for which both
    // comparisons are false, is refused too.
    if (tokens.size() != 1 || !token_to_float(tokens[0], &v) || !(v >= 0.0f && v <= 1.0f)) {
        return ReadStatus::kBad;
    }
    *out = v;
    return ReadStatus::kOk;
}

int count_finite(const ChiValues& chis) {
    int count = 0;
    for (float v : chis.values) count += std::isfinite(v) ? 1 : 0;
    return count;
}

float share_above(const ChiValues& chis, float chi_obs) {
    // Without this the division below would be 0/0.
    if (chis.values.empty()) return std::nanf("");
    float count = 0.0f;
    for (float v : chis.values) {
        // Strictly above: a value equal to chi_obs does not count, and NaN compares false. With
        // values 1, 3, nan, inf and chi_obs 2, the count is 2 and the share 2/4 = 0.5.
        if (v > chi_obs) count = count + 1.0f;
    }
    return count / static_cast<float>(chis.values.size());
}

bool modified_before(const char* path, const char* reference) {
    struct timespec a, b;
    // A file whose time cannot be had gives false, so false does not prove that path is the newer
    // one; callers deal with missing files separately.
    if (!mtime_of(path, &a) || !mtime_of(reference, &b)) return false;
    // Nanoseconds decide only within the same second: 10 s 5 ns is before 10 s 9 ns. Equal times
    // give false, so files with the same time are not treated as left over.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

namespace {

// The test from chis (already known to be the run's) and, when use_pvalue, the p-value file.
ReadStatus collect_from(const std::string& chis, const std::string& pfile, bool use_pvalue, float chi_obs,
                        TestResults* out, std::string* why) {
    const ReadStatus status = read_chis_file(chis.c_str(), &out->chis, why);
    // A bad file ends the collection before has_test is set; the caller gets kBad with the
    // reader's *why.
    if (status == ReadStatus::kBad) return status;
    // No simulated values is a normal outcome, not an error, so the status is kOk and has_test
    // stays false.
    if (status == ReadStatus::kMissing || out->chis.values.empty()) {
        out->no_test_reason = std::string(kChisFileName) + " is missing or empty";
        out->notes.push_back(std::string("NOTE: no neutrality test in this run (") + kChisFileName +
                             " is missing or empty); only the spectra are drawn");
        return ReadStatus::kOk;
    }
    out->has_test = true;
    // The computed share is the default, with three decimals; the p-value file can only replace it
    // further down.
    out->pvalue = share_above(out->chis, chi_obs);

    float from_file = 0.0f;
    // When the file may not be used it counts as missing, and kMissing takes neither branch below:
    // the computed value stands without a note.
    const ReadStatus pstatus =
        use_pvalue ? read_pvalue_file(pfile.c_str(), &from_file) : ReadStatus::kMissing;
    // Both values are compared as two-decimal text because the file holds no more than that. A
    // computed 0.047 and a file value of 0.05 both give "0.05", so 0.047 is kept; a computed 0.062
    // gives "0.06", which differs, and 0.05 is shown.
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.2f", static_cast<double>(out->pvalue));
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(from_file));
    if (pstatus == ReadStatus::kOk && std::string(a) != b) {
        char note[256];
        // The note quotes the computed share, so it must be built before out->pvalue is
        // overwritten below.
        std::snprintf(
            note, sizeof note,
            "NOTE: %s gives p = %s, but %.3f of the values in %s lie above the observed chi-square; "
            "the file's value is shown",
            kPvalueFileName, b, static_cast<double>(out->pvalue), kChisFileName);
        out->notes.push_back(note);
        out->pvalue = from_file;
        out->pvalue_decimals = 2;
    } else if (pstatus == ReadStatus::kBad) {
        out->notes.push_back(std::string("NOTE: ") + kPvalueFileName +
                             " holds no p-value; the p-value is computed from " + kChisFileName);
    }
    const int total = static_cast<int>(out->chis.values.size());
    // These values are missing only from the histogram; share_above has already counted them in
    // its divisor. With 1000 values of which 3 are NaN, the note says 3 of 1000.
    const int skipped = total - count_finite(out->chis);
    if (skipped > 0) {
        out->notes.push_back("NOTE: " + std::to_string(skipped) + " of the " + std::to_string(total) +
                             " simulated chi-square values are not finite and are left out of the histogram");
    }
    return ReadStatus::kOk;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

ReadStatus collect_test_results(const std::string& dir, float chi_obs, TestResults* out, std::string* why) {
    // An empty dir must give an empty prefix: adding the slash to it would point at the root
    // directory instead of the working directory.
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    const std::string pfile = prefix + kPvalueFileName;
    const std::string params = prefix + kParameterFileName;
    const std::string chis = prefix + kChisFileName;
    *out = TestResults();

    // Both time checks give false when one of their files is absent, so a directory without a
    // p-value file or simulations goes on to collect_from, which handles that. *out was reset
    // above, so these early returns leave has_test false and the list of values empty.
    if (modified_before(pfile.c_str(), params.c_str())) {
        out->no_test_reason = "sims/ and the p-value file are from an earlier run";
        out->notes.push_back(std::string("NOTE: ") + kPvalueFileName + " is older than " +
                             kParameterFileName + ": the last run had no neutrality test (-n or -a), and " +
                             kChisFileName + " is from an earlier run; only the spectra are drawn");
        return ReadStatus::kOk;
    }
    // A finished run closes sims/chis.sim before it writes the parameter file.
    if (modified_before(params.c_str(), chis.c_str())) {
        out->no_test_reason = "sims/chis.sim is from a later run that did not finish";
        out->notes.push_back(std::string("NOTE: ") + kChisFileName + " is newer than " + kParameterFileName +
                             ": it is from a later run that did not finish; only the spectra are drawn");
        return ReadStatus::kOk;
    }
    return collect_from(chis, pfile, true, chi_obs, out, why);
}

ReadStatus collect_recorded_test_results(const std::string& dir, const tavrigen::RunRecord& record,
                                         float chi_obs, TestResults* out, std::string* why) {
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    const std::string pfile = prefix + kPvalueFileName;
    const std::string chis = prefix + kChisFileName;
    *out = TestResults();

    // Needed only for the wording at the end: a recorded file that no longer matches was replaced
    // after the run, while one that was not recorded means that the run did no such test.
    const bool chis_recorded = tavrigen::recorded_file(record, kChisFileName) != nullptr;
    const bool chis_ours = tavrigen::matches_record(record, kChisFileName, dir);
    const bool pvalue_ours = tavrigen::matches_record(record, kPvalueFileName, dir);
    // Holds files that are present but do not match the record. A file that is absent is not
    // listed, as there is nothing to warn about.
    std::vector<std::string> foreign;
    if (!chis_ours && exists(chis)) foreign.push_back(kChisFileName);
    if (!pvalue_ours && exists(pfile)) foreign.push_back(kPvalueFileName);
    std::string names;
    // At most two names can be listed, so a plain " and " between them is enough.
    for (size_t i = 0; i < foreign.size(); ++i) names += (i == 0 ? "" : " and ") + foreign[i];
    const char* verb = foreign.size() == 1 ? "is" : "are";

    if (chis_ours) {
        // pvalue_ours decides whether the p-value file is read at all; a foreign one has no
        // influence on the p-value shown.
        const ReadStatus status = collect_from(chis, pfile, pvalue_ours, chi_obs, out, why);
        if (!foreign.empty()) {
            // Only the p-value file can be foreign here, since chis matched. The note goes in
            // front so that it is read before those that collect_from added.
            out->notes.insert(out->notes.begin(), "NOTE: " + names + " " + verb + " not the last run's (" +
                                                      tavrigen::kInputsFile + "); it is not used");
        }
        return status;
    }
    // True when there is no chis.sim to explain; at most a foreign p-value file is left. Past this
    // block chis.sim is present and foreign, so names is not empty.
    if (foreign.empty() || !exists(chis)) {
        // Nothing of another run to tell about beyond what the plain collection says.
        if (!foreign.empty()) {
            out->notes.push_back("NOTE: " + names + " " + verb + " not the last run's (" +
                                 tavrigen::kInputsFile + "); it is not used");
        }
        out->no_test_reason = std::string(kChisFileName) + " is missing or empty";
        out->notes.push_back(std::string("NOTE: no neutrality test in this run (") + kChisFileName +
                             " is missing or empty); only the spectra are drawn");
        return ReadStatus::kOk;
    }
    out->no_test_reason = chis_recorded ? "sims/chis.sim is not the one the last run wrote"
                                        : "sims/ and the p-value file are from another run";
    out->notes.push_back(
        "NOTE: " + names + " " + verb + " not from the last run (" + tavrigen::kInputsFile +
        (chis_recorded ? "): a later run may have been stopped" : "): it had no neutrality test") +
        "; only the spectra are drawn");
    return ReadStatus::kOk;
}

// Like read_parameter_file, fills *out only when every field has passed. The first five fields are
// read as floats and the last as a whole number.
ReadStatus read_samplingbias_file(const char* path, SamplingBiasParameters* out, std::string* why) {
    std::string text;
    if (!slurp(path, &text)) return ReadStatus::kMissing;
    const std::vector<std::string> tokens = tokens_of(text);
    if (tokens.size() != 6) {
        *why =
            tokens.empty() ? "it is empty" : "it holds " + std::to_string(tokens.size()) + " fields, not 6";
        return ReadStatus::kBad;
    }
    float v[5];
    for (int i = 0; i < 5; ++i) {
        if (!token_to_float(tokens[static_cast<size_t>(i)], &v[i])) {
            *why = "field " + std::to_string(i + 1) + " (\"" + tokens[static_cast<size_t>(i)] +
                   "\") is not a number";
            return ReadStatus::kBad;
        }
    }
    const std::string& runs = tokens[5];
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long count = std::strtol(runs.c_str(), &end, 10);
    // The upper limit is the largest 32-bit int, which keeps the cast below exact where long is
    // wider. The test for a leading digit refuses forms that strtol accepts, such as "+5" and
    // "-0".
    if (end == runs.c_str() || *end != '\0' || errno != 0 || count < 0 || count > 2147483647L ||
        !std::isdigit(static_cast<unsigned char>(runs[0]))) {
        *why = "field 6 (\"" + runs + "\") is not a number of runs";
        return ReadStatus::kBad;
    }
    out->theta = v[0];
    out->rho = v[1];
    out->core = v[2];
    out->chi = v[3];
    out->pvalue = v[4];
    out->runs = static_cast<int>(count);
    return ReadStatus::kOk;
}

namespace {

const char kNotDrawn[] = "the sampling-bias test is not drawn";

// Adds the verb to the list: one name gives "a is", two give "a and b are". An empty list would
// give a bare " are", so callers pass at least one name.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : " and ") + names[i];
    return out + (names.size() == 1 ? " is" : " are");
}

// Reads both files, known to belong together; a note and false when either is not what the
// run writes.
bool read_bias_files(const std::string& bias, const std::string& chis, BiasTestResults* out) {
    std::string why;
    // When this succeeds and the second file then fails, out->params stays filled although nothing
    // is drawn; users of the result must go by drawn.
    if (read_samplingbias_file(bias.c_str(), &out->params, &why) != ReadStatus::kOk) {
        out->notes.push_back(std::string("NOTE: ") + kSamplingBiasFileName +
                             " does not hold the sampling-bias results (" + why + "); " + kNotDrawn);
        return false;
    }
    if (read_chis_file(chis.c_str(), &out->chis, &why) != ReadStatus::kOk) {
        out->notes.push_back(std::string("NOTE: ") + kBiasChisFileName +
                             " is not a list of chi-square values (" + why + "); " + kNotDrawn);
        return false;
    }
    return true;
}

// The one place where drawn becomes true, so it must be called only after all checks on the two
// files have passed.
void finish_drawn(BiasTestResults* out) {
    out->drawn = true;
    const int total = static_cast<int>(out->chis.values.size());
    const int skipped = total - count_finite(out->chis);
    if (skipped > 0) {
        out->notes.push_back("NOTE: " + std::to_string(skipped) + " of the " + std::to_string(total) +
                             " simulated sampling-bias chi-square values are not finite and are left out "
                             "of the histogram");
    }
}

}  // namespace

void collect_samplingbias_results(const std::string& dir, const tavrigen::RunRecord* record,
                                  BiasTestResults* out) {
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    const std::string bias = prefix + kSamplingBiasFileName;
    const std::string chis = prefix + kBiasChisFileName;
    const std::string params = prefix + kParameterFileName;
    *out = BiasTestResults();
    const bool bias_there = exists(bias);
    const bool chis_there = exists(chis);

    if (record) {
        const bool bias_ours = tavrigen::matches_record(*record, kSamplingBiasFileName, dir);
        const bool chis_ours = tavrigen::matches_record(*record, kBiasChisFileName, dir);
        // With a record, matching contents settle the question and file times are not compared.
        if (bias_ours && chis_ours) {
            if (read_bias_files(bias, chis, out)) finish_drawn(out);
            return;
        }
        std::vector<std::string> foreign, missing;
        // The conditional picks one of the two vectors itself, not a copy, so push_back adds to
        // the chosen list.
        if (!bias_ours) (bias_there ? foreign : missing).push_back(kSamplingBiasFileName);
        if (!chis_ours) (chis_there ? foreign : missing).push_back(kBiasChisFileName);
        // When neither file was recorded and none is present, the run had no such test, and no
        // note is written.
        const bool recorded = tavrigen::recorded_file(*record, kSamplingBiasFileName) != nullptr ||
                              tavrigen::recorded_file(*record, kBiasChisFileName) != nullptr;
        // Foreign files come first: when one file is foreign and the other missing, only the
        // foreign one is named.
        if (!foreign.empty()) {
            out->notes.push_back("NOTE: " + joined(foreign) + " not the last run's (" +
                                 tavrigen::kInputsFile + "); " + kNotDrawn);
        } else if (bias_ours && tavrigen::recorded_file(*record, kBiasChisFileName) == nullptr) {
            // The test could not start (gene counts not drawable): the run wrote no simulations.
            out->notes.push_back(
                std::string("NOTE: the last run's sampling-bias test made no simulated runs (") +
                kBiasChisFileName + " is missing); it is not drawn");
        } else if (recorded) {
            out->notes.push_back("NOTE: " + joined(missing) + " missing; " + kNotDrawn);
        }
        return;
    }

    // Without a record this is how a run without the test looks, so it passes in silence.
    if (!bias_there && !chis_there) return;
    if (modified_before(bias.c_str(), params.c_str())) {
        out->notes.push_back(std::string("NOTE: ") + kSamplingBiasFileName + " is older than " +
                             kParameterFileName + ": it is from an earlier run; " + kNotDrawn);
        return;
    }
    // A finished run closes its simulation files before it writes the parameter file.
    if (modified_before(params.c_str(), chis.c_str())) {
        out->notes.push_back(std::string("NOTE: ") + kBiasChisFileName + " is newer than " +
                             kParameterFileName + ": it is from a later run that did not finish; " +
                             kNotDrawn);
        return;
    }
    if (!bias_there || !chis_there) {
        // Exactly one of the two is missing here, as the case of both was handled above, so one
        // name is enough.
        out->notes.push_back("NOTE: " + joined({bias_there ? kBiasChisFileName : kSamplingBiasFileName}) +
                             " missing; " + kNotDrawn);
        return;
    }
    if (!read_bias_files(bias, chis, out)) return;
    // A test that ran to its end wrote one value per run.
    const size_t values = out->chis.values.size();
    // A NaN p-value marks a test that stopped early, for which fewer values than runs are
    // expected, so the counts are compared only for a finite one. With 1000 runs named and 998
    // values the files are taken as unrelated. The reader has made sure that runs is not negative.
    if (std::isfinite(out->params.pvalue) && values != static_cast<size_t>(out->params.runs)) {
        out->notes.push_back(std::string("NOTE: ") + kBiasChisFileName + " holds " + std::to_string(values) +
                             " values, but " + kSamplingBiasFileName + " names " +
                             std::to_string(out->params.runs) + " runs: they are from different runs; " +
                             kNotDrawn);
        // Removes the values so that they cannot be used beside parameters of a different run;
        // drawn is still false.
        out->chis.values.clear();
        return;
    }
    finish_drawn(out);
}

void retell_notes_beside_bias_test(TestResults* test) {
    const std::string only = "; only the spectra are drawn";
    // Only the ending is exchanged, and notes with another ending, such as the one on values that
    // are not finite, stay as they are. The size is tested first because the subtraction is
    // unsigned and would wrap for a short note.
    for (std::string& note : test->notes) {
        if (note.size() >= only.size() && note.compare(note.size() - only.size(), only.size(), only) == 0)
            note.replace(note.size() - only.size(), only.size(), "; the neutrality test is not drawn");
    }
}
