// Whole sessions piped into the built program, as scripts run it: the
// bytes typed (in stages where a person would wait for the picture), the
// arguments and the board, against the files a reference render writes
// for the view the session asks for, or none. Answers end at a blank or a
// control code and what ends them stays a key; any size is taken; last is
// a name like any other; and a zoomed graph named through the pipe keeps
// its name in a window too, where no key is held back for the picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "palette/palette.h"
#include "support/child_process.h"
#include "render/count_colour.h"
#include "render/escape.h"
#include "render/kernels.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"
#include "zoom/zoom.h"
#include "support/answers.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// The record and the rows a session must leave for a view: the first
// rows_counted(rows_done) rows of the picture, bottom row first, each
// pixel its count by the straightforward kernel divided by the multiplier.
struct ReferenceGraph {
    std::string record, raster;
};
ReferenceGraph reference_graph(const GraphParams& params, EscapeTest test = EscapeTest::sum) {
    ViewGeometry view;
    set_view_geometry(view, params);
    const int16_t scaling = multiplier_for_limit(params.max_iter);
    const std::vector<double> c_re = column_real_parts(view.x_origin, view.step);
    std::vector<int16_t> counts(c_re.size());
    ReferenceGraph graph;
    const RecordBytes record = encode_record(params);
    graph.record.assign(record.begin(), record.end());
    double c_im = view.c_im;
    for (int row = 0; row < rows_counted(params.rows_done); ++row) {
        reference_kernel().counts(c_re.data(), static_cast<int>(c_re.size()), c_im, params.max_iter, test,
                                  counts.data());
        for (int16_t count : counts) graph.raster.push_back(static_cast<char>(colour_of_count(count, scaling).stored));
        c_im = extended_add(c_im, view.step);
    }
    return graph;
}

// An X display of its own for the window board, ended by its process ID
// when the test is done. Xvfb chooses a free display number (-displayfd).
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            const int null_device = ::open("/dev/null", O_WRONLY);
            ::dup2(null_device, 1);
            ::dup2(null_device, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty() && accepts_clients(number)) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    // ":N", or empty when no display could be started.
    const std::string& name() const { return name_; }

private:
    // Whether the server takes a connection on its socket within ten seconds.
    static bool accepts_clients(const std::string& number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + number;
        if (path.size() >= sizeof address.sun_path) return false;
        std::copy(path.begin(), path.end(), address.sun_path);
        return wait_until(
            [&] {
                const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (socket < 0) return false;
                const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(socket);
                return connected;
            },
            10s);
    }

    pid_t pid_ = -1;
    std::string name_;
};

bool xvfb_installed() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

enum class BoardKind { headless, window };

// Bytes to type, then (when named) a graph to wait for until it is stored
// whole and the program has gone on, as a person waits for the picture.
struct Stage {
    std::string bytes;
    std::string wait_for_graph;
};

struct Session {
    const char* name;
    std::string setup;  // a headless session of its own first (a graph to work on)
    std::vector<Stage> stages;
    BoardKind board;
    // Each graph the session leaves, with its record; no other file may be
    // there but the graphs' notes.
    std::map<std::string, GraphParams> graphs;
    // The graph each zoomed one was zoomed from, by the default box.
    std::map<std::string, std::string> parents = {};
};

// The notes a session leaves beside a graph: the sum test its rows were
// made with and, for a zoom, where it came from.
std::string expected_notes(const Session& session, const std::string& name) {
    std::string notes = "escape_test = sum\n";
    if (const auto parent = session.parents.find(name); parent != session.parents.end())
        notes += "parent = " + parent->second + "\nparent_box = 256 192 128 96\n";
    return notes;
}

