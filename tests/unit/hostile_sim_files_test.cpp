// tests/unit/hostile_sim_files_test.cpp -- the simulation files under stress:
// a line longer than any stdio buffer, a stop signal in the middle of a
// neutrality test, and a file that cannot take a block of runs.
#include <signal.h>
#include <unistd.h>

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

// The runs go out in blocks, each before its progress mark: when the counts file cannot take a
// block the test ends at the run of that mark, no mark is drawn for it, and the statistics
// file keeps only the runs of the blocks before (here none: the device is full from the start).
TEST(HostileSimFiles, AFileThatCannotTakeABlockEndsTheTestBeforeItsMark) {
    TempWorkDir dir;
    testing::internal::CaptureStdout();
    bool taken_until_mark = true;
    bool stopped_at_mark = false;
    const char* failed = nullptr;
    {
        SimulationFilesObserver files("sims/chis.sim", "/dev/full", SimulationFilesObserver::Display::kRuler,
                                      1000, 1);
        files.on_start(1000);
        const std::vector<float> counts = {1.0f, 2.0f, 3.0f};
        const Diagnostics none;
        // 1000 runs: a mark after every tenth.
        for (int i = 0; i < 9; ++i)
            taken_until_mark = files.on_run({i, 1.5f, &counts, &none, nullptr}) && taken_until_mark;
        stopped_at_mark = !files.on_run({9, 1.5f, &counts, &none, nullptr});
        files.finish();
        failed = files.failed_file();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(taken_until_mark);
    EXPECT_TRUE(stopped_at_mark);
    ASSERT_NE(failed, nullptr);
    EXPECT_STREQ(failed, "/dev/full");
    EXPECT_EQ(out.substr(out.size() - 9), "|100%\n0%|") << "a mark was drawn for runs not in the files";
    EXPECT_EQ(read_file("sims/chis.sim"), "");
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
