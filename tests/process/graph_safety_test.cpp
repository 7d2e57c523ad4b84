// Graph safety, tried on the built program: symbolic links and FIFOs in
// place of every file it opens, two programs on one graph and on one
// directory's zooms, a lock holder killed, zooms that meet an earlier graph
// in the work files, a first record cut short by a file size limit, the
// directory removed during a render, memory running out, a line of 50 MB
// and a read-only graph opened by an unprivileged user; hard links under
// every name the program writes, another user's graph in a directory anyone
// may write and its owner resuming it while another user looks, colours
// without their graph where a zoom is named, colours that could not be
// read, and a directory that cannot be listed. Each runs the program
// headless in a fresh directory through a pipe; nothing may block, be
// written outside the directory or through a link, or be lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process/program_session.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANTIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTIS_ADDRESS_SANITIZER 1
#endif
#endif

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GraphSafetyTest : public ProgramSessionTest {};

// Symbolic links, pointing out of the directory or nowhere, in place of a
// raster, a record, the palette's temporary file and a work file: each is
// refused in words, and nothing outside the directory is written, cut or
// created.
TEST_F(GraphSafetyTest, SymbolicLinksAreRefusedAndNothingOutsideChanges) {
    fs::create_directory("graphs");
    fs::create_directory("outside");
    write_bytes("outside/target", {'k', 'e', 'e', 'p'});
    RecordBytes record = encode_record(GraphParams{250, 481, 1.0, 10.0, 10.0});
    write_bytes("outside/record", std::vector<uint8_t>(record.begin(), record.end()));
    fs::create_symlink("../outside/target", "graphs/out.grf");
    fs::create_symlink("../outside/none.prm", "graphs/gone.prm");
    fs::create_symlink("../outside/record", "graphs/rec.prm");
    fs::create_symlink("../outside/none.grf", "graphs/dangling.grf");
    const auto outside = contents("outside");

    std::string output = session("out\ngone\nrec\ndangling\nok\n" + quick_answers, 0, in("graphs"));
    for (const char* refusal : {"out.grf: it is a symbolic link", "gone.prm: it is a symbolic link",
                                "rec.prm: it is a symbolic link", "dangling.grf: it is a symbolic link"})
        EXPECT_TRUE(contains(output, refusal)) << refusal << "\n" << output;
    EXPECT_TRUE(contains(output, "Graph: ok")) << output;
    EXPECT_TRUE(complete("graphs/ok"));

    // The palette file and the zoom's raster as links: the zoom is refused,
    // and so the colours are offered, and not saved in place of the link.
    fs::create_symlink("../outside/palette", "graphs/ok.rgb");
    fs::create_symlink("../outside/target", "graphs/last.grf");
    output = session_answering("ok\npr\x1blg", "Do you wish to save", "y", 1, in("graphs"));
    EXPECT_TRUE(contains(output, "last.grf: it is a symbolic link")) << output;
    EXPECT_TRUE(contains(output, "The zoomed view is not stored.")) << output;
    EXPECT_TRUE(contains(output, "The colors were not saved: ok.rgb: it is a symbolic link")) << output;
    EXPECT_FALSE(fs::exists("graphs/last.prm")) << "the refused zoom left a work file behind";
    EXPECT_TRUE(fs::is_symlink("graphs/ok.rgb"));

    EXPECT_TRUE(contents("outside") == outside) << "something outside the directory changed";
    EXPECT_TRUE(complete("graphs/ok"));
}

// A FIFO as any file the program opens: refused at once with the reason,
// never opened so that the program waits for a writer or a reader.
TEST_F(GraphSafetyTest, FifosAreRefusedWithoutBlocking) {
    for (const char* name : {"f.prm", "g.grf", "h.rgb", ".h.rgb.new", "last.grf"})
        ASSERT_EQ(::mkfifo(name, 0600), 0) << name << ": " << std::strerror(errno);

    std::string output = session("f\ng\nh\n" + quick_answers, 0);
    EXPECT_TRUE(contains(output, "f.prm: it is a FIFO")) << output;
    EXPECT_TRUE(contains(output, "g.grf: it is a FIFO")) << output;
    EXPECT_TRUE(contains(output, "h.rgb cannot be read (it is a FIFO")) << output;
    EXPECT_TRUE(complete("h"));

    output = session_answering("h\npr\x1blg", "Do you wish to save", "y", 1, in());
    EXPECT_TRUE(contains(output, "last.grf: it is a FIFO")) << output;
    EXPECT_TRUE(contains(output, "The colors were not saved: h.rgb: it is a FIFO")) << output;

    fs::remove("last.grf");
    ASSERT_EQ(::mkfifo("last.prm", 0600), 0);
    output = session("h\nlg", 1);
    EXPECT_TRUE(contains(output, "last.prm: it is a FIFO")) << output;
    for (const char* name : {"f.prm", "g.grf", "h.rgb", ".h.rgb.new", "last.prm"})
        EXPECT_TRUE(fs::is_fifo(name)) << name << " was replaced";
}

