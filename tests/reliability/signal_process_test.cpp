// The built program asked to stop by a signal: during a render it finishes
// the row in progress, stores the record and exits with 128 + the signal's
// number, leaving a graph that resumes to exactly the files of an
// uninterrupted render; at a prompt, in the command loop, the palette
// editor, the blend and the zoom box it exits the same way and changes no
// file. Ctrl-Z (SIGTSTP) stops it and SIGCONT lets it go on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/answers.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

constexpr long complete_raster = 480 * static_cast<long>(row_bytes);

struct GraphFiles {
    std::string record, raster;
};

// Renders the view uninterrupted in a directory of its own, once per view.
const GraphFiles& reference_render(const std::string& answers) {
    static std::map<std::string, GraphFiles> done;
    auto found = done.find(answers);
    if (found != done.end()) return found->second;
    TemporaryDirectory directory;  // also the working directory until it goes
    GraphFiles files;
    {
        ChildProgram child(child_in(directory.path(), directory.path() + "/out.txt"));
        child.type("ref\n" + answers);
        child.close_input();
        EXPECT_EQ(child.wait_exit(120s), 0) << child.output();
    }
    files.record = read_whole_file(directory.path() + "/ref.prm");
    files.raster = read_whole_file(directory.path() + "/ref.grf");
    EXPECT_EQ(static_cast<long>(files.raster.size()), complete_raster);
    return done.emplace(answers, files).first->second;
}

class SignalProcessTest : public TemporaryDirectoryTest {
protected:
    ChildOptions options() const { return child_in(directory_.path(), directory_.path() + ".out"); }
    ~SignalProcessTest() override { std::filesystem::remove(directory_.path() + ".out"); }

    // The record and the raster agree: the raster holds whole rows only and
    // the record counts exactly those (rows_done - 1), or both are complete.
    static void expect_consistent(const std::string& name) {
        RecordOnDisk record = record_on_disk(name + ".prm");
        ASSERT_TRUE(record.valid) << "the record is not 28 bytes";
        long raster = size_of(name + ".grf");
        ASSERT_GE(raster, 0);
        EXPECT_EQ(raster % static_cast<long>(row_bytes), 0) << "a row was cut short";
        long rows = raster / static_cast<long>(row_bytes);
        if (record.params.rows_done == rows_done_complete) EXPECT_EQ(rows, 480);
        else EXPECT_EQ(record.params.rows_done - 1, rows);
    }

    // Names the graph again with the input closed: the render goes on to its end.
    void resume_and_compare(const std::string& name, const std::string& answers) {
        {
            ChildProgram child(options());
            child.type(name + "\n");
            child.close_input();
            ASSERT_EQ(child.wait_exit(120s), 0) << child.output();
        }
        const GraphFiles& reference = reference_render(answers);
        EXPECT_TRUE(read_whole_file(name + ".grf") == reference.raster)
            << "the resumed raster differs from an uninterrupted render";
        EXPECT_EQ(read_whole_file(name + ".prm"), reference.record);
    }
};

class SignalDuringRenderTest : public SignalProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringRenderTest, StopsAfterTheRowWithTheRecordStoredAndResumesExactly) {
    const int signal_number = GetParam();
    reference_render(slow_answers);  // first, so that it does not run while the test waits
    long rows_at_signal = 0;
    {
        ChildProgram child(options());
        ASSERT_TRUE(child.started());
        child.type("deep\n" + slow_answers);
        // Half-way is any moment after the first row; if the render is over
        // first, the program waits in the command loop and the checks still hold.
        ASSERT_TRUE(wait_until([] { return size_of("deep.grf") > 0; }, 60s)) << child.output();
        rows_at_signal = size_of("deep.grf") / static_cast<long>(row_bytes);
        child.send(signal_number);
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(child.wait_exit(5s), 128 + signal_number) << child.output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s) << "the program took over a second to stop";
        EXPECT_NE(child.output().find("Stopped by signal " + std::to_string(signal_number) + "; the graph is stored."),
                  std::string::npos)
            << child.output();
    }
    expect_consistent("deep");
    long rows_after = size_of("deep.grf") / static_cast<long>(row_bytes);
    // The render stopped soon after the signal rather than going on to its end.
    if (rows_at_signal < 300) {
        EXPECT_LT(rows_after, rows_at_signal + 100);
    }
    resume_and_compare("deep", slow_answers);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringRenderTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Where the program waits for a person, a signal ends it at once and leaves
