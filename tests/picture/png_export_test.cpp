// orvantis-png in-process: a stored graph as a PNG, as stored or computed
// on a finer raster. At scale 1 the picture is the stored rows byte for
// byte, the missing ones computed as a resume would; at scale N the
// pixels that fall on the graph's own pixels have the graph's colours; the
// view is in the text chunks; bad input is refused in one line with status
// 2 and touches nothing; a stop leaves no picture behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "picture/png_export.h"
#include "picture/progress_bar.h"
#include "board/memory_board.h"
#include "palette/palette.h"
#include "render/deep_engine.h"
#include "render/deep_rows.h"
#include "storage/graph_params.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A view whose step is a power of two (3.75 / 480 = 2^-7) and whose origins
// are whole multiples of it: every coordinate of the graph and of its finer
// rasters is exact, so the finer raster's pixel (N x, N k) from the bottom
// left lies on the graph's pixel (x, k). Multiplier 2.
constexpr const char* exact_view = "-0.5\n0\n3.75\n2\n";

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// Everything of a graph's files that must not change: bytes and times.
struct FileState {
    Bytes bytes;
    long long modified = -1;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> graph_state(const std::string& name) {
    std::map<std::string, FileState> state;
    for (const char* extension : {".prm", ".deep", ".grf", ".rgb"}) {
        struct stat status {};
        std::string file = name + extension;
        if (stat(file.c_str(), &status) == 0)
            state[file] = {read_bytes(file), status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
    }
    return state;
}

std::vector<std::string> directory_listing() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PngExportTest : public TemporaryDirectoryTest {
protected:
    // A new graph rendered by the program, as a user would make it.
    static void render_graph(const std::string& name, const std::string& answers, const std::string& mode = "f") {
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(name + "\n" + answers);
        ASSERT_EQ(program.start({mode}), 0);
        ASSERT_EQ(file_size(name + ".grf"), 480 * 640);
    }

    // A copy of a graph with only its bottom `rows` rows stored, as a
    // render stopped with Esc leaves it.
    static void keep_rows(const std::string& from, const std::string& to, int rows) {
        Bytes raster = read_bytes(from + ".grf");
        raster.resize(static_cast<size_t>(rows) * 640);
        write_bytes(to + ".grf", raster);
        Bytes record = read_bytes(from + ".prm");
        GraphParams params = decode_record(record.data());
        params.rows_done = static_cast<int16_t>(rows + 1);
        RecordBytes bytes = encode_record(params);
        write_bytes(to + ".prm", Bytes(bytes.begin(), bytes.end()));
    }

    Outcome run(const std::vector<std::string>& args, PngExportEnvironment environment = {}) {
        Outcome outcome;
        PngExportOptions options;
        std::string error;
        if (parse_png_arguments(args, options, error) != PngCommand::export_picture) {
            ADD_FAILURE() << "arguments refused: " << error;
            return outcome;
        }
        environment.out = std::tmpfile();
        environment.err = std::tmpfile();
        environment.threads = 4;
        outcome.status = export_png(options, environment);
        outcome.out = contents(environment.out);
        outcome.err = contents(environment.err);
        return outcome;
    }

    static IndexedPicture picture(const std::string& path) {
        std::optional<IndexedPicture> read = read_indexed_png(path);
        EXPECT_TRUE(read.has_value()) << path;
        return read.value_or(IndexedPicture{});
    }

    // The picture's rows in the order of a raster file: bottom row first.
    static Bytes rows_from_bottom(const IndexedPicture& picture) {
        Bytes rows;
        for (int line = picture.height - 1; line >= 0; --line)
            rows.insert(rows.end(), picture.row(line), picture.row(line) + picture.width);
        return rows;
    }
};

// Scale 1 is the stored graph byte for byte; with rows missing they are
// computed, with the test of --mode, exactly as the full render has them.
// Without a scale they stay black. The graph's files are only read.
TEST_F(PngExportTest, ScaleOneIsTheStoredRowsAndComputesTheMissingOnes) {
    for (const char* mode : {"f", "s"}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const std::string whole_name = std::string("whole-") + mode, part_name = std::string("part-") + mode;
        render_graph(whole_name, "-0.74695\n0.10722\n0.004\n2\n", mode);
        const Bytes whole = read_bytes(whole_name + ".grf");
        keep_rows(whole_name, part_name, 150);
        const auto before = graph_state(part_name);

        Outcome complete = run({"--scale", "1", "--mode", mode, whole_name, "complete.png"});
        ASSERT_EQ(complete.status, 0) << complete.err;
        EXPECT_EQ(rows_from_bottom(picture("complete.png")), whole);

        Outcome part = run({"--scale=1", "--mode=" + std::string(mode), part_name});
        ASSERT_EQ(part.status, 0) << part.err;
        EXPECT_EQ(rows_from_bottom(picture(part_name + ".png")), whole);
        EXPECT_EQ(graph_state(part_name), before);
        EXPECT_EQ(picture(part_name + ".png").texts["Stored rows"], "150 of 480 taken as stored; the rest computed");

        Outcome stored = run({part_name, "stored.png"});
        ASSERT_EQ(stored.status, 0) << stored.err;
        EXPECT_EQ(stored.out, "stored.png: 150 of 480 rows\n");
        Bytes expected(whole.size(), colour_preview);
        std::copy_n(whole.begin(), 150 * 640, expected.begin());
        EXPECT_EQ(rows_from_bottom(picture("stored.png")), expected);
        EXPECT_EQ(graph_state(part_name), before);
        std::filesystem::remove("complete.png");
        std::filesystem::remove("stored.png");
        EXPECT_TRUE(complete.err.empty() && part.err.empty() && stored.err.empty()) << "no terminal, no progress";
    }
}

// The rows computed follow the test the graph's notes name, whatever the
// default; a --mode that contradicts them is refused and writes nothing.
// Without notes --mode decides, as it always did.
TEST_F(PngExportTest, TheNotedTestIsUsedAndAContradictingModeRefused) {
    render_graph("whole", "-0.74695\n0.10722\n0.004\n2\n", "s");
    const Bytes whole = read_bytes("whole.grf");
    keep_rows("whole", "part", 150);
    std::filesystem::copy_file("whole.notes", "part.notes");

    Outcome noted = run({"--scale", "1", "part"});
    ASSERT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(rows_from_bottom(picture("part.png")), whole);
    EXPECT_EQ(picture("part.png").texts["Escape test"], "square (re^2 + im^2 >= 2)");
    std::filesystem::remove("part.png");

    Outcome agreeing = run({"--scale", "1", "--mode", "s", "part"});
    EXPECT_EQ(agreeing.status, 0) << agreeing.err;
    std::filesystem::remove("part.png");

    const auto before = directory_listing();
    Outcome contradicting = run({"--scale", "1", "--mode", "f", "part"});
    EXPECT_EQ(contradicting.status, 2);
    EXPECT_EQ(contradicting.err, "orvantis-png: graph part was made with the square test; --mode f contradicts it\n");
    EXPECT_EQ(directory_listing(), before);

    std::filesystem::remove("part.notes");
    Outcome unnoted = run({"--scale", "1", "--mode", "f", "part"});
    ASSERT_EQ(unnoted.status, 0) << unnoted.err;
    EXPECT_NE(rows_from_bottom(picture("part.png")), whole) << "the sum test was asked for";
}

// On the finer raster the graph's own pixels come back: pixel (N x, N k)
// from the bottom left is the graph's pixel (x, k) (the view's coordinates
// are exact), so rows and columns run the right way, from the top down, and
// counts are divided by the multiplier. The text chunks hold the view
// exactly; the colours are the graph's palette file.
TEST_F(PngExportTest, AFinerRasterMeetsTheGraphOnItsPixelsAndNamesTheView) {
    render_graph("exact", exact_view);
    const Bytes graph = read_bytes("exact.grf");
    Bytes colours(768);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7 + 3);
    write_bytes("exact.rgb", colours);
    const auto before = graph_state("exact");

    for (int scale : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const std::string out = "exact-" + std::to_string(scale) + ".png";
        Outcome outcome = run({"--scale", std::to_string(scale), "exact", out});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(out + ": " + std::to_string(640 * scale) + " x " + std::to_string(480 * scale)),
                  std::string::npos)
            << outcome.out;
        IndexedPicture poster = picture(out);
        ASSERT_EQ(poster.width, 640 * scale);
        ASSERT_EQ(poster.height, 480 * scale);
        if (scale == 2) {
            // Scale 3 has step 3.75 / 1440, which is not exact: only scale 2 meets the graph.
            int differences = 0;
            for (int k = 0; k < 480; ++k)
                for (int x = 0; x < 640; ++x)
                    differences += poster.row(poster.height - 1 - scale * k)[scale * x] != graph[k * 640 + x];
            EXPECT_EQ(differences, 0);
        }
        // Entry 255 is black whatever the file says, as on the board.
        Bytes expected_palette = colours;
        expected_palette.resize(765);
        expected_palette.resize(768, 0);
        EXPECT_EQ(poster.palette, expected_palette);

        EXPECT_EQ(poster.texts["Title"], "exact");
        EXPECT_EQ(poster.texts["Centre"], "-0.5 + 0i");
        EXPECT_EQ(poster.texts["Size"], "3.75");
        EXPECT_EQ(poster.texts["Multiplier"], "2");
        EXPECT_EQ(poster.texts["Iteration limit"], "500");
        EXPECT_EQ(poster.texts["Escape test"], "sum (|re| + |im| >= 2)");
        EXPECT_EQ(poster.texts["Scale"], std::to_string(scale));
        EXPECT_EQ(poster.texts["Software"], std::string("orvantis-png ") + ORVANTIS_VERSION);
        EXPECT_NE(poster.texts["Description"].find("-0.5 + 0i, size 3.75"), std::string::npos);
    }
    EXPECT_EQ(graph_state("exact"), before);
}