// Two programs on one graph: the second is told it is in use, asked for
// another name, and writes nothing of it; the same for a new graph whose
// first program still waits at its parameter prompts.
TEST_F(GraphSafetyTest, SecondProgramOnAGraphIsToldItIsInUse) {
    ChildProgram first(in());
    start_and_wait(first, "spiral", standard_answers);
    const auto files = contents(".");

    std::string output = session("spiral\nother\n" + quick_answers, 0);
    EXPECT_TRUE(contains(output, "spiral is open in another Orvantis; choose another name.")) << output;
    EXPECT_TRUE(contains(output, "Graph: other")) << output;
    auto after = contents(".");
    for (const char* name : {"spiral.prm", "spiral.grf"}) EXPECT_EQ(after[name], files.at(name)) << name;

    ChildProgram fresh(in());
    fresh.type("fresh\n");
    ASSERT_TRUE(wait_until([&] { return contains(fresh.output(), "Enter the Real Center"); }, 10s));
    output = session("fresh\nfresh2\n" + other_answers, 0);
    EXPECT_TRUE(contains(output, "fresh is open in another Orvantis")) << output;
    fresh.type(quick_answers);
    fresh.close_input();
    EXPECT_EQ(fresh.wait_exit(30s), 0) << fresh.output();
    EXPECT_TRUE(complete("fresh"));
    EXPECT_TRUE(complete("fresh2"));

    first.type("\x1b");
    EXPECT_EQ(first.wait_exit(10s), 0) << first.output();
}

// A lock goes with its holder: a program killed with SIGKILL leaves the
// graph free for the next one.
TEST_F(GraphSafetyTest, KilledLockHolderLeavesTheGraphFree) {
    ChildProgram holder(in());
    start_and_wait(holder, "spiral", quick_answers);
    holder.send(SIGKILL);
    EXPECT_EQ(holder.wait_exit(5s), -1);
    std::string output = session("spiral\n", 0);
    EXPECT_FALSE(contains(output, "open in another Orvantis")) << output;
    EXPECT_TRUE(contains(output, "Graph: spiral")) << output;
}

// Two zooms in one directory: while the first is rendered and named, the
// work files are its own; the second zoom is refused with the reason and its
// program shows its own graph as stored.
TEST_F(GraphSafetyTest, SecondZoomInTheDirectoryIsRefusedWhileTheFirstIsNamed) {
    ChildProgram first(in());
    start_and_wait(first, "a", quick_answers);
    first.type("lg");
    ASSERT_TRUE(wait_until([&] { return contains(first.output(), "Enter a name for the new graph"); }, 30s));
    const std::string zoomed = read_whole_file("last.grf");

    ChildProgram second(in());
    start_and_wait(second, "b", other_answers);
    second.type("lg");
    second.close_input();
    EXPECT_EQ(second.wait_exit(30s), 1);
    std::string output = second.output();
    EXPECT_TRUE(contains(output, "The work files last.prm and last.grf are in use by another Orvantis.")) << output;
    EXPECT_TRUE(contains(output, "Graph: b")) << output;
    EXPECT_TRUE(contains(output, "Size: 2.0000000000")) << output;
    EXPECT_TRUE(read_whole_file("last.grf") == zoomed) << "the second zoom wrote into the first one's files";

    first.type("azoom\n");
    first.close_input();
    EXPECT_EQ(first.wait_exit(10s), 0) << first.output();
    EXPECT_TRUE(complete("azoom"));
    EXPECT_TRUE(read_whole_file("azoom.grf") == zoomed);
    EXPECT_FALSE(fs::exists("last.prm"));
    EXPECT_TRUE(complete("b"));
}

