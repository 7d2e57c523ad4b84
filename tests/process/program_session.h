// What the process tests of graph safety share: the built program run
// headless in a fresh directory through a pipe (support/child_process.h),
// whole sessions of it, its output read as a person reads it, what a
// directory holds, and the program run through the preloaded library that
// makes chosen calls fail (support/fail_calls.c) or as the user nobody.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/text_match.h"

namespace orv::test {

using namespace std::chrono_literals;

inline constexpr long complete_raster = 480 * static_cast<long>(row_bytes);

inline bool complete(const std::string& name) {
    return size_of(name + ".grf") == complete_raster && record_on_disk(name + ".prm").params.rows_done == 481;
}

// What a directory holds: each entry with its content (regular files), its
// target (links) or its kind.
inline std::map<std::string, std::string> contents(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string path = entry.path().string();
        std::string what;
        if (entry.is_symlink()) what = "link to " + std::filesystem::read_symlink(path).string();
        else if (entry.is_fifo()) what = "fifo";
        else if (entry.is_regular_file()) what = read_whole_file(path);
        else what = "other";
        entries[entry.path().filename().string()] = what;
    }
    return entries;
}

class ProgramSessionTest : public TemporaryDirectoryTest {
protected:
    ~ProgramSessionTest() override {
        for (const std::string& output : outputs_) std::filesystem::remove(output);
    }

    // The program working in directory (the test's own when empty), its
    // output kept beside the test's directory under its own name.
    ChildOptions in(const std::string& directory = "") {
        std::string output = directory_.path() + "." + std::to_string(outputs_.size()) + ".out";
        outputs_.push_back(output);
        return child_in(directory.empty() ? directory_.path() : directory_.path() + "/" + directory, output);
    }

    // One whole session: the input typed at once and closed. Returns what
    // the program printed.
    std::string session(const std::string& input, int expected_status, const ChildOptions& options) {
        SessionResult result = run_session(options, input);
        EXPECT_EQ(result.status, expected_status) << result.output;
        return result.output;
    }
    std::string session(const std::string& input, int expected_status) { return session(input, expected_status, in()); }
    // A session that types answer once the program shows question.
    std::string session_answering(const std::string& input, const std::string& question, const std::string& answer,
                                  int expected_status, ChildOptions options) {
        ChildProgram child(options);
        child.type(input);
        EXPECT_TRUE(wait_until([&] { return contains(child.output(), question); }, 30s)) << child.output();
        child.type(answer);
        child.close_input();
        int status = child.wait_exit(60s);
        std::string output = child.output();
        EXPECT_EQ(status, expected_status) << output;
        return output;
    }

    // Renders a new graph in a program that then waits in the command loop.
    static void start_and_wait(ChildProgram& child, const std::string& name, const std::string& answers) {
        child.type(name + "\n" + answers);
        ASSERT_TRUE(wait_until([&] { return complete(name); }, 30s)) << child.output();
        std::this_thread::sleep_for(100ms);  // the files are closed and the command loop polls
    }

    // A complete graph made by a session of its own.
    void make_graph(const std::string& name, const std::string& answers) {
        session(name + "\n" + answers, 0);
        ASSERT_TRUE(complete(name));
    }

    // A zoom of a new graph, left without a name: it stays in last.*.
    void make_unnamed_zoom(const std::string& name, const std::string& answers) {
        ChildProgram child(in());
        start_and_wait(child, name, answers);
        child.type("lg");
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), 0) << child.output();
        ASSERT_TRUE(complete("last"));
    }

private:
    std::vector<std::string> outputs_;
};

// The program run with the preloaded library that makes calls fail as the
// rules say (CALL:ERROR:PART[:TIMES], separated by ';').
inline ChildOptions with_failing_calls(ChildOptions options, const std::string& rules) {
    const char* given = std::getenv("ASAN_OPTIONS");
    options.run_through = {"/usr/bin/env", std::string("LD_PRELOAD=") + ORVANTIS_FAIL_CALLS, "ORVANTIS_FAIL=" + rules,
                           std::string("ASAN_OPTIONS=") +
                               (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
                               "verify_asan_link_order=0"};
    return options;
}

inline constexpr const char* setpriv_path = "/usr/bin/setpriv";
// Why the program cannot be run as nobody here, or nothing.
inline std::string cannot_run_as_nobody() {
    if (::access(setpriv_path, X_OK) != 0) return "no setpriv to run the program as nobody";
    if (::geteuid() != 0) return "not root: the test needs to run the program as another user";
    return {};
}
// The program run as the user nobody.
inline ChildOptions as_nobody(ChildOptions options) {
    options.run_through = {setpriv_path, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    return options;
}

}  // namespace orv::test
