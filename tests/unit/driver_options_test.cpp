// tests/unit/driver_options_test.cpp -- the option scan: letters, values,
// the -1 return and the complaints on stderr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

using namespace tavrigen;

namespace {

struct Scan {
    int result;
    RunSettings settings;
    std::string errors;
};

// Runs parse_options on "tavrigen tree gfs 5" followed by the options.
Scan scan(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"tavrigen", "tree.nwk", "gfs.txt", "5"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    Scan out;
    testing::internal::CaptureStderr();
    out.result = parse_options(static_cast<int>(argv.size()), argv.data(), &out.settings);
    out.errors = testing::internal::GetCapturedStderr();
    return out;
}

}  // namespace

TEST(GetArgs, NoOptionsKeepsEveryDefault) {
    Scan s = scan({});
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.errors, "");
    EXPECT_EQ(s.settings.estimate, 1);
    EXPECT_EQ(s.settings.verbose, 1);
    EXPECT_EQ(s.settings.scale_tree, 1);
    EXPECT_FALSE(s.settings.include_core);
    EXPECT_EQ(run_count(s.settings), 10000);
}

TEST(GetArgs, OnlyTheSecondCharacterSelectsAndValuesAreTakenAsTheyCome) {
    // "-bp" is -b only; "-dummy" is -d; "-c -1e1" takes "-1e1" as the value;
    // "-", "-x" and "-T" are unknown; "3" does not start with '-'.
    Scan s = scan({"-g", "2.5", "-c", "-1e1", "-q", "500", "-x", "-T", "-", "-dummy", "-bp", "-n", "-s", "-z",
                   "3", "-t", "1", "-t", "7.25"});
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.errors,
              "Unknown option -x\nUnknown option -T\nUnknown option -\n"
              "Options should start with \"-\". You wrote: 3\n");
    EXPECT_EQ(s.settings.generations, 2.5f);
    EXPECT_EQ(s.settings.generations_given, 1);
    EXPECT_EQ(s.settings.user_core, -10.0f);
    EXPECT_EQ(s.settings.user_theta, 7.25f);  // the later -t wins
    EXPECT_EQ(s.settings.user_rho, 0.0f);
    EXPECT_EQ(s.settings.estimate, 0);
    EXPECT_EQ(run_count(s.settings), 500);
    EXPECT_EQ(s.settings.verbose, 0);
    EXPECT_EQ(s.settings.scale_tree, 0);
    EXPECT_EQ(s.settings.print_tree, 0);
    EXPECT_EQ(s.settings.skip_neutrality_test, 1);
    EXPECT_EQ(s.settings.samplingbias, 1);
    EXPECT_EQ(s.settings.skip_all, 0);
    EXPECT_TRUE(s.settings.include_core);
}

TEST(GetArgs, GluedValueTakesTheNextOptionAsItsValue) {
    // -t200 takes "-r" as theta (0); then 3 is not an option.
    Scan s = scan({"-t200", "-r", "3"});
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.settings.user_theta, 0.0f);
    EXPECT_EQ(s.settings.user_rho, 0.0f);
    EXPECT_EQ(s.settings.estimate, 0);
    EXPECT_EQ(s.errors, "Options should start with \"-\". You wrote: 3\n");
}

TEST(GetArgs, ValueOptionStandingLastReturnsMinusOne) {
    for (const char* last : {"-c", "-g", "-q", "-r", "-t200"}) {
        SCOPED_TRACE(last);
        Scan s = scan({"-a", "-p", last});
        EXPECT_EQ(s.result, -1);
        EXPECT_EQ(s.errors, "");
        EXPECT_EQ(s.settings.skip_all, 1);  // changes made so far stay
        EXPECT_EQ(s.settings.print_tree, 1);
        EXPECT_EQ(s.settings.estimate, 1);
        EXPECT_EQ(s.settings.generations_given, 0);
    }
    // -q 0 and a -q value without digits keep the default run count.
    EXPECT_EQ(run_count(scan({"-q", "0"}).settings), 10000);
    EXPECT_EQ(run_count(scan({"-q", "abc"}).settings), 10000);
}
