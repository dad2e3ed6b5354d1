// tests/unit/hostile_sim_files_test.cpp -- the simulation files under stress:
// a line longer than any stdio buffer, a stop signal in the middle of a
// neutrality test, and a file that cannot take a block of runs.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run_output.h"
#include "driver/sim_files.h"
#include "simulation/simulation_run.h"
#include "test_support.h"

using namespace tavrigen;

namespace {

using testsupport::neutrality_test_with_files;
using testsupport::read_file;
using testsupport::seeded_random;
using testsupport::TempWorkDir;

// Number of '\n' in text, and whether every line (tab-separated values) has
// n values.
size_t count_lines(const std::string& text, int n, bool* all_n) {
    size_t lines = 0;
    int values = 1;
    *all_n = true;
    for (char c : text) {
        if (c == '\t') values++;
        if (c == '\n') {
            if (values != n) *all_n = false;
            values = 1;
            lines++;
        }
    }
    return lines;
}

TEST(HostileSimFiles, LongLineIsInTheFileWholeBeforeTheFileIsClosed) {
    TempWorkDir dir;
    // 5000 classes of "1234567.0\t": 50000 bytes, far beyond a stdio buffer.
    const int n = 5000;
    std::vector<float> Y(n, 1234567.0f);
    std::string expected_chis = "12.50\t";
    std::string expected_counts;
    for (int k = 0; k < n; k++) expected_counts += k + 1 < n ? "1234567.0\t" : "1234567.0\n";

    FileHandle chis = open_sim_file("sims/chis.sim");
    FileHandle counts = open_sim_file("sims/GFS.sim");
    ASSERT_TRUE(chis && counts);
    write_sim_run(chis.get(), counts.get(), 12.5f, Y.data(), n);
    // Read back while both streams are still open: nothing may wait in a buffer.
    EXPECT_EQ(read_file("sims/chis.sim"), expected_chis);
    EXPECT_EQ(read_file("sims/GFS.sim"), expected_counts);
}

TEST(HostileSimFiles, ValuesThatAreNotFiniteAreWrittenAsPrintfPrintsThem) {
    TempWorkDir dir;
    const float inf = INFINITY;
    std::vector<float> Y = {3.0f, inf};
    {
        FileHandle chis = open_sim_file("sims/chis.sim");
        FileHandle counts = open_sim_file("sims/GFS.sim");
        write_sim_run(chis.get(), counts.get(), -inf, Y.data(), 2);
        write_sim_run(chis.get(), counts.get(), 3.4e38f, Y.data(), 2);
    }
    EXPECT_EQ(read_file("sims/chis.sim"), "-inf\t339999995214436424907732413799364296704.00\t");
    EXPECT_EQ(read_file("sims/GFS.sim"), "3.0\tinf\n3.0\tinf\n");
}

// A SIGINT sent from another thread while the test runs: the test must stop
// after a whole run, both files holding the same finished runs, and leave
// SIGINT's default action in force (a second signal ends the process).
TEST(HostileSimFiles, StopSignalEndsTheTestAfterAWholeRun) {
    TempWorkDir dir;
    Random random = seeded_random(7);
    const int n = 12;
    // The signal goes out once the first run is in the file (or after 30 s):
    // the test is then inside its loop, where the signal only takes a note.
    std::thread sender([] {
        std::error_code ec;
        for (int wait = 0; wait < 6000; wait++) {
            if (std::filesystem::file_size("sims/GFS.sim", ec) > 0 && !ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(getpid(), SIGINT);
    });
    testing::internal::CaptureStdout();
    const SimulationTestResult test = neutrality_test_with_files(n, 40.0f, 1.5f, 100000000, 10.0f, 1, random);
    const std::string out = testing::internal::GetCapturedStdout();
    sender.join();

    EXPECT_EQ(test.status, TestStatus::kStoppedByObserver);
    EXPECT_TRUE(std::isnan(test.pvalue));
    EXPECT_EQ(stop_signal(), SIGINT);
    EXPECT_EQ(out.find("|100%\n", out.find("0%|", 4)), std::string::npos) << "the progress line was closed";

    bool all_n = false;
    const size_t lines = count_lines(read_file("sims/GFS.sim"), n, &all_n);
    const std::string chis = read_file("sims/chis.sim");
    size_t values = 0;
    for (char c : chis) values += c == '\t' ? 1 : 0;
    EXPECT_GE(lines, 1u);
    EXPECT_EQ(lines, static_cast<size_t>(test.runs_done));
    EXPECT_TRUE(all_n);
    EXPECT_EQ(values, lines);
    ASSERT_FALSE(chis.empty());
    EXPECT_EQ(chis.back(), '\t');

    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// What the observer leaves on the screen and in the files, fed `runs` runs of three counts (a
// warning with every seventh), with or without the background writer; the runs it took before
// it asked to stop, and the file it names as failed.
struct ObservedRuns {
    std::string out;
    std::string chis;
    std::string counts;
    int taken = 0;
    std::string failed;
};

ObservedRuns observe_runs(const char* counts_path, bool background, int runs) {
    ObservedRuns seen;
    testing::internal::CaptureStdout();
    {
        // As the program watches a test: a signal noted before (by another test) is forgotten.
        const StopSignalScope stop_scope;
        SimulationFilesObserver files("sims/chis.sim", counts_path, SimulationFilesObserver::Display::kRuler,
                                      runs, 1);
        if (background) files.write_in_background();
        files.on_start(runs);
        const Diagnostics none;
        Diagnostics warning;
        Diagnostic text;
        text.text = "WARNING: a warning of the run\n";
        warning.push_back(text);
        for (int i = 0; i < runs; ++i) {
            const std::vector<float> counts = {static_cast<float>(i), 2.0f, 3.5f};
            ++seen.taken;
            if (!files.on_run(
                    {i, 1.5f + static_cast<float>(i), &counts, i % 7 == 3 ? &warning : &none, nullptr}))
                break;
        }
        files.finish();
        if (files.failed_file()) seen.failed = files.failed_file();
    }
    seen.out = testing::internal::GetCapturedStdout();
    seen.chis = read_file("sims/chis.sim");
    if (seen.failed.empty()) seen.counts = read_file(counts_path);
    return seen;
}

// The runs go out in blocks, each before its progress mark (1000 runs: a mark after every
// tenth), whether this thread or a writer thread of its own writes them: the same screen and
// files. When the counts file cannot take a block the test ends, no mark is drawn for it and the
// statistics file keeps only the runs of the blocks before (here none: the device is full from
// the start); the background writer notices later, but shows nothing of the runs after it.
TEST(HostileSimFiles, RunsGoOutInBlocksBeforeTheirMarks) {
    TempWorkDir dir;
    const ObservedRuns direct = observe_runs("sims/GFS.sim", false, 1000);
    const ObservedRuns background = observe_runs("sims/GFS.sim", true, 1000);
    EXPECT_EQ(direct.taken, 1000);
    EXPECT_EQ(background.taken, 1000);
    EXPECT_EQ(direct.failed, "");
    EXPECT_EQ(background.failed, "");
    EXPECT_EQ(background.out, direct.out);
    EXPECT_EQ(background.chis, direct.chis);
    EXPECT_EQ(background.counts, direct.counts);
    EXPECT_NE(direct.out.find("WARNING: a warning of the run\n"), std::string::npos);
    const std::string after_ruler = direct.out.substr(direct.out.find("|100%\n0%|"));
    EXPECT_EQ(std::count(after_ruler.begin(), after_ruler.end(), '.'), 100);

    for (bool in_background : {false, true}) {
        const ObservedRuns full = observe_runs("/dev/full", in_background, 1000);
        if (!in_background) {
            EXPECT_EQ(full.taken, 10) << "the test goes on after the first block failed";
        }
        EXPECT_EQ(full.failed, "/dev/full");
        EXPECT_EQ(full.chis, "");
        // The warnings of the block that failed were shown, as they are shown run by run; nothing after.
        EXPECT_EQ(full.out.substr(full.out.find("|100%\n0%|")), "|100%\n0%|WARNING: a warning of the run\n")
            << "in background: " << in_background;
    }
}

TEST(HostileSimFiles, IgnoredSignalStaysIgnored) {
    struct sigaction ignore;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    struct sigaction saved;
    sigaction(SIGTERM, &ignore, &saved);
    {
        const StopSignalScope scope;
        raise(SIGTERM);
        EXPECT_EQ(stop_signal(), 0);
    }
    struct sigaction now;
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGTERM, &saved, nullptr);
    end_by_stop_signal();  // nothing noted: returns
}

}  // namespace