// the files as they were.
struct WaitingPlace {
    const char* name;
    int signal_number;
    std::string before;      // typed first
    const char* ready_text;  // shown once the program waits there (nothing: after the render)
    std::string after;       // typed once the render is over
    bool leaves_graph;       // the graph's files exist afterwards
    const char* said = "";   // what follows "Stopped by signal N" when it does
};

class SignalWhileWaitingTest : public SignalProcessTest, public ::testing::WithParamInterface<WaitingPlace> {};

TEST_P(SignalWhileWaitingTest, EndsAtOnceAndChangesNoFile) {
    const WaitingPlace& place = GetParam();
    ChildProgram child(options());
    ASSERT_TRUE(child.started());
    child.type(place.before);
    if (place.ready_text != nullptr) {
        ASSERT_TRUE(wait_until([&] { return child.output().find(place.ready_text) != std::string::npos; }, 10s))
            << child.output();
    } else {
        ASSERT_TRUE(wait_until([] { return record_on_disk("quick.prm").params.rows_done == rows_done_complete; }, 30s))
            << child.output();
        std::this_thread::sleep_for(100ms);  // the files are closed and the command loop waits
        child.type(place.after);
    }
    std::this_thread::sleep_for(200ms);
    const std::string record = read_whole_file("quick.prm"), raster = read_whole_file("quick.grf");

    child.send(place.signal_number);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait_exit(5s), 128 + place.signal_number) << child.output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);

    if (place.leaves_graph) {
        EXPECT_EQ(read_whole_file("quick.prm"), record);
        EXPECT_EQ(read_whole_file("quick.grf"), raster);
        EXPECT_EQ(static_cast<long>(raster.size()), complete_raster);
        const std::string said = "Stopped by signal " + std::to_string(place.signal_number) + place.said;
        EXPECT_NE(child.output().find(said), std::string::npos) << child.output();
    } else {
        EXPECT_TRUE(std::filesystem::is_empty(".")) << "a prompt left files behind";
    }
    // Nothing was asked after the signal: no closing dialogue, no summary.
    EXPECT_EQ(child.output().find("Do you wish to save"), std::string::npos);
    EXPECT_EQ(child.output().find("Graph: quick"), std::string::npos);
}

const std::string quick_graph = "quick\n" + quick_answers;

INSTANTIATE_TEST_SUITE_P(
    Places, SignalWhileWaitingTest,
    ::testing::Values(WaitingPlace{"NamePrompt", SIGINT, "", "Enter Graph Name", "", false},
                      WaitingPlace{"SizePrompt", SIGHUP, "quick\n10\n10\n", "Enter the Size to Plot", "", false},
                      WaitingPlace{"CommandLoop", SIGTERM, quick_graph, nullptr, "", true, "; the graph is stored."},
                      WaitingPlace{"PaletteEditor", SIGINT, quick_graph, nullptr, "p", true,
                                   "; the graph is stored, the colour changes were not saved."},
                      WaitingPlace{"Blend", SIGTERM, quick_graph, nullptr, "ps", true,
                                   "; the graph is stored, the colour changes were not saved."},
                      // Stopped, the cycling puts the colours back: nothing is lost.
                      WaitingPlace{"ColourCycling", SIGINT, quick_graph, nullptr, "C", true, "; the graph is stored."},
                      WaitingPlace{"ZoomBox", SIGHUP, quick_graph, nullptr, "l", true, "; the graph is stored."}),
    [](const ::testing::TestParamInfo<WaitingPlace>& info) { return std::string(info.param.name); });