const GraphParams quick{250, rows_done_complete, 1.0, 10.0, 10.0};
const GraphParams standard{250, rows_done_complete, 3.0, -0.5, 0.0};
// Stopped after its first row by an Esc.
GraphParams first_row_of(GraphParams params) {
    params.rows_done = 2;
    return params;
}
GraphParams with_size(GraphParams params, double size) {
    params.size = size;
    return params;
}
// The zoom of the quick view by the default box, at multiplier 1.
GraphParams zoom_of_quick() {
    const ZoomedView zoomed = zoomed_view(quick.re_center, quick.im_center, quick.size, BoxState{256, 192, 128, 96});
    return GraphParams{250, rows_done_complete, zoomed.size, zoomed.re_center, zoomed.im_center};
}

bool graph_complete(const std::string& name) {
    return file_size(name + ".grf") == 480L * 640 && record_on_disk(name + ".prm").params.rows_done == 481;
}

class PipedSessionTest : public TemporaryDirectoryTest {
protected:
    // A program that ends before it has read everything must not end the test.
    PipedSessionTest() : previous_sigpipe_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipedSessionTest() override {
        std::signal(SIGPIPE, previous_sigpipe_);
        std::filesystem::remove(output_);
    }

    // Runs one session to its end; returns its exit status.
    int run(const std::vector<Stage>& stages, const std::vector<std::string>& environment) {
        ChildOptions options = child_in(directory_.path(), output_);
        options.environment = environment;
        ChildProgram child(options);
        for (const Stage& stage : stages) {
            EXPECT_TRUE(child.type(stage.bytes)) << "the program ended early:\n" << child.output();
            if (stage.wait_for_graph.empty()) continue;
            EXPECT_TRUE(wait_until([&] { return graph_complete(stage.wait_for_graph); }, 30s)) << child.output();
            std::this_thread::sleep_for(200ms);  // the files are closed and the program goes on
        }
        child.close_input();
        const int status = child.wait_exit(60s);
        EXPECT_EQ(status, 0) << child.output();
        return status;
    }

    void (*previous_sigpipe_)(int);
    std::string output_ = directory_.path() + ".out";
};

TEST_F(PipedSessionTest, SessionsLeaveTheFilesOfTheirViews) {
    const Session sessions[] = {
        // A key typed straight after an answer is a key: the Esc stops the
        // render after its first row, whatever ends the answers before it.
        {"esc_straight_after_the_multiplier",
         "",
         {{"spiral\n-0.5\n0\n3\n1\x1b", ""}},
         BoardKind::headless,
         {{"spiral", first_row_of(standard)}}},
        {"answers_on_one_line",
         "",
         {{"spiral -0.5 0 3 1\x1b", ""}},
         BoardKind::headless,
         {{"spiral", first_row_of(standard)}}},
        {"hexadecimal_multiplier",
         "",
         {{"spiral\n-0.5\n0\n3\n0x3\x1b", ""}},
         BoardKind::headless,
         {{"spiral", GraphParams{750, 2, 3.0, -0.5, 0.0}}}},
        // Any size is taken: 0 is one point, below 0 the view turned round.
        {"size_zero", "", {{"dot\n-0.5\n0\n0\n1\n", ""}}, BoardKind::headless, {{"dot", with_size(standard, 0.0)}}},
        {"negative_size",
         "",
         {{"turned\n-0.5\n0\n-3\n1\n", ""}},
         BoardKind::headless,
         {{"turned", with_size(standard, -3.0)}}},
        // last is a name like any other.
        {"last_as_a_new_graph", "", {{"last\n-0.5\n0\n3\n1\n", ""}}, BoardKind::headless, {{"last", standard}}},
        // A zoom named through the pipe once its picture is there (the 1
        // after the g is its multiplier).
        {"zoom_named_headless",
         "g\n" + quick_answers,
         {{"g\nlg1", "last"}, {"zoomed\n", ""}},
         BoardKind::headless,
         {{"g", quick}, {"zoomed", zoom_of_quick()}},
         {{"zoomed", "g"}}},
        {"zoom_named_in_a_window",
         "g\n" + quick_answers,
         {{"g\nlg1", "last"}, {"zoomed\n", ""}},
         BoardKind::window,
         {{"g", quick}, {"zoomed", zoom_of_quick()}},
         {{"zoomed", "g"}}},
    };
    const bool windows = ORVANTIS_HAVE_WINDOW && xvfb_installed();
    if (!windows) std::printf("no window board or no Xvfb here: the sessions in a window are skipped\n");
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.name);
        if (session.board == BoardKind::window && !windows) continue;
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
        if (!session.setup.empty()) run({{session.setup, ""}}, {});
        std::optional<PrivateDisplay> display;
        std::vector<std::string> environment;
        if (session.board == BoardKind::window) {
            display.emplace();
            ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
            // The X client libraries keep a few blocks to the end in a sanitizer build.
            const char* given = std::getenv("ASAN_OPTIONS");
            environment = {"ORVANTIS_BOARD=window", "DISPLAY=" + display->name(), "SDL_RENDER_DRIVER=software",
                           std::string("ASAN_OPTIONS=") +
                               (given != nullptr && *given != '\0' ? given + std::string(":") : "") + "detect_leaks=0"};
        }
        run(session.stages, environment);

        std::vector<std::string> expected, present;
        for (const auto& [name, params] : session.graphs) {
            const ReferenceGraph reference = reference_graph(params);
            EXPECT_EQ(read_whole_file(name + ".prm"), reference.record) << name;
            EXPECT_TRUE(read_whole_file(name + ".grf") == reference.raster) << name << ": not the reference rows";
            EXPECT_EQ(read_whole_file(name + ".notes"), expected_notes(session, name)) << name;
            expected.push_back(name + ".grf");
            expected.push_back(name + ".notes");
            expected.push_back(name + ".prm");
        }
        for (const auto& entry : std::filesystem::directory_iterator(".")) present.push_back(entry.path().filename());
        std::sort(expected.begin(), expected.end());
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, expected);
    }
}

