// A sync that fails (the preloaded library makes fdatasync or fsync report
// an I/O error for one file) while a graph is written: the render of a new
// graph, a resumed graph and a zoom, and the record of a zoom's naming. The
// failure is reported with the file and the reason, and the run ends with
// status 1; nothing is claimed stored that may not be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process/program_session.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class FailedSyncTest : public ProgramSessionTest {};

TEST_F(FailedSyncTest, AFailedSyncIsReportedWithStatusOne) {
    make_graph("h", quick_answers);
    const RecordBytes stored = encode_record(GraphParams{250, 11, 1.0, 10.0, 10.0});
    const struct {
        const char* what;
        const char* rule;
        std::string input;
        const char* zoom_name;  // typed once the zoom asks for one, or none
        const char* said;
    } cases[] = {
        {"a new graph's rows", "fdatasync:EIO:g.grf", "g\n" + quick_answers, nullptr,
         "Could not close g.grf: Input/output error."},
        {"a new graph's record", "fdatasync:EIO:g.prm", "g\n" + quick_answers, nullptr,
         "Could not close g.prm: Input/output error."},
        {"a resumed graph's rows", "fdatasync:EIO:r.grf", "r\n", nullptr, "Could not close r.grf: Input/output error."},
        {"a zoom's rows", "fdatasync:EIO:last.grf", "h\nlg", nullptr, "Could not close last.grf: Input/output error."},
        {"a zoom's record", "fdatasync:EIO:last.prm", "h\nlg", nullptr,
         "Could not close last.prm: Input/output error."},
        {"the record of a zoom's naming", "fsync:EIO:.last.moving", "h\nlg", "zz",
         "Could not name the graph zz: the record of the move (.last.moving) cannot be written: Input/output error; "
         "the graph stays in last.*."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"g.prm", "g.grf", "last.prm", "last.grf"}) fs::remove(name);
        write_bytes("r.prm", std::vector<uint8_t>(stored.begin(), stored.end()));
        write_bytes("r.grf", std::vector<uint8_t>(10 * row_bytes, 1));
        const ChildOptions options = with_failing_calls(in(), c.rule);
        const std::string output = c.zoom_name != nullptr
                                       ? session_answering(c.input, "Enter a name for the new graph",
                                                           std::string(c.zoom_name) + "\n", 1, options)
                                       : session(c.input, 1, options);
        EXPECT_TRUE(contains(output, c.said)) << output;
    }
    EXPECT_TRUE(complete("last")) << "the zoom whose naming failed stays in the work files";
    EXPECT_FALSE(fs::exists("zz.prm"));
}

}  // namespace
}  // namespace orv::test