// A signal at a closing question ends the run with 128 + N and says what
// was not done: the colours not saved, the zoomed graph not named (it stays
// in the work files, whole).
TEST_F(SignalProcessTest, SignalAtAClosingQuestionSaysWhatWasNotDone) {
    struct Question {
        const char* keys;      // typed once the render is over
        const char* question;  // shown once the program waits for the answer
        int signal_number;
        const char* not_done;
    };
    const Question questions[] = {
        {"p\x1b\x1b", "Do you wish to save the graph colors?", SIGINT, "The colours were not saved."},
        {"lg", "Enter a name for the new graph", SIGTERM,
         "The zoomed graph was not named; it stays in last.prm and last.grf."},
    };
    for (const Question& question : questions) {
        SCOPED_TRACE(question.question);
        TemporaryDirectory directory;
        ChildProgram child(child_in(directory.path(), directory.path() + ".out"));
        child.type(quick_graph);
        ASSERT_TRUE(wait_until([] { return record_on_disk("quick.prm").params.rows_done == rows_done_complete; }, 30s));
        std::this_thread::sleep_for(100ms);
        child.type(question.keys);
        ASSERT_TRUE(wait_until([&] { return child.output().find(question.question) != std::string::npos; }, 30s))
            << child.output();
        child.send(question.signal_number);
        EXPECT_EQ(child.wait_exit(5s), 128 + question.signal_number) << child.output();
        const std::string said = "Stopped by signal " + std::to_string(question.signal_number) + ". " +
                                 question.not_done;
        EXPECT_NE(child.output().find(said), std::string::npos) << child.output();
        EXPECT_EQ(child.output().find("Graph: quick"), std::string::npos) << "no summary after the signal";
        EXPECT_FALSE(std::filesystem::exists("quick.rgb"));
        if (std::string(question.keys) == "lg") {
            EXPECT_EQ(record_on_disk("last.prm").params.rows_done, rows_done_complete);
        }
        std::filesystem::remove(directory.path() + ".out");
    }
}

// Ctrl-Z stops the program in the middle of a render; nothing is written
// while it is stopped, and after SIGCONT it goes on to exactly the files of
// an uninterrupted render.
TEST_F(SignalProcessTest, StopAndContinueDuringRender) {
    const GraphFiles& reference = reference_render(slow_answers);
    ChildProgram child(options());
    ASSERT_TRUE(child.started());
    child.type("deep\n" + slow_answers);
    ASSERT_TRUE(wait_until([] { return size_of("deep.grf") > 0; }, 60s)) << child.output();
    child.send(SIGTSTP);
    ASSERT_TRUE(child.wait_stopped(2s)) << "SIGTSTP did not stop the program";
    long while_stopped = size_of("deep.grf");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(size_of("deep.grf"), while_stopped);
    child.send(SIGCONT);
    child.close_input();
    EXPECT_EQ(child.wait_exit(120s), 0) << child.output();
    EXPECT_TRUE(read_whole_file("deep.grf") == reference.raster) << "the raster differs after stop and continue";
    EXPECT_EQ(read_whole_file("deep.prm"), reference.record);
}

// Stopped while it waits in the command loop, continued, it still answers keys.
TEST_F(SignalProcessTest, StopAndContinueInTheCommandLoop) {
    ChildProgram child(options());
    ASSERT_TRUE(child.started());
    child.type(quick_graph);
    ASSERT_TRUE(wait_until([] { return record_on_disk("quick.prm").params.rows_done == rows_done_complete; }, 30s));
    std::this_thread::sleep_for(100ms);
    child.send(SIGTSTP);
    ASSERT_TRUE(child.wait_stopped(2s)) << "SIGTSTP did not stop the program";
    child.send(SIGCONT);
    child.type("\x1b");
    EXPECT_EQ(child.wait_exit(5s), 0) << child.output();
    EXPECT_NE(child.output().find("Graph: quick"), std::string::npos) << child.output();
}

}  // namespace
}  // namespace orv::test