// A zoom from the graph named last keeps that graph as last-1 before it
// renders into the work files, and says so.
TEST_F(GraphSafetyTest, ZoomOfTheGraphNamedLastKeepsIt) {
    make_unnamed_zoom("g", quick_answers);
    const std::string record = read_whole_file("last.prm"), raster = read_whole_file("last.grf");

    ChildProgram child(in());
    child.type("last\nlg");  // a complete graph: the keys wait for the command loop
    ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s));
    child.type("deeper\n");
    child.close_input();
    EXPECT_EQ(child.wait_exit(10s), 0) << child.output();
    std::string output = child.output();
    EXPECT_TRUE(contains(output, "The graph that was in last.prm and last.grf is kept as last-1.")) << output;
    EXPECT_TRUE(contains(output, "Graph: deeper")) << output;
    EXPECT_TRUE(read_whole_file("last-1.prm") == record);
    EXPECT_TRUE(read_whole_file("last-1.grf") == raster);
    EXPECT_TRUE(complete("deeper"));
    EXPECT_FALSE(fs::exists("last.prm"));
}

// A zoom left without a name is still there after the next zoom, under the
// name the console gave; a signal during the next zoom's pause touches no file.
TEST_F(GraphSafetyTest, UnnamedZoomSurvivesTheNextZoomAndASignalInThePause) {
    make_unnamed_zoom("g", quick_answers);
    const std::string first_zoom = read_whole_file("last.grf");

    std::string output;
    {
        ChildProgram child(in());
        start_and_wait(child, "h", standard_answers);
        child.type("lg");
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), 0) << child.output();
        output = child.output();
    }
    EXPECT_TRUE(contains(output, "is kept as last-1.")) << output;
    EXPECT_TRUE(read_whole_file("last-1.grf") == first_zoom);
    ASSERT_TRUE(complete("last"));
    EXPECT_TRUE(read_whole_file("last.grf") != first_zoom);

    const auto before = contents(".");
    ChildProgram child(in());
    child.type("g\nlg");
    std::this_thread::sleep_for(300ms);  // inside the zoom's pause of a second
    child.send(SIGTERM);
    EXPECT_EQ(child.wait_exit(5s), 128 + SIGTERM) << child.output();
    EXPECT_TRUE(contents(".") == before) << "a work file was touched after the signal";
}

// A file size limit of 27 bytes cuts the first record short: the render does
// not start, the files go, the name stays free. A record shorter than 28
// bytes beside no rows is no graph either.
TEST_F(GraphSafetyTest, FirstRecordCutShortLeavesTheNameFree) {
    ChildOptions limited = in();
    limited.file_size_limit = 27;
    std::string output = session("cut\n" + quick_answers, 1, limited);
    EXPECT_TRUE(contains(output, "Could not write cut.prm: File too large.")) << output;
    EXPECT_FALSE(contains(output, "Graph: cut")) << output;
    EXPECT_FALSE(fs::exists("cut.prm"));
    EXPECT_FALSE(fs::exists("cut.grf"));

    output = session("cut\n" + quick_answers, 0);
    EXPECT_TRUE(contains(output, "Enter the Real Center")) << output;
    EXPECT_TRUE(complete("cut"));

    write_bytes("torn.prm", std::vector<uint8_t>(27, 1));
    write_bytes("torn.grf", {});
    output = session("torn\n" + quick_answers, 0);
    EXPECT_TRUE(contains(output, "Enter the Real Center")) << output;
    EXPECT_TRUE(complete("torn"));
}

// The graph's directory removed during the render: the render stops after
// the row with a message, and the run ends with status 1.
TEST_F(GraphSafetyTest, DirectoryRemovedDuringTheRenderStopsIt) {
    fs::create_directory("work");
    ChildProgram child(in("work"));
    child.type("deep\n" + slow_answers);
    ASSERT_TRUE(wait_until([] { return size_of("work/deep.grf") > 0; }, 60s)) << child.output();
    fs::remove_all("work");
    child.close_input();  // the command loop then ends at once
    EXPECT_EQ(child.wait_exit(10s), 1) << child.output();
    std::string output = child.output();
    EXPECT_TRUE(contains(output, "The render stopped: deep.")) << output;
    EXPECT_TRUE(contains(output, "was removed while it was written.")) << output;
}

// A line of 50 MB at the name prompt is refused as too long and costs no
// more memory than a line the program keeps; the next name is taken.
TEST_F(GraphSafetyTest, LineOfFiftyMegabytesIsRefused) {
    ChildOptions options = in();
#if !defined(ORVANTIS_ADDRESS_SANITIZER)
    options.address_space_limit = 48L << 20;  // less than the line: it is never held whole
#endif
    ChildProgram child(options);
    ASSERT_TRUE(child.type(std::string(50L << 20, 'n') + "\ngood\n" + quick_answers));
    child.close_input();
    EXPECT_EQ(child.wait_exit(60s), 0) << child.output().substr(0, 2000);
    EXPECT_TRUE(contains(child.output(), "The name is too long")) << child.output().substr(0, 2000);
    EXPECT_TRUE(complete("good"));
}

