// tests/plot/plot_test_support.h -- temporary working directories and
// runs of the two programs for the tests of tavrigen-plot.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh directory under the system's temporary directory, with sims/,
// removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tavrigen-plot-test-XXXXXX").string();
        if (mkdtemp(&templ[0]) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = templ;
        std::filesystem::create_directory(path_ + "/sims");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct CommandResult {
    int status = -1;  // exit status
    std::string out;  // standard output
};

// Runs `command` through the shell in dir; standard error is left alone.
inline CommandResult run_in(const std::string& dir, const std::string& command) {
    CommandResult r;
    const std::string full = "cd '" + dir + "' && " + command;
    std::FILE* p = popen(full.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline std::string example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

// tavrigen on the 20-genome example with the given options, in dir.
inline CommandResult run_tavrigen(const std::string& dir, const std::string& options) {
    return run_in(dir, std::string("GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=0 ") + TAVRIGEN_BIN + " " +
                           example("tree20.nwk") + " " + example("gfs20.txt") + " 20 " + options);
}

// tavrigen-plot on the 20-genome example with the given options, in dir.
inline CommandResult run_plot(const std::string& dir, const std::string& options) {
    return run_in(dir, std::string(PLOT_BIN) + " " + example("tree20.nwk") + " " + example("gfs20.txt") +
                           " 20 " + options);
}

// The rest of the line after the first occurrence of key in text.
inline std::string after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return text.substr(start, text.find('\n', start) - start);
}
