// Deep graphs on the built program, through a pipe on the headless board:
// one made, stopped (by Esc, or killed outright) and resumed to exactly the
// files of an uninterrupted run; zooms from a standard graph into a deep
// one and from a deep graph deeper, their views the exact zoom formulas;
// and deep records that cannot be used, refused with the reason and kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/text_match.h"
#include "render/deep_view.h"
#include "storage/deep_record.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr long complete_raster = 480 * static_cast<long>(row_bytes);
// A minibrot at 1e-30: on one thread a render of about a second.
const std::string deep_re = "-0.10109636384562206566068446566826789780010460";
const std::string deep_im = "0.95628651080914178808575829935301175740729052";
const std::string deep_answers = deep_re + "\n" + deep_im + "\n1e-30\n3000\n";

DeepRecord deep_record_of(const std::string& name) {
    DeepRecord record;
    EXPECT_TRUE(decode_deep_record(read_whole_file(name + ".deep"), record)) << name;
    return record;
}

class DeepGraphProcessTest : public TemporaryDirectoryTest {
protected:
    ~DeepGraphProcessTest() override {
        for (const std::string& output : outputs_) fs::remove(output);
    }
    ChildOptions in() {
        outputs_.push_back(directory_.path() + "." + std::to_string(outputs_.size()) + ".out");
        return child_in(directory_.path(), outputs_.back());
    }
    // One whole session, its input typed at once; what the program printed.
    std::string session(const std::string& input, int expected_status = 0) {
        SessionResult result = run_session(in(), input);
        EXPECT_EQ(result.status, expected_status) << result.output;
        return result.output;
    }
    // A zoom of the graph named first (its keys typed once it is complete
    // and its rows closed, since a render takes the keys that come while it
    // runs, up to its last row), the zoomed
    // graph named once the name is asked for (none given when zoomed is
    // empty: the input ends there). With no name asked for, the run ends
    // with expected_status.
    std::string zoom_session(const std::string& first, const std::string& keys, const std::string& zoomed,
                             int expected_status = 0) {
        ChildProgram child(in());
        child.type(first);
        const std::string name = first.substr(0, first.find('\n'));
        EXPECT_TRUE(wait_until(
            [&] {
                return size_of(name + ".grf") == complete_raster &&
                       (record_on_disk(name + ".prm").params.rows_done == rows_done_complete ||
                        read_whole_file(name + ".deep").find("rows_done = 481") != std::string::npos) &&
                       !child.holds_open(name + ".grf");
            },
            30s));
        child.type(keys);
        if (expected_status == 0) {
            EXPECT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s));
            if (!zoomed.empty()) child.type(zoomed + "\n");
        }
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), expected_status) << child.output();
        return child.output();
    }

    std::vector<std::string> outputs_;
};

// Stopped with Esc after some rows, or killed outright, a deep graph is
// resumed by its name alone to the very files of a render never stopped.
TEST_F(DeepGraphProcessTest, StoppedOrKilledItResumesToTheFilesOfAWholeRender) {
    const std::string whole_output = session("whole\n" + deep_answers);
    EXPECT_TRUE(contains(whole_output, "Finer than doubles resolve: stored as a deep graph.")) << whole_output;
    EXPECT_TRUE(contains(whole_output, "Enter Iteration Limit 1..")) << whole_output;
    EXPECT_TRUE(contains(whole_output, "Kind: deep graph")) << whole_output;
    EXPECT_TRUE(contains(whole_output, "Real Center: " + deep_re)) << whole_output;
    EXPECT_FALSE(fs::exists("whole.prm"));
    EXPECT_EQ(deep_record_of("whole"), (DeepRecord{deep_re, deep_im, "1e-30", 3000, false, rows_done_complete}));
    ASSERT_EQ(size_of("whole.grf"), complete_raster);

    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "Esc");
        const std::string name = kill ? "killed" : "stopped";
        {
            ChildProgram child(in());
            child.type(name + "\n" + deep_answers);
            ASSERT_TRUE(wait_until([&] { return size_of(name + ".grf") >= 3 * static_cast<long>(row_bytes); }, 30s));
            if (kill) {
                child.send(SIGKILL);
            } else {
                child.type("\x1b");
                child.close_input();
                EXPECT_EQ(child.wait_exit(30s), 0) << child.output();
            }
            (void)child.wait_exit(30s);
        }
        const long stored = size_of(name + ".grf");
        ASSERT_LT(stored, complete_raster) << "stopped too late to show anything";
        if (!kill) {
            EXPECT_EQ(deep_record_of(name).rows_done, stored / static_cast<long>(row_bytes) + 1);
        }
        const std::string output = session(name + "\n");
        EXPECT_TRUE(contains(output, "Graph: " + name)) << output;
        EXPECT_TRUE(read_whole_file(name + ".grf") == read_whole_file("whole.grf"));
        EXPECT_EQ(deep_record_of(name), deep_record_of("whole"));
    }
}