// Colour cycling through a pipe goes by the clock alone: C, a pause, Enter
// keeps the colours, and Y saves them. The file holds the default colours
// rotated forward by the ticks of the pause at 20 a second (the pause as
// the program saw it lies between the one the test made, less the command
// loop's idle wait, and the whole time the program ran after the C).
TEST_F(PipedSessionTest, ColoursCycledThroughAPipeAreSavedRotatedByTheTicks) {
    run({{"g\n" + quick_answers, ""}}, {});
    ChildProgram child(child_in(directory_.path(), output_));
    child.type("g\n");
    std::this_thread::sleep_for(1s);  // the stored graph is shown and the command loop waits
    const auto typed = std::chrono::steady_clock::now();
    child.type("C");
    std::this_thread::sleep_for(600ms);
    child.type("\r\x1by");
    child.close_input();
    ASSERT_EQ(child.wait_exit(30s), 0) << child.output();
    const double longest = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();

    const std::string saved = read_whole_file("g.rgb");
    ASSERT_EQ(saved.size(), 768u) << child.output();
    const PaletteBytes start = palette_to_bytes(default_palette());
    std::optional<int> offset;
    for (int ticks = 1; ticks < 249 && !offset; ++ticks) {
        std::string rotated(start.begin(), start.end());
        for (int entry = 1; entry <= 249; ++entry) {
            const long from = 1 + ((entry - 1 - ticks) % 249 + 249) % 249;
            rotated.replace(3 * static_cast<size_t>(entry), 3,
                            std::string(start.begin() + 3 * from, start.begin() + 3 * from + 3));
        }
        if (rotated == saved) offset = ticks;
    }
    ASSERT_TRUE(offset.has_value()) << "the saved colours are no rotation of the default colours";
    EXPECT_GE(*offset, static_cast<int>(20 * (0.6 - 0.1)));
    EXPECT_LE(*offset, static_cast<int>(20 * longest) + 1);
}

}  // namespace
}  // namespace orv::test