// Memory running out anywhere in a run, for every address space limit from
// the smallest the program starts with to the first with which it finishes:
// "memory ran out", status 255 and no empty file of the run left; never an
// abort.
TEST_F(GraphSafetyTest, MemoryRunningOutEndsCleanly) {
#if defined(ORVANTIS_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address space limits mean nothing under AddressSanitizer";
#else
    auto run_with = [&](long kilobytes, std::string& output, std::vector<std::string> environment = {}) {
        fs::remove("g.prm");
        fs::remove("g.grf");
        ChildOptions options = in();
        options.address_space_limit = kilobytes << 10;
        options.environment = std::move(environment);
        ChildProgram child(options);
        child.type("g\n" + quick_answers);
        child.close_input();
        int status = child.wait_exit(60s);
        output = child.output();
        return status;
    };
    // The smallest limit with which a whole run succeeds.
    std::string output;
    long low = 1024, high = 1L << 20;
    ASSERT_EQ(run_with(high, output), 0) << output;
    while (high - low > 32) {
        long middle = (low + high) / 2;
        (run_with(middle, output) == 0 ? high : low) = middle;
    }
    // Below it, down to where the program cannot even be loaded.
    int memory_ran_out = 0;
    for (long kilobytes = high - 32; kilobytes > high - 8192; kilobytes -= 64) {
        SCOPED_TRACE(testing::Message() << "address space " << kilobytes << " KiB");
        int status = run_with(kilobytes, output);
        if (status == 127) break;  // the dynamic loader gave up: none of ours ran
        // Just above that, the loader itself can fall over while mapping the
        // libraries; it says it finished (statistics) only if it did.
        if (status != 255) {
            std::string loader_output;
            run_with(kilobytes, loader_output, {"LD_DEBUG=statistics"});
            if (!contains(loader_output, "startup time in dynamic loader")) break;
        }
        ASSERT_EQ(status, 255) << output;
        EXPECT_TRUE(contains(output, "memory ran out")) << output;
        ++memory_ran_out;
        // What is left holds a record: the graph can be resumed.
        if (fs::exists("g.prm") || fs::exists("g.grf")) {
            EXPECT_EQ(size_of("g.prm"), static_cast<long>(record_size));
        }
    }
    EXPECT_GT(memory_ran_out, 0) << "no limit made memory run out inside the program";
#endif
}