// A zoom whose view is finer than doubles resolve makes a deep graph whose
// view is the zoom formulas' exact values (from the exact doubles shown),
// with the multiplier's limit; a zoom of it stays deep, its limit multiplied
// by the digit typed in the pause.
TEST_F(DeepGraphProcessTest, ZoomsIntoADeepGraphAndFurther) {
    // 7.5 units in the last place between pixels: a standard graph still.
    const std::string standard = "-0.75\n0.1\n4e-13\n1\n";
    const std::string to_deep = zoom_session("top\n" + standard, "l6g4", "first");
    EXPECT_TRUE(contains(to_deep, "The zoomed view is finer than doubles resolve: it is stored as a deep graph."))
        << to_deep;
    EXPECT_FALSE(fs::exists("first.prm"));
    EXPECT_FALSE(fs::exists("last.prm") || fs::exists("last.deep") || fs::exists("last.grf"));
    const std::optional<DeepZoom> first = deep_zoom(-0.75, 0.1, 4e-13, DeepBox{266, 192, 128, 96});
    ASSERT_TRUE(first);
    EXPECT_EQ(deep_record_of("first"),
              (DeepRecord{first->re, first->im, first->size, 1000, false, rows_done_complete}));
    EXPECT_EQ(size_of("first.grf"), complete_raster);
    EXPECT_EQ(record_on_disk("top.prm").params.rows_done, rows_done_complete);

    const std::string output = zoom_session("first\n", "l8+g3", "second");
    EXPECT_TRUE(contains(output, "Kind: deep graph")) << output;
    const std::optional<DeepZoom> second = deep_zoom(first->re, first->im, first->size, DeepBox{256, 182, 130, 98});
    ASSERT_TRUE(second);
    EXPECT_EQ(deep_record_of("second"),
              (DeepRecord{second->re, second->im, second->size, 3000, false, rows_done_complete}));
    EXPECT_EQ(size_of("second.grf"), complete_raster);
}

// A deep zoom left without a name stays in last.deep and last.grf, and the
// next zoom keeps it as last-1, saying so; a zoom below the finest size
// rendered is refused before any work file is made.
TEST_F(DeepGraphProcessTest, UnnamedDeepZoomIsKeptAndOneTooFineIsRefused) {
    const std::string standard = "top\n-0.75\n0.1\n4e-13\n1\n";
    const std::string unnamed = zoom_session(standard, "lg", "");
    EXPECT_TRUE(contains(unnamed, "No name was given: the new graph stays in last.deep and last.grf.")) << unnamed;
    const std::string first_zoom = read_whole_file("last.deep");
    ASSERT_FALSE(first_zoom.empty());
    const std::string again = zoom_session("top\n", "l6g", "kept");
    EXPECT_TRUE(contains(again, "The graph that was in last.deep and last.grf is kept as last-1.")) << again;
    EXPECT_EQ(read_whole_file("last-1.deep"), first_zoom);
    EXPECT_EQ(deep_record_of("kept").rows_done, rows_done_complete);

    const std::string fine = "fine\n" + deep_re + "\n" + deep_im + "\n4e-300\n100\n";
    const std::string refused = zoom_session(fine, "lg", "", 1);
    EXPECT_TRUE(contains(refused, "The zoomed view cannot be rendered: the size must be at least 1e-300, the finest "
                                  "view rendered. The zoomed view is not stored."))
        << refused;
    EXPECT_FALSE(fs::exists("last.prm") || fs::exists("last.deep") || fs::exists("last.grf"));
}

// A deep record that is damaged, or beside a standard record, is refused
// with the reason when its name is typed; every file stays as it was.
TEST_F(DeepGraphProcessTest, DeepRecordsThatCannotBeUsedAreRefusedAndKept) {
    (void)session("good\n" + deep_answers);
    std::string damaged = read_whole_file("good.deep");
    damaged.replace(damaged.find("limit = 3000"), 12, "limit = 0");
    struct Case {
        const char* name;
        std::string deep;
        bool standard_beside;
        const char* reason;
    };
    const Case cases[] = {
        {"bad", damaged, false,
         "The record of graph bad, bad.deep, cannot be used: line 6: the limit must be a whole number from 1 to "
         "2000000000; it is left as it is."},
        {"two", read_whole_file("good.deep"), true,
         "Graph two has two records, two.prm and two.deep, so which one its rows belong to is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        fs::copy_file("good.grf", name + ".grf");
        {
            std::ofstream(name + ".deep", std::ios::binary) << c.deep;
            if (c.standard_beside) std::ofstream(name + ".prm", std::ios::binary) << read_whole_file("good.deep");
        }
        const std::string before = read_whole_file(name + ".deep") + read_whole_file(name + ".prm");
        const std::string output = session(name + "\n", 1);
        EXPECT_TRUE(contains(output, c.reason)) << output;
        EXPECT_TRUE(contains(output, "The input ended before the graph could start.")) << output;
        EXPECT_EQ(read_whole_file(name + ".deep") + read_whole_file(name + ".prm"), before);
        EXPECT_TRUE(read_whole_file(name + ".grf") == read_whole_file("good.grf"));
    }
}

}  // namespace
}  // namespace orv::test
