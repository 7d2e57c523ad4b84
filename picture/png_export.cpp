#include "picture/png_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "board/png_parallel.h"
#include "board/png_writer.h"
#include "palette/palette.h"
#include "picture/computed_rows.h"
#include "picture/deep_export.h"
#include "palette/palette_choice.h"
#include "picture/picture_texts.h"
#include "picture/progress_bar.h"
#include "render/count_colour.h"
#include "render/noted_test.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_names.h"
#include "storage/graph_notes.h"
#include "storage/stored_graph.h"
#include "storage/whole_file.h"

namespace orv {

const char* const png_usage_text =
    "Usage: orvantis-png [--scale N [--mode s|f]] [--palette P] [--force] NAME [OUT.png]\n"
    "       orvantis-png -h | --help | --version\n"
    "\n"
    "Writes the stored graph NAME of the current directory as an indexed PNG with\n"
    "the graph's colours (NAME.rgb, or the default colours); OUT.png defaults to\n"
    "NAME.png. NAME may be given as NAME.prm or NAME.grf too.\n"
    "\n"
    "  (no --scale)  the stored rows as they are, 640 x 480; rows not yet\n"
    "                computed are black\n"
    "  --scale N     the graph's view computed exactly on a raster N times finer,\n"
    "                640N x 480N pixels, N from 1 to 16; with 1 the stored rows\n"
    "                are taken as they are and the missing ones computed\n"
    "  --mode s|f    the escape test for what is computed: s the square test\n"
    "                (|z|^2 >= 2), f the sum test (|re| + |im| >= 2, the default);\n"
    "                a graph whose notes name its test uses that one\n"
    "  --palette P   colours 1 to 250 from a palette file (.gpl or .map) or a\n"
    "                built-in palette (default, ember, ocean, twilight, spectrum,\n"
    "                steel); the graph's own colours stay as they are\n"
    "  --force       replace OUT.png if it is a regular file\n"
    "\n"
    "OUT.png must end in .png. The picture takes its name only when it is\n"
    "complete; Ctrl-C stops it and leaves nothing behind. On a terminal a\n"
    "progress bar shows on standard error.\n"
    "\n"
    "Environment: ORVANTIS_THREADS=N at most N threads (default: all CPUs),\n"
    "ORVANTIS_KERNEL=NAME escape kernel by name (all give the same picture).\n"
    "\n"
    "Exit status: 0 written, 1 writing failed on the way, 2 bad arguments or input,\n"
    "255 memory ran out, 128+N signal N. See orvantis-png(1).\n";

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Whether the last name of path ends in .png (in any case) after a name.
bool names_a_picture(const std::string& path) {
    const std::string last = path.substr(path.find_last_of('/') + 1);
    if (last.size() <= 4) return false;
    std::string extension = last.substr(last.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// The graph named by a word that may be one of its files' names (NAME.prm,
// NAME.deep, NAME.grf, NAME.rgb stand for NAME), unless a graph of the whole
// word is there.
std::string graph_named_by(const std::string& word) {
    for (const char* extension : graph_file_extensions) {
        const std::string_view ending(extension);
        if (word.size() <= ending.size() || !word.ends_with(ending)) continue;
        for (const char* record : {extension_parameters, extension_deep}) {
            struct stat file {};
            if (stat(graph_file_name(word, record).c_str(), &file) == 0) return word;
        }
        return word.substr(0, word.size() - ending.size());
    }
    return word;
}

// A whole number from 1 to 16 in decimal digits, or 0.
int parse_scale(const std::string& text) {
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int value = std::stoi(text);
    return value >= 1 && value <= max_raster_scale ? value : 0;
}

// The shortest decimal text that reads back as the same double.
std::string exact_text(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string centre_text(const GraphParams& params) {
    return exact_text(params.re_center) + (std::signbit(params.im_center) ? " - " : " + ") +
           exact_text(std::fabs(params.im_center)) + "i";
}

// What the picture shows and what made it, as text chunks that image tools
// list. scale 0: the stored rows as they are.
std::vector<PngText> picture_texts(const std::string& graph_name, const StoredGraph& graph, int scale, EscapeTest test,
                                   int16_t scaling) {
    const GraphParams& params = graph.params;
    std::string description = "Mandelbrot set around " + centre_text(params) + ", size " + exact_text(params.size) +
                              ", multiplier " + std::to_string(scaling);
    if (scale > 0)
        description += ", " + std::string(test == EscapeTest::square ? "square" : "sum") + " escape test, scale " +
                       std::to_string(scale) + " (" + std::to_string(640 * scale) + " x " +
                       std::to_string(480 * scale) + " pixels)";
    std::vector<PngText> texts{
        {"Title", graph_name},
        {"Description", description},
        {"Centre", centre_text(params)},
        {"Size", exact_text(params.size)},
        {"Multiplier", std::to_string(scaling)},
        {"Iteration limit", std::to_string(params.max_iter)},
    };
    if (scale > 0) {
        texts.push_back({"Escape test", test_text(test)});
        texts.push_back({"Scale", std::to_string(scale)});
    }
    add_closing_texts(texts, graph, scale);
    return texts;
}

// Whether path names one of the files of graph `name` (under any name).
bool is_graph_file(const std::string& path, const std::string& name) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return false;
    for (const char* extension : graph_file_extensions) {
        struct stat file {};
        if (stat(graph_file_name(name, extension).c_str(), &file) == 0 && file.st_dev == target.st_dev &&
            file.st_ino == target.st_ino)
            return true;
    }
    return false;
}

PngCommand refuse(std::string& error, std::string why) {
    error = std::move(why);
    return PngCommand::bad_arguments;
}

// The value of --scale or --mode, when there is one.
std::optional<PngCommand> read_scale(const std::optional<std::string>& value, PngExportOptions& options,
                                     std::string& error) {
    if (!value) return refuse(error, "--scale needs a whole number from 1 to 16");
    if ((options.scale = parse_scale(*value)) == 0)
        return refuse(error, "--scale takes a whole number from 1 to 16, not \"" + *value + "\"");
    return std::nullopt;
}

std::optional<PngCommand> read_mode(const std::optional<std::string>& value, PngExportOptions& options,
                                    std::string& error) {
    if (!value) return refuse(error, "--mode needs s (the square test) or f (the sum test)");
    if (*value != "s" && *value != "f")
        return refuse(error, "--mode takes s (the square test) or f (the sum test), not \"" + *value + "\"");
    options.test = *value == "s" ? EscapeTest::square : EscapeTest::sum;
    options.test_given = true;
    return std::nullopt;
}

// The option args[at] (with its value after "=" or in the next argument,
// which at then moves past). Returns the command when the option settles
// it: help, version, or bad arguments with error set.
std::optional<PngCommand> read_option(const std::vector<std::string>& args, size_t& at, PngExportOptions& options,
                                      bool& mode_given, std::string& error) {
    const std::string& argument = args[at];
    const size_t equals = argument.find('=');
    const std::string key = argument.substr(0, equals);
    const bool inline_value = equals != std::string::npos;
    if ((key == "--help" || key == "-h" || key == "--version" || key == "--force") && inline_value)
        return refuse(error, key + " takes no value");
    if (key == "--help" || key == "-h") return PngCommand::help;
    if (key == "--version") return PngCommand::version;
    if (key == "--force") {
        options.replace = true;
        return std::nullopt;
    }
    if (key != "--scale" && key != "--mode" && key != "--palette")
        return refuse(error, "unknown option " + argument + " (--help lists the options)");
    std::optional<std::string> value;
    if (inline_value) value = argument.substr(equals + 1);
    else if (at + 1 < args.size()) value = args[++at];
    if (key == "--scale") return read_scale(value, options, error);
    if (key == "--palette") {
        if (!value || value->empty())
            return refuse(error, "--palette needs a palette file or the name of a built-in palette");
        options.palette = *value;
        return std::nullopt;
    }
    mode_given = true;
    return read_mode(value, options, error);
}

// One picture on its way from the stored graph to the target: each step
// returns 0 to go on, or the exit status, its message written.
class PictureExport {
public:
    PictureExport(const PngExportOptions& options, const PngExportEnvironment& environment)
        : options_(options), environment_(environment), png_(threads_or_default(environment.threads)) {}
    ~PictureExport() { note_temporary(std::string()); }
    PictureExport(const PictureExport&) = delete;
    PictureExport& operator=(const PictureExport&) = delete;

    int run();

private:
    int read_graph();
    int choose_test();
    int open_target();
    int start_picture();
    int start_rows();
    int start_deep_rows();
    int write_rows();
    void fill_row(int line, std::vector<uint8_t>& row);
    int finish();
    int complain(const std::string& message, int status) const;
    // Ends the picture without a file: the temporary file goes.
    int give_up(const std::string& message, int status);
    int stopped(int signal_number);
    void note_temporary(const std::string& path);
    bool computing() const { return options_.scale > 0; }
    bool deep() const { return graph_.format == RecordFormat::deep; }

    const PngExportOptions& options_;
    const PngExportEnvironment& environment_;
    std::string target_;
    StoredGraph graph_;
    PaletteBytes colours_{};
    int16_t scaling_ = 1;
    // The escape test of what is computed: a deep graph's own or the one its
    // notes name, else --mode's (or the default).
    EscapeTest test_ = EscapeTest::sum;
    // A deep graph's raster has only its sizes.
    RasterGeometry raster_;
    // Rows counted from the bottom (the order of the stored rows); those from
    // first_computed_ up are computed, the others taken from the graph
    // (scale 1) or black (no scale).
    int first_computed_ = 0;
    WholeFile output_;
    bool temporary_noted_ = false;
    // Rows are deflated in blocks on threads of its own, so a poster of a
    // cheap view is bound by computing, not by compressing.
    ParallelPngStream png_;
    std::unique_ptr<ProgressBar> progress_;
    std::unique_ptr<ComputedRows> source_;
    int rows_written_ = 0;
};

int PictureExport::run() {
    if (int status = read_graph()) return status;
    if (int status = choose_test()) return status;
    if (int status = open_target()) return status;
    if (int status = start_picture()) return status;
    if (int status = write_rows()) return status;
    return finish();
}

int PictureExport::complain(const std::string& message, int status) const {
    // Where not even the message can be written, the status still says it.
    (void)std::fprintf(environment_.err, "orvantis-png: %s\n", message.c_str());
    return status;
}

int PictureExport::give_up(const std::string& message, int status) {
    if (source_) source_->cancel();
    if (progress_) progress_->clear();
    output_.discard();
    note_temporary(std::string());
    return complain(message, status);
}

int PictureExport::stopped(int signal_number) {
    return give_up(std::string("stopped (") + strsignal(signal_number) + "): " + target_ + " was not written",
                   128 + signal_number);
}

void PictureExport::note_temporary(const std::string& path) {
    if (path.empty() && !temporary_noted_) return;
    temporary_noted_ = !path.empty();
    if (environment_.temporary_file) environment_.temporary_file(path);
}

int PictureExport::read_graph() {
    const std::string& name = options_.graph_name;
    if (Result read = read_stored_graph(name, graph_); !read) return complain(read.reason(), 2);
    const GraphParams& params = graph_.params;
    if (computing() && !deep() &&
        !(std::isfinite(params.size) && std::isfinite(params.re_center) && std::isfinite(params.im_center)))
        return complain("graph " + name + ": its view is not a finite number", 2);
    scaling_ = multiplier_for_limit(params.max_iter);
    test_ = deep() && !options_.test_given ? (graph_.deep.square_test ? EscapeTest::square : EscapeTest::sum)
                                           : options_.test;
    Palette palette{};
    read_palette_or_default(graph_file_name(name, extension_palette), palette,
                            [this](const std::string& problem) { (void)complain("note: " + problem, 0); });
    // Another palette for the picture only: the graph's own file is not touched.
    if (std::string problem; !options_.palette.empty() && !apply_palette_choice(options_.palette, palette, problem))
        return complain(problem, 2);
    colours_ = palette_to_bytes(palette);
    if (deep())
        raster_ = RasterGeometry{raster_columns * std::max(options_.scale, 1),
                                 raster_rows * std::max(options_.scale, 1)};
    else raster_ = raster_geometry(params, std::max(options_.scale, 1));
    first_computed_ = !computing() ? raster_.rows : options_.scale == 1 ? graph_.rows : 0;
    return 0;
}

int PictureExport::choose_test() {
    const std::string& name = options_.graph_name;
    // The stored rows are taken as they are; a deep graph's record keeps its test itself.
    if (!computing() || deep()) return 0;
    GraphNotes notes;
    bool present = false;
    if (Result read = read_graph_notes(name, notes, present); !read)
        (void)complain("note: " + notes_file_name(name) + " cannot be used (" + read.reason() +
                           "); the escape test is the one --mode gives",
                       0);
    const std::optional<NotedTest> noted = notes.escape_test();
    if (!noted) return 0;
    // The rows computed must match the stored ones: a test that contradicts them is refused.
    const EscapeTest stored = escape_test_of(*noted);
    if (options_.test_given && options_.test != stored)
        return complain("graph " + name + " was made with the " + escape_test_word(stored) + " test; --mode " +
                            (options_.test == EscapeTest::square ? "s" : "f") + " contradicts it",
                        2);
    test_ = stored;
    return 0;
}

int PictureExport::open_target() {
    const std::string& name = options_.graph_name;
    target_ = options_.target.empty() ? name + ".png" : options_.target;
    if (is_graph_file(target_, name)) return complain(target_ + " is a file of graph " + name, 2);
    // A picture is named as one, so that nothing else (a graph's file, a
    // name typed in the wrong place) is ever written over.
    if (!names_a_picture(target_))
        return complain("the picture's name must end in .png, and " + target_ + " does not", 2);
    const Result opened = output_.open(target_,
                                       options_.replace ? IfTargetExists::replace_file : IfTargetExists::refuse);
    if (!opened && opened.error_number() == EEXIST) return complain(target_ + " exists (--force replaces it)", 2);
    if (!opened) return complain("cannot write " + target_ + ": " + opened.reason(), 2);
    note_temporary(output_.temporary_path());
    return 0;
}

int PictureExport::start_picture() {
    const int scale = options_.scale;
    if (computing() && !deep()) {
        // "This view ..." as the rest of a sentence.
        if (std::string notice = precision_notice(grid_quality(raster_)); !notice.empty()) {
            notice[0] = 't';
            (void)complain("note: at scale " + std::to_string(scale) + " " + notice, 0);
        }
    }
    std::vector<PngText> texts = deep() ? deep_picture_texts(options_.graph_name, graph_, scale, test_)
                                        : picture_texts(options_.graph_name, graph_, scale, test_, scaling_);
    if (!options_.palette.empty()) texts.push_back({"Palette", options_.palette});
    if (!png_.start(output_.stream(), raster_.columns, raster_.rows, colours_.data(), texts))
        return give_up("cannot write " + target_ + ": " + png_.error(), 1);
    // Rows only copied are done at once: the bar is for rows computed.
    const bool computes_rows = first_computed_ < raster_.rows;
    progress_ = std::make_unique<ProgressBar>(environment_.show_progress && computes_rows ? environment_.err : nullptr,
                                              raster_.rows);
    if (!computes_rows) return 0;
    return deep() ? start_deep_rows() : start_rows();
}

int PictureExport::start_rows() {
    ScanJob job;
    job.c_re = column_real_parts(raster_.x_origin, raster_.step, raster_.columns);
    // The rows are written from the top down; each keeps the imaginary
    // part that the repeated addition from the bottom row gives it.
    const std::vector<double> upward = row_imaginary_parts(raster_);
    job.row_c_im.assign(upward.rbegin(), upward.rend() - first_computed_);
    job.max_iter = graph_.params.max_iter;
    job.test = test_;
    // This thread only writes the rows: the blocks go to the compressing
    // threads as the rows come.
    job.caller_computes = false;
    job.kernel = environment_.kernel;
    job.threads = threads_or_default(environment_.threads);
    job.while_waiting = [this] { progress_->update(rows_written_); };
    source_ = standard_computed_rows(job, scaling_);
    return 0;
}

int PictureExport::start_deep_rows() {
    const DeepPictureRows request{graph_.deep,
                                  test_,
                                  std::max(options_.scale, 1),
                                  0,
                                  raster_.rows - first_computed_,
                                  threads_or_default(environment_.threads),
                                  environment_.deep_kernel,
                                  [this] { progress_->update(rows_written_); },
                                  [this] { return !environment_.stop_signal || environment_.stop_signal() == 0; }};
    if (const std::string problem = deep_picture_problem(request); !problem.empty())
        return give_up("graph " + options_.graph_name + " cannot be rendered: " + problem, 2);
    source_ = deep_computed_rows(request);
    // Stopped while the reference orbit was computed.
    if (!source_) return stopped(environment_.stop_signal());
    return 0;
}

void PictureExport::fill_row(int line, std::vector<uint8_t>& row) {
    const int from_bottom = raster_.rows - 1 - line;
    if (from_bottom >= first_computed_) {
        source_->next(row.data());
    } else if (computing() || from_bottom < graph_.rows) {
        std::copy_n(graph_.raster.data() + static_cast<size_t>(from_bottom) * row_bytes, row_bytes, row.data());
    } else {
        std::fill(row.begin(), row.end(), colour_preview);  // black: not computed yet
    }
}

int PictureExport::write_rows() {
    std::vector<uint8_t> row(static_cast<size_t>(raster_.columns), colour_preview);
    progress_->update(0);
    for (int line = 0; line < raster_.rows; ++line) {
        fill_row(line, row);
        const bool written = png_.write_row(row.data());
        const int write_error = errno;
        progress_->update(++rows_written_);
        // A stop signal may also have cut a write short: it is the stop that is reported.
        if (int signal_number = environment_.stop_signal ? environment_.stop_signal() : 0)
            return stopped(signal_number);
        if (!written)
            return give_up("cannot write " + target_ + ": " +
                               (std::ferror(output_.stream()) && write_error != 0 ? std::strerror(write_error)
                                                                                  : png_.error()),
                           1);
    }
    return 0;
}

int PictureExport::finish() {
    if (source_) source_->cancel();
    if (!png_.finish()) return give_up("cannot write " + target_ + ": " + png_.error(), 1);
    const double seconds = progress_->elapsed_seconds();
    progress_->clear();
    const Result committed = output_.commit();
    note_temporary(std::string());
    if (!committed && committed.error_number() == EEXIST)
        return complain(target_ + " exists now (it appeared meanwhile; nothing was replaced)", 1);
    if (!committed) return complain("cannot write " + target_ + ": " + committed.reason(), 1);
    // The picture is in place: a closing line that cannot be shown changes nothing.
    if (computing())
        (void)std::fprintf(environment_.out, "%s: %d x %d pixels, scale %d, %s test, %.1f s\n", target_.c_str(),
                           raster_.columns, raster_.rows, options_.scale,
                           test_ == EscapeTest::square ? "square" : "sum", seconds);
    else (void)std::fprintf(environment_.out, "%s: %d of 480 rows\n", target_.c_str(), graph_.rows);
    return 0;
}

}  // namespace

PngCommand parse_png_arguments(const std::vector<std::string>& args, PngExportOptions& options, std::string& error) {
    std::vector<std::string> names;
    bool options_done = false;
    bool mode_given = false;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string& argument = args[at];
        if (options_done || argument == "-" || !starts_with(argument, "-")) {
            names.push_back(argument);
        } else if (argument == "--") {
            options_done = true;
        } else if (std::optional<PngCommand> settled = read_option(args, at, options, mode_given, error)) {
            return *settled;
        }
    }
    if (names.empty()) return refuse(error, "no graph name given (--help shows how to call it)");
    if (names.size() > 2) return refuse(error, "too many arguments: a graph name and at most one output file");
    if (mode_given && options.scale == 0)
        return refuse(error, "--mode is for --scale: without it the stored rows are written as they are");
    options.graph_name = graph_named_by(names[0]);
    options.target = names.size() == 2 ? names[1] : std::string();
    return PngCommand::export_picture;
}

int export_png(const PngExportOptions& options, const PngExportEnvironment& environment) {
    PictureExport picture(options, environment);
    return picture.run();
}

}  // namespace orv