// A complete graph that its user cannot write (another user's, in a
// directory not writable for them): it opens and is shown; saving its
// colours says why it cannot, a zoom is refused with the reason, a new graph
// cannot be made there; nothing changes.
TEST_F(GraphSafetyTest, ReadOnlyGraphOpensForAnUnprivilegedUser) {
    const char* const setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run the program as nobody";
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the test needs to run the program as another user";
    fs::create_directory("graphs");
    {
        ChildProgram child(in("graphs"));
        child.type("ro\n" + quick_answers);
        child.close_input();
        ASSERT_EQ(child.wait_exit(30s), 0);
    }
    fs::permissions(directory_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("graphs", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const auto files = contents("graphs");
    ChildOptions as_nobody = in("graphs");
    as_nobody.run_through = {setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    const std::string probe = std::string(setpriv) + " --reuid=nobody --regid=nogroup --clear-groups test -r '" +
                              directory_.path() + "/graphs' -a -x '" + directory_.path() + "/graphs'";
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "nobody cannot read the test's directory";

    std::string output = session_answering("new\nro\npr\x1b\x1b", "Do you wish to save", "y", 1, as_nobody);
    EXPECT_TRUE(contains(output, "Cannot create new.prm: Permission denied.")) << output;
    EXPECT_TRUE(contains(output, "The colors were not saved: graph ro cannot be written (ro.prm: Permission denied)."))
        << output;
    EXPECT_TRUE(contains(output, "Graph: ro")) << output;

    output = session("ro\nlg", 1, as_nobody);
    EXPECT_TRUE(contains(output, "Cannot create last.prm: Permission denied. The zoomed view is not stored."))
        << output;
    EXPECT_TRUE(contains(output, "Graph: ro")) << output;
    EXPECT_TRUE(contains(output, "Size: 1.0000000000")) << output;
    EXPECT_TRUE(contents("graphs") == files);
}

// Files with other names (hard links) under every name the program writes:
// none is written through. The file's other name, outside the directory,
// keeps its bytes, and the console says why the name cannot be used.
TEST_F(GraphSafetyTest, HardLinksAreNeverWrittenThrough) {
    const RecordBytes stored = encode_record(GraphParams{250, 11, 1.0, 10.0, 10.0});
    const std::vector<uint8_t> record(stored.begin(), stored.end()), rows(10 * row_bytes, 7), colours(768, 9);
    make_graph("h", quick_answers);
    const struct {
        const char* what;
        const char* linked;  // the name that is a hard link of outside/victim
        std::vector<uint8_t> victim;
        const char* before;  // a file written under the other name of the graph first, or none
        std::string input;
        const char* answer;  // typed at the colour question, or none
        int status;
        const char* said;
    } cases[] = {
        {"a new graph's record",
         "g.prm",
         {},
         nullptr,
         "g\n" + quick_answers,
         nullptr,
         1,
         "Cannot use g.prm: it has other names (hard links); a file with other names is never written."},
        {"a new graph's raster",
         "g.grf",
         {},
         nullptr,
         "g\n" + quick_answers,
         nullptr,
         1,
         "Cannot use g.grf: it has other names (hard links)"},
        {"a resumed graph's rows", "g.grf", rows, "g.prm", "g\n", nullptr, 1,
         "Graph g cannot be written (g.grf: it has other names (hard links)"},
        {"a resumed graph's record", "g.prm", record, "g.grf", "g\n", nullptr, 1,
         "Graph g cannot be written (g.prm: it has other names (hard links)"},
        {"the zoom's record",
         "last.prm",
         {},
         nullptr,
         "h\nlg",
         nullptr,
         1,
         "Cannot use last.prm: it has other names (hard links)"},
        {"the zoom's rows",
         "last.grf",
         {},
         nullptr,
         "h\nlg",
         nullptr,
         1,
         "Cannot use last.grf: it has other names (hard links)"},
        {"a name the work files' graph would be kept under", "last-1.prm", record, nullptr, "last\nlg", nullptr, 0,
         "The graph that was in last.prm and last.grf is kept as last-2."},
        {"the colours", "h.rgb", colours, nullptr, "h\npr\x1b\x1b", "y", 1,
         "The colors were not saved: h.rgb: it has other names (hard links)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("outside");
        fs::create_directory("outside");
        write_bytes("outside/victim", c.victim);
        // The work files hold a graph for the case that keeps it aside.
        if (std::string(c.linked) == "last-1.prm") {
            fs::copy_file("h.prm", "last.prm", fs::copy_options::overwrite_existing);
            fs::copy_file("h.grf", "last.grf", fs::copy_options::overwrite_existing);
        }
        if (c.before != nullptr) write_bytes(c.before, std::string(c.before).ends_with(".prm") ? record : rows);
        ASSERT_EQ(::link("outside/victim", c.linked), 0) << std::strerror(errno);
        const std::string output = c.answer != nullptr
                                       ? session_answering(c.input, "Do you wish to save", c.answer, c.status, in())
                                       : session(c.input, c.status);
        EXPECT_TRUE(contains(output, c.said)) << output;
        EXPECT_EQ(read_bytes("outside/victim"), c.victim) << "written through its other name";
        for (const char* name : {c.linked, c.before, "last.prm", "last.grf", "last-2.prm", "last-2.grf", "g.rgb"})
            if (name != nullptr && std::string(name) != "h.rgb") fs::remove(name);
    }
    EXPECT_TRUE(complete("h"));
}

// A user who only looks at another's graph keeps no writer out: while the
// viewer shows it, its owner resumes it and renders the rest.
TEST_F(GraphSafetyTest, AViewerKeepsNoWriterOut) {
    if (const std::string why = cannot_run_as_nobody(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directory("graphs");
    fs::permissions(directory_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const RecordBytes stored = encode_record(GraphParams{250, 11, 1.0, 10.0, 10.0});
    write_bytes("graphs/ro.prm", std::vector<uint8_t>(stored.begin(), stored.end()));
    write_bytes("graphs/ro.grf", std::vector<uint8_t>(10 * row_bytes, 1));
    ChildProgram viewer(as_nobody(in("graphs")));
    viewer.type("ro\n");
    ASSERT_TRUE(wait_until([&] { return contains(viewer.output(), "only its 10 stored rows are shown"); }, 30s))
        << viewer.output();
    const std::string output = session("ro\n", 0, in("graphs"));
    EXPECT_FALSE(contains(output, "open in another Orvantis")) << output;
    EXPECT_TRUE(complete("graphs/ro"));
    viewer.type("\x1b");
    viewer.close_input();
    EXPECT_EQ(viewer.wait_exit(10s), 1) << viewer.output();
}

// Another user's graph in a directory anyone may write: its colours are
// neither replaced nor added to, and the save says why (status 1).
TEST_F(GraphSafetyTest, AnotherUsersGraphKeepsItsColours) {
    if (const std::string why = cannot_run_as_nobody(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directory("graphs");
    session("ro\n" + quick_answers, 0, in("graphs"));
    fs::permissions(directory_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("graphs", fs::perms::all);
    for (bool with_colours : {false, true}) {
        SCOPED_TRACE(with_colours ? "colours saved by the owner" : "no colours saved");
        if (with_colours) write_bytes("graphs/ro.rgb", std::vector<uint8_t>(768, 4));
        const auto files = contents("graphs");
        const std::string output = session_answering("ro\npr\x1b\x1b", "Do you wish to save", "y", 1,
                                                     as_nobody(in("graphs")));
        EXPECT_TRUE(contains(output, "The colors were not saved: graph ro cannot be written (ro.prm: Permission "
                                     "denied)."))
            << output;
        EXPECT_TRUE(contents("graphs") == files);
    }
}

// A colours file that is there but could not be read (no file descriptor
// to be had) is not replaced by the colours shown instead of it.
TEST_F(GraphSafetyTest, ColoursThatCouldNotBeReadAreNotSavedOver) {
    make_graph("h", quick_answers);
    const std::vector<uint8_t> colours(768, 6);
    write_bytes("h.rgb", colours);
    for (const char* error : {"EMFILE", "ENFILE"}) {
        SCOPED_TRACE(error);
        const std::string output =
            session_answering("h\npr\x1b\x1b", "Do you wish to save", "y", 1,
                              with_failing_calls(in(), std::string("open:") + error + ":h.rgb:1"));
        EXPECT_TRUE(contains(output, "The colors were not saved: h.rgb could not be read when the graph was opened"))
            << output;
        EXPECT_TRUE(contains(output, "and saving would replace the colours it holds.")) << output;
        EXPECT_EQ(read_bytes("h.rgb"), colours);
    }
}

// Colours without their graph where a zoom is to be named: the name is
// refused with the reason (the zoomed graph would take on colours it was
// never shown in), and another is asked for.
TEST_F(GraphSafetyTest, NamingAZoomDoesNotAdoptColoursWithoutTheirGraph) {
    make_graph("h", quick_answers);
    const std::vector<uint8_t> colours(768, 5);
    write_bytes("zz.rgb", colours);
    ChildProgram child(in());
    child.type("h\nlg");
    ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s));
    child.type("zz\n");
    ASSERT_TRUE(wait_until([&] { return contains(child.output(), "zz.rgb holds colours without their graph"); }, 10s))
        << child.output();
    child.type("yy\n");
    child.close_input();
    EXPECT_EQ(child.wait_exit(10s), 0) << child.output();
    EXPECT_FALSE(fs::exists("zz.prm"));
    EXPECT_EQ(read_bytes("zz.rgb"), colours);
    EXPECT_TRUE(complete("yy"));
    EXPECT_FALSE(fs::exists("yy.rgb"));
}

// A directory that may be searched but not read: the browser says it cannot
// list the graphs, and a graph still opens by its name.
TEST_F(GraphSafetyTest, AnUnreadableDirectorySaysSoInTheBrowser) {
    if (const std::string why = cannot_run_as_nobody(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directory("graphs");
    session("h\n" + quick_answers, 0, in("graphs"));
    fs::permissions(directory_.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions("graphs", fs::perms::owner_all | fs::perms::others_exec);
    const std::string output = session("h\n", 0, as_nobody(in("graphs")));
    EXPECT_TRUE(contains(output, "The graphs here cannot be listed: Permission denied.")) << output;
    EXPECT_TRUE(contains(output, "A graph can still be opened by its name.")) << output;
    EXPECT_FALSE(contains(output, "No graphs found")) << output;
    EXPECT_TRUE(contains(output, "Graph: h")) << output;
}

}  // namespace
}  // namespace orv::test
