// Where the file system has no flock (a preloaded flock fails with ENOLCK
// or EOPNOTSUPP, as on NFS mounted without locks): a lock file stands in,
// the console says so, and a second program is kept out of the graph and
// of the zoom's work files as with flock; two programs creating the same
// graph at once never mix their rows; a lock file that a killed program
// left is taken over, one of another host never.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "process/program_session.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class LocklessTest : public ProgramSessionTest {
protected:
    ChildOptions lockless(const std::string& error = "ENOLCK") {
        return with_failing_calls(in(), "flock:" + error + ":.prm");
    }
};

TEST_F(LocklessTest, ALockFileKeepsASecondProgramOut) {
    for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        const std::string name = std::string("g") + error;
        ChildProgram first(lockless(error));
        first.type(name + "\n");
        ASSERT_TRUE(wait_until([&] { return contains(first.output(), "Enter the Real Center"); }, 10s))
            << first.output();
        EXPECT_TRUE(contains(first.output(), "Locks are not supported here (flock: ")) << first.output();
        EXPECT_TRUE(contains(first.output(), "the lock file ." + name + ".prm.lock keeps other programs"))
            << first.output();
        EXPECT_TRUE(fs::exists("." + name + ".prm.lock"));

        const std::string output = session(name + "\nother" + error + "\n" + quick_answers, 0, lockless(error));
        EXPECT_TRUE(contains(output, name + " is open in another Orvantis")) << output;
        first.type(quick_answers);
        first.close_input();
        EXPECT_EQ(first.wait_exit(30s), 0) << first.output();
        EXPECT_TRUE(complete(name));
        EXPECT_FALSE(fs::exists("." + name + ".prm.lock")) << "the lock file goes with its program's end";
    }
}

// Both programs are given the same new name, and once they are at their
// parameter prompts, each its own view at the same moment: the second is
// told the graph is in use, and the rows are all of the one view the
// record names, never some of each.
TEST_F(LocklessTest, TwoProgramsCreatingOneGraphNeverMixTheirRows) {
    const std::string views[] = {standard_answers, "-0.5\n0\n3\n2\n"};
    make_graph("view1", views[0]);
    make_graph("view2", views[1]);
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        fs::remove("g.prm");
        fs::remove("g.grf");
        ChildProgram first(lockless()), second(lockless());
        ChildProgram* children[] = {&first, &second};
        for (ChildProgram* child : children) {
            child->type("g\n");
            ASSERT_TRUE(wait_until(
                [&] {
                    return contains(child->output(), "Enter the Real Center") ||
                           contains(child->output(), "g is open in another Orvantis");
                },
                10s));
        }
        EXPECT_TRUE(contains(second.output(), "g is open in another Orvantis")) << second.output();
        for (int i = 0; i < 2; ++i)
            if (contains(children[i]->output(), "Enter the Real Center")) children[i]->type(views[i]);
        for (ChildProgram* child : children) {
            child->close_input();
            EXPECT_NE(child->wait_exit(60s), -1);
        }
        const std::string made = record_on_disk("g.prm").params.max_iter == 250 ? "view1" : "view2";
        EXPECT_TRUE(read_whole_file("g.prm") == read_whole_file(made + ".prm"));
        EXPECT_TRUE(read_whole_file("g.grf") == read_whole_file(made + ".grf")) << "rows of both views";
    }
}

TEST_F(LocklessTest, ALockFileIsTakenOverOnlyFromAProgramThatIsGone) {
    ChildProgram holder(lockless());
    holder.type("g\n");
    ASSERT_TRUE(wait_until([&] { return contains(holder.output(), "Enter the Real Center"); }, 10s));
    holder.send(SIGKILL);
    EXPECT_EQ(holder.wait_exit(5s), -1);
    ASSERT_TRUE(fs::exists(".g.prm.lock"));
    std::string output = session("g\n" + quick_answers, 0, lockless());
    EXPECT_FALSE(contains(output, "open in another Orvantis")) << output;
    EXPECT_TRUE(complete("g"));

    write_bytes(".g.prm.lock", {'1', ' ', 'e', 'l', 's', 'e', 'w', 'h', 'e', 'r', 'e', '\n'});
    output = session("g\nh\n" + quick_answers, 0, lockless());
    EXPECT_TRUE(contains(output, "g is open in another Orvantis")) << output;
    EXPECT_TRUE(complete("h"));
}

// A deep graph's record takes its own name once its view is known: its lock
// file is had before the record has the name, so a second program is kept
// out of the deep graph too, and the standard record's lock file goes.
TEST_F(LocklessTest, ADeepGraphIsKeptByALockFileOfItsOwn) {
    const std::string deep_answers = "-0.10109636384562206566068446566826789780010460\n"
                                     "0.95628651080914178808575829935301175740729052\n1e-30\n3000\n";
    const ChildOptions every_flock_fails = with_failing_calls(in(), "flock:ENOLCK:/");
    ChildProgram first(every_flock_fails);
    first.type("d\n" + deep_answers);
    ASSERT_TRUE(wait_until([] { return fs::exists("d.deep"); }, 30s)) << first.output();
    EXPECT_TRUE(fs::exists(".d.deep.lock"));
    EXPECT_FALSE(fs::exists(".d.prm.lock"));
    const std::string output = session("d\nother\n" + quick_answers, 0, every_flock_fails);
    EXPECT_TRUE(contains(output, "d is open in another Orvantis")) << output;
    first.type("\x1b");
    first.close_input();
    EXPECT_EQ(first.wait_exit(60s), 0) << first.output();
    EXPECT_FALSE(fs::exists(".d.deep.lock"));
}

// The zoom's work files are kept by a lock file too, for as long as the
// zoom is rendered and named.
TEST_F(LocklessTest, ASecondZoomIsRefusedWhileTheFirstIsNamed) {
    make_graph("a", quick_answers);
    make_graph("b", other_answers);
    ChildProgram first(lockless());
    first.type("a\nlg");
    ASSERT_TRUE(wait_until([&] { return contains(first.output(), "Enter a name for the new graph"); }, 30s));
    EXPECT_TRUE(contains(first.output(), "the lock file .last.prm.lock keeps other programs")) << first.output();
    const std::string zoomed = read_whole_file("last.grf");
    const std::string output = session("b\nlg", 1, lockless());
    EXPECT_TRUE(contains(output, "The work files last.prm and last.grf are in use by another Orvantis.")) << output;
    EXPECT_TRUE(read_whole_file("last.grf") == zoomed);
    first.type("azoom\n");
    first.close_input();
    EXPECT_EQ(first.wait_exit(10s), 0) << first.output();
    EXPECT_TRUE(complete("azoom"));
    EXPECT_FALSE(fs::exists(".last.prm.lock"));
    EXPECT_FALSE(fs::exists(".azoom.prm.lock"));
}

}  // namespace
}  // namespace orv::test