// A deep graph's picture: at scale 1 its stored rows, the missing ones
// computed as a resume computes them; a poster is the engine's own rows at
// its scale, with the graph's own escape test; the text chunks name the
// view exactly as the record holds it.
TEST_F(PngExportTest, DeepGraphIsItsRowsAndItsPosterTheEnginesRows) {
    const DeepView view{"-0.10109636384562206566068446566826789780010460",
                        "0.95628651080914178808575829935301175740729052", "1e-30", 1500, EscapeTest::square};
    render_graph("deep", view.re + "\n" + view.im + "\n" + view.size + "\n1500\n", "s");
    const Bytes whole = read_bytes("deep.grf");
    Bytes rows = whole;
    rows.resize(150 * 640);
    write_bytes("part.grf", rows);
    const Bytes record = read_bytes("deep.deep");
    std::string text(record.begin(), record.end());
    text.replace(text.find("rows_done = 481"), 15, "rows_done = 151");
    write_bytes("part.deep", Bytes(text.begin(), text.end()));
    const auto before = graph_state("part");

    Outcome part = run({"--scale", "1", "part"});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(rows_from_bottom(picture("part.png")), whole);
    Outcome stored = run({"part", "stored.png"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    Bytes expected(whole.size(), colour_preview);
    std::copy_n(whole.begin(), 150 * 640, expected.begin());
    EXPECT_EQ(rows_from_bottom(picture("stored.png")), expected);
    EXPECT_EQ(graph_state("part"), before);

    Outcome poster = run({"--scale", "2", "deep", "poster.png"});
    ASSERT_EQ(poster.status, 0) << poster.err;
    const IndexedPicture shown = picture("poster.png");
    ASSERT_EQ(shown.width, 1280);
    ASSERT_EQ(shown.height, 960);
    std::string problem;
    const std::unique_ptr<DeepEngine> engine = DeepEngine::prepare(view, 2, problem, nullptr, 4);
    ASSERT_TRUE(engine) << problem;
    DeepRowSource source(DeepScan{engine.get(), 0, 960, false, 4, nullptr, {}});
    int differences = 0;
    for (int line = 0; line < 960; ++line) {
        const int32_t* counts = source.next();
        for (int x = 0; x < 1280; ++x) differences += shown.row(line)[x] != deep_colour_index(counts[x], 1500);
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(shown.texts.at("Centre"), view.re + " + " + view.im + "i");
    EXPECT_EQ(shown.texts.at("Size"), "1e-30");
    EXPECT_EQ(shown.texts.at("Iteration limit"), "1500");
    EXPECT_EQ(shown.texts.at("Escape test"), "square (re^2 + im^2 >= 2)");
    EXPECT_EQ(shown.texts.at("Kind"), "deep graph (finer than doubles resolve)");
    EXPECT_EQ(shown.texts.at("Scale"), "2");
}

// --palette gives the picture entries 1 to 250 of a built-in palette or a
// palette file, over the graph's own colours (which keep entries 0 and 251
// to 255); the graph's files are only read, and the text chunks name it.
TEST_F(PngExportTest, APaletteForThePictureOnly) {
    render_graph("g", exact_view);
    Bytes own(768);
    for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(i * 5 + 1);
    write_bytes("g.rgb", own);
    write_bytes("two.map", {'2', '5', '5', ' ', '0', ' ', '0', '\n', '0', ' ', '0', ' ', '2', '5', '5', '\n'});
    const auto before = graph_state("g");
    const struct {
        const char* palette;
        Rgb first, last;  // entries 1 and 250
    } cases[] = {
        {"ember", {}, {0, 0, 0}},  // the gradients' entry 250 is black
        {"two.map", {255, 0, 0}, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.palette);
        Outcome outcome = run({"--palette", c.palette, "g.prm", "out.png", "--force"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const IndexedPicture shown = picture("out.png");
        ASSERT_EQ(shown.palette.size(), 768u);
        EXPECT_EQ(rows_from_bottom(shown), read_bytes("g.grf"));
        EXPECT_EQ(shown.texts.at("Palette"), c.palette);
        for (size_t entry : {0, 251, 254})
            EXPECT_TRUE(std::equal(own.begin() + 3 * entry, own.begin() + 3 * entry + 3,
                                   shown.palette.begin() + 3 * entry))
                << entry;
        EXPECT_EQ((Rgb{shown.palette[3 * 250], shown.palette[3 * 250 + 1], shown.palette[3 * 250 + 2]}), c.last);
        if (std::string(c.palette) == "two.map") {
            EXPECT_EQ((Rgb{shown.palette[3], shown.palette[4], shown.palette[5]}), c.first);
        }
    }
    EXPECT_EQ(graph_state("g"), before);
}

// A palette file that cannot be read gives the default colours, with a
// note that says why; the picture is written all the same.
TEST_F(PngExportTest, AnUnreadablePaletteFileGivesTheDefaultColoursWithANote) {
    render_graph("g", exact_view);
    std::filesystem::create_directory("g.rgb");
    Outcome outcome = run({"--scale", "1", "g"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("orvantis-png: note: g.rgb cannot be read (", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    const PaletteBytes defaults = palette_to_bytes(default_palette());
    const Bytes colours = picture("g.png").palette;
    ASSERT_EQ(colours.size(), defaults.size());
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), colours.begin()));
}

// Values that decimal text rounds are written so that they read back as
// the very doubles of the record.
TEST_F(PngExportTest, TheCentreAndSizeReadBackExactly) {
    GraphParams params{2500, 0, 1e-9, -0.743643887037151, -0.131825904205330};
    RecordBytes record = encode_record(params);
    write_bytes("deep.prm", Bytes(record.begin(), record.end()));
    write_bytes("deep.grf", {});
    Outcome outcome = run({"deep", "deep.png"});  // as stored: nothing computed
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    IndexedPicture stored = picture("deep.png");
    std::string centre = stored.texts["Centre"];
    ASSERT_NE(centre.find(" - "), std::string::npos) << centre;
    EXPECT_EQ(std::strtod(centre.c_str(), nullptr), params.re_center) << centre;
    EXPECT_EQ(-std::strtod(centre.c_str() + centre.find(" - ") + 3, nullptr), params.im_center) << centre;
    EXPECT_EQ(std::strtod(stored.texts["Size"].c_str(), nullptr), params.size);
}

// A view that doubles still resolve on the graph's raster may not on a
// finer one: the picture is written all the same, with a note that says so.
TEST_F(PngExportTest, AScaleFinerThanDoublesResolveIsNoted) {
    // Neighbours 21 units of the last place of 1.5 apart, an exact grid, and
    // 10.5 at scale 2, which the additions round to 10 and 11 in turn.
    RecordBytes record = encode_record(GraphParams{250, 0, 480 * 21 * 0x1p-52, 1.5, 0.0});
    write_bytes("fine.prm", Bytes(record.begin(), record.end()));
    write_bytes("fine.grf", {});
    Outcome graph_scale = run({"--scale", "1", "fine", "one.png"});
    ASSERT_EQ(graph_scale.status, 0) << graph_scale.err;
    EXPECT_TRUE(graph_scale.err.empty()) << graph_scale.err;
    Outcome finer = run({"--scale", "2", "fine", "two.png"});
    ASSERT_EQ(finer.status, 0) << finer.err;
    EXPECT_EQ(finer.err, "orvantis-png: note: at scale 2 this view is finer than double precision resolves "
                         "cleanly: the picture is stretched or squeezed against its view by up to 4.8%.\n");
}

TEST(PngArguments, ReadTheOptionsOrSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        PngCommand command;
        int scale;
        EscapeTest test;
        bool replace;
        const char* name;
        const char* target;
        const char* error;  // a part of it
    } cases[] = {
        {{"g"}, PngCommand::export_picture, 0, EscapeTest::sum, false, "g", "", ""},
        {{"g", "o.png"}, PngCommand::export_picture, 0, EscapeTest::sum, false, "g", "o.png", ""},
        {{"--scale", "16", "--mode", "s", "g"}, PngCommand::export_picture, 16, EscapeTest::square, false, "g", "", ""},
        {{"g", "--scale=4", "--force", "o.png"},
         PngCommand::export_picture,
         4,
         EscapeTest::sum,
         true,
         "g",
         "o.png",
         ""},
        {{"--scale", "1", "--mode=f", "--", "-g"}, PngCommand::export_picture, 1, EscapeTest::sum, false, "-g", "", ""},
        {{"--help"}, PngCommand::help, 0, EscapeTest::sum, false, "", "", ""},
        {{"-h", "g"}, PngCommand::help, 0, EscapeTest::sum, false, "", "", ""},
        // A graph's file stands for the graph.
        {{"g.prm"}, PngCommand::export_picture, 0, EscapeTest::sum, false, "g", "", ""},
        {{"g.grf", "o.png"}, PngCommand::export_picture, 0, EscapeTest::sum, false, "g", "o.png", ""},
        {{"g.prm.prm"}, PngCommand::export_picture, 0, EscapeTest::sum, false, "g.prm", "", ""},
        {{"--palette", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "no graph name"},
        {{"--palette=", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "--palette needs"},
        {{"g", "--version"}, PngCommand::version, 0, EscapeTest::sum, false, "", "", ""},
        {{"--scale", "0", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "from 1 to 16, not \"0\""},
        {{"--scale", "17", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "not \"17\""},
        {{"--scale=4x", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "not \"4x\""},
        {{"--scale=", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "not \"\""},
        {{"--scale", "-3", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "not \"-3\""},
        {{"g", "--scale"}, PngCommand::bad_arguments, 0, {}, false, "", "", "--scale needs"},
        {{"--scale", "2", "--mode", "x", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "not \"x\""},
        {{"--mode", "s", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "--mode is for --scale"},
        {{"--force=yes", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "takes no value"},
        {{"-s", "g"}, PngCommand::bad_arguments, 0, {}, false, "", "", "unknown option -s"},
        {{}, PngCommand::bad_arguments, 0, {}, false, "", "", "no graph name"},
        {{"g", "a.png", "b.png"}, PngCommand::bad_arguments, 0, {}, false, "", "", "too many"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += " [" + arg + "]";
        SCOPED_TRACE(joined);
        PngExportOptions options;
        std::string error;
        ASSERT_EQ(parse_png_arguments(c.args, options, error), c.command) << error;
        if (c.command == PngCommand::bad_arguments) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        } else if (c.command == PngCommand::export_picture) {
            EXPECT_EQ(options.scale, c.scale);
            EXPECT_EQ(options.test, c.test);
            EXPECT_EQ(options.replace, c.replace);
            EXPECT_EQ(options.graph_name, c.name);
            EXPECT_EQ(options.target, c.target);
        }
    }
}

// Bad input: one line that says what is wrong, status 2, and not a file
// made, changed or removed.
TEST_F(PngExportTest, BadInputIsRefusedInOneLineAndTouchesNothing) {
    render_graph("g", exact_view);
    write_bytes("short.prm", Bytes(20, 0));
    write_bytes("short.grf", {});
    RecordBytes not_finite = encode_record(GraphParams{250, 0, std::numeric_limits<double>::quiet_NaN(), -0.5, 0.0});
    write_bytes("nan.prm", Bytes(not_finite.begin(), not_finite.end()));
    write_bytes("nan.grf", {});
    write_bytes("taken.png", {1, 2, 3});
    std::filesystem::create_directory("folder.png");
    write_bytes("bad.map", {'3', '0', '0', ' ', '0', ' ', '0', '\n'});
    std::filesystem::create_symlink("taken.png", "link.png");

    const struct {
        std::vector<std::string> args;
        const char* error;  // a part of it
    } cases[] = {
        {{"--scale", "2", "nothing"}, "cannot open nothing.prm"},
        {{"--scale", "2", "a/g"}, "slash"},
        {{"--scale", "2", ".g"}, "cannot begin with a dot"},
        {{"--scale", "2", "short"}, "graph short: its record is too short"},
        {{"--scale", "2", "nan"}, "not a finite number"},
        {{"--scale", "2", "g", "taken.png"}, "taken.png exists (--force replaces it)"},
        {{"g", "taken.png"}, "taken.png exists"},
        {{"--scale", "2", "g", "link.png"}, "link.png exists"},
        {{"--scale", "2", "--force", "g", "folder.png"}, "cannot write folder.png: Is a directory"},
        {{"--scale", "2", "g", "missing/g.png"}, "cannot write missing/g.png: No such file or directory"},
        {{"--scale", "2", "--force", "g", "g.grf"}, "g.grf is a file of graph g"},
        {{"--force", "g", "./g.prm"}, "./g.prm is a file of graph g"},
        {{"--force", "g", "other.rgb"}, "the picture's name must end in .png, and other.rgb does not"},
        {{"g", "picture.jpg"}, "the picture's name must end in .png, and picture.jpg does not"},
        {{"g", "g"}, "the picture's name must end in .png, and g does not"},
        {{"g", "dir.png/"}, "the picture's name must end in .png, and dir.png/ does not"},
        {{"--palette", "sunrise", "g"}, "sunrise"},
        {{"--palette", "bad.map", "g"}, "bad.map: line 1"},
    };
    const auto listing = directory_listing();
    const auto graph = graph_state("g");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("orvantis-png: ", 0), 0u) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
        EXPECT_EQ(directory_listing(), listing);
        EXPECT_EQ(graph_state("g"), graph);
        EXPECT_EQ(read_bytes("taken.png"), (Bytes{1, 2, 3}));
    }
}

// --force replaces a regular file of one name, keeping nothing of it; what
// else stands at the target (a link, a FIFO, a device, a file with other
// names) is refused with the reason and stays as it was, and so does what
// a link points to.
TEST_F(PngExportTest, ForceReplacesOnlyARegularFile) {
    render_graph("g", exact_view);
    write_bytes("other.txt", {1, 2, 3});
    write_bytes("taken.png", {4, 5});
    std::filesystem::create_symlink("other.txt", "link.png");
    std::filesystem::create_hard_link("other.txt", "hard.png");
    ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
    const bool device = ::mknod("device.png", S_IFCHR | 0600, makedev(1, 7)) == 0;
    if (!device) std::printf("no device node at the target: %s (not root)\n", std::strerror(errno));
    const struct {
        const char* target;
        const char* error;  // nullptr: replaced
    } cases[] = {
        {"taken.png", nullptr},
        {"link.png", "cannot write link.png: it is a symbolic link"},
        {"fifo.png", "cannot write fifo.png: it is a FIFO"},
        {"hard.png", "cannot write hard.png: it has other names (hard links)"},
        {"device.png", "cannot write device.png: it is a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        if (!device && std::string(c.target) == "device.png") continue;
        const auto listing = directory_listing();
        Outcome outcome = run({"--force", "--scale", "1", "g", c.target});
        if (c.error == nullptr) {
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(rows_from_bottom(picture(c.target)), read_bytes("g.grf"));
        } else {
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.err.rfind(std::string("orvantis-png: ") + c.error, 0), 0u) << outcome.err;
        }
        EXPECT_EQ(directory_listing(), listing);
    }
    EXPECT_EQ(read_bytes("other.txt"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_symlink("link.png"));
    EXPECT_TRUE(std::filesystem::is_fifo("fifo.png"));
}

// A stop asked for while rows are written: the status says which signal,
// one line says so, no picture appears under the target's name (one that
// was there stays as it was) and the temporary file is gone.
TEST_F(PngExportTest, AStopLeavesNoPictureBehind) {
    render_graph("g", exact_view);
    write_bytes("old.png", {7, 7, 7});
    for (const char* target : {"new.png", "old.png"}) {
        SCOPED_TRACE(target);
        const auto listing = directory_listing();
        int rows = 0;
        std::vector<std::string> temporary;
        PngExportEnvironment environment;
        environment.stop_signal = [&rows] { return ++rows == 100 ? SIGINT : 0; };
        environment.temporary_file = [&temporary](const std::string& path) { temporary.push_back(path); };
        Outcome outcome = run({"--force", "--scale", "2", "g", target}, environment);
        EXPECT_EQ(outcome.status, 128 + SIGINT);
        EXPECT_NE(outcome.err.find(std::string("stopped (Interrupt): ") + target + " was not written"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(directory_listing(), listing);
        // Told of the temporary file while it existed, and of its end.
        ASSERT_EQ(temporary.size(), 2u);
        EXPECT_NE(temporary[0].find(target), std::string::npos) << temporary[0];
        EXPECT_TRUE(temporary[1].empty());
    }
    EXPECT_EQ(read_bytes("old.png"), (Bytes{7, 7, 7}));
}

// With a terminal the bar is drawn in place on the error stream and erased
// at the end; the closing line goes to the output.
TEST_F(PngExportTest, TheProgressBarIsDrawnInPlaceAndErased) {
    render_graph("g", exact_view);
    PngExportEnvironment environment;
    environment.show_progress = true;
    Outcome outcome = run({"--scale", "2", "g"}, environment);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("\r[------------------------------]   0/960 rows"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("960/960 rows"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), std::string::npos);
    EXPECT_TRUE(outcome.err.ends_with("\r\x1b[K")) << "erased at the end";
    EXPECT_NE(outcome.out.find("g.png: 1280 x 960 pixels, scale 2, sum test"), std::string::npos) << outcome.out;
}

TEST(ProgressLine, BarRowsElapsedAndTimeLeftInTheWidthGiven) {
    const struct {
        int done, total;
        double elapsed;
        int columns;
        const char* line;
    } cases[] = {
        {0, 1920, 0.0, 80, "[------------------------------]    0/1920 rows   0:00 elapsed  --:-- left"},
        {960, 1920, 10.2, 80, "[###############---------------]  960/1920 rows   0:10 elapsed   0:10 left"},
        {5, 1920, 0.5, 80, "[------------------------------]    5/1920 rows   0:01 elapsed  --:-- left"},
        {1920, 1920, 75.0, 80, "[##############################] 1920/1920 rows   1:15 elapsed   0:00 left"},
        {1, 7680, 3.0, 80, "[-----------------------------]    1/7680 rows   0:03 elapsed  6:23:57 left"},
        {960, 960, 0.4, 80, "[##############################] 960/960 rows   0:00 elapsed   0:00 left"},
        {480, 960, 1.0, 60, "[######-------] 480/960 rows   0:01 elapsed   0:01 left"},
        {480, 960, 1.0, 40, " 480/960 rows   0:01 elapsed"},
        {480, 960, 1.0, 20, " 480/960 rows"},
        {480, 960, 1.0, 10, " 480/960 "},
    };
    for (const auto& c : cases) {
        std::string line = progress_line(c.done, c.total, c.elapsed, c.columns);
        EXPECT_EQ(line, c.line) << c.done << "/" << c.total << " in " << c.columns << " columns";
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns));
    }
}

}  // namespace
}  // namespace orv::test
