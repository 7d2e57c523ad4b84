/*
 * Parses the arguments of a PNG export command and writes a stored graph as an indexed PNG.
 * parse_png_arguments() fills the options; export_png() reads the graph and its palette, opens an
 * OutputFile and passes rows from the top down to an IndexedPngStream. A row is copied from the
 * stored raster, computed by a RowSource or filled with one colour, as the scale and the number of
 * stored rows decide. The PNG must be finished before the output file is committed, because
 * commit() closes the stream it is written to.
 */
#include "app/png_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "app/output_file.h"
#include "app/progress_bar.h"
#include "board/png_writer.h"
#include "palette/palette.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_names.h"
#include "storage/stored_graph.h"

namespace orv {

// The range 1 to 16, the 640 x 480 size and the exit statuses are written out by hand here; a
// change to max_raster_scale or to the statuses export_png() returns has to be repeated in this
// text.
const char* const png_usage_text = "Usage: orvantis-png [--scale N [--mode s|f]] [--force] NAME [OUT.png]\n"
                                   "       orvantis-png --help | --version\n"
                                   "\n"
                                   "Writes the stored graph NAME of the current directory as an indexed PNG with\n"
                                   "the graph's colours (NAME.rgb, or the default colours); OUT.png defaults to\n"
                                   "NAME.png.\n"
                                   "\n"
                                   "  (no --scale)  the stored rows as they are, 640 x 480; rows not yet\n"
                                   "                computed are black\n"
                                   "  --scale N     the graph's view computed exactly on a raster N times finer,\n"
                                   "                640N x 480N pixels, N from 1 to 16; with 1 the stored rows\n"
                                   "                are taken as they are and the missing ones computed\n"
                                   "  --mode s|f    the escape test for what is computed: s the square test\n"
                                   "                (|z|^2 >= 2), f the sum test (|re| + |im| >= 2, the default)\n"
                                   "  --force       replace OUT.png if it exists\n"
                                   "\n"
                                   "The picture takes its name only when it is complete; Ctrl-C stops it and\n"
                                   "leaves nothing behind. On a terminal a progress bar shows on standard error.\n"
                                   "\n"
                                   "Environment: ORVANTIS_THREADS=N threads (default: all CPUs),\n"
                                   "ORVANTIS_KERNEL=NAME escape kernel by name (all give the same picture).\n"
                                   "\n"
                                   "Exit status: 0 written, 1 writing failed on the way, 2 bad arguments or input,\n"
                                   "128+N signal N. See orvantis-png(1).\n";

namespace {

// rfind with position 0 can match only at the very start, so the rest of the text is not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A whole number from 1 to 16 in decimal digits, or 0.
int parse_scale(const std::string& text) {
    // The length limit keeps std::stoi from overflowing, and the digit test keeps it from
    // throwing. Leading zeros pass within two characters: "08" gives 8, but "016" is refused for
    // its length.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int value = std::stoi(text);
    return value >= 1 && value <= max_raster_scale ? value : 0;
}

// The shortest decimal text that reads back as the same double.
std::string exact_text(double value) {
    // to_chars writes no terminating NUL, so the string is built from the end pointer it returns.
    // The shortest form of a double fits well within 64 characters.
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string centre_text(const GraphParams& params) {
    // The sign is written apart from the magnitude: -0.5 and -0.25 give "-0.5 - 0.25i". signbit
    // also sees the sign of a negative zero, which a comparison with 0 would miss.
    return exact_text(params.re_center) + (std::signbit(params.im_center) ? " - " : " + ") +
           exact_text(std::fabs(params.im_center)) + "i";
}

const char* test_text(EscapeTest test) {
    return test == EscapeTest::square ? "square (re^2 + im^2 >= 2)" : "sum (|re| + |im| >= 2)";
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
    // At scale 0 nothing is computed here, so there is no escape test or scale to report.
    if (scale > 0) {
        texts.push_back({"Escape test", test_text(test)});
        texts.push_back({"Scale", std::to_string(scale)});
    }
    // Above scale 1 no stored row is used, so the count is left out; at scale 1 it is left out too
    // when no row was stored.
    if (scale == 0) texts.push_back({"Stored rows", std::to_string(graph.rows) + " of 480; the rest black"});
    else if (scale == 1 && graph.rows > 0)
        texts.push_back({"Stored rows", std::to_string(graph.rows) + " of 480 taken as stored; the rest computed"});
    texts.push_back({"Software", std::string("orvantis-png ") + ORVANTIS_VERSION});
    return texts;
}

// Whether path names one of the files of graph `name` (under any name).
bool is_graph_file(const std::string& path, const std::string& name) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return false;
    for (const char* extension : {extension_parameters, extension_raster, extension_palette}) {
        struct stat file {};
        // Device and inode together identify a file however its path is spelled, so a hard link or
        // a symbolic link to one of the graph's files is recognised as well.
        if (stat(graph_file_name(name, extension).c_str(), &file) == 0 && file.st_dev == target.st_dev &&
            file.st_ino == target.st_ino)
            return true;
    }
    return false;
}

}  // namespace

PngCommand parse_png_arguments(const std::vector<std::string>& args, PngExportOptions& options, std::string& error) {
    std::vector<std::string> names;
    bool options_done = false;
    bool mode_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // A lone "-" is a name, and so is everything after the first "--": with "-- -g" the graph
        // is called "-g".
        if (options_done || argument == "-" || !starts_with(argument, "-")) {
            names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_done = true;
            continue;
        }
        const size_t equals = argument.find('=');
        // Without an '=' substr gets npos and the key is the whole argument; "--scale=4" splits
        // into "--scale" and "4".
        const std::string key = argument.substr(0, equals);
        const bool inline_value = equals != std::string::npos;
        // Takes the text after '=' or else the next argument, advancing i so that the loop does
        // not read it again. The next argument is taken even if it looks like an option: "--scale
        // --force" hands "--force" to parse_scale(), which refuses it.
        auto value = [&](std::string& text) {
            if (inline_value) {
                text = argument.substr(equals + 1);
                return true;
            }
            if (i + 1 >= args.size()) return false;
            text = args[++i];
            return true;
        };
        if ((key == "--help" || key == "--version" || key == "--force") && inline_value) {
            error = key + " takes no value";
            return PngCommand::bad_arguments;
        }
        // Help and version end the parsing at once: arguments after them are not looked at, while
        // an error before them has already been returned.
        if (key == "--help") return PngCommand::help;
        if (key == "--version") return PngCommand::version;
        if (key == "--force") {
            options.replace = true;
        } else if (key == "--scale") {
            std::string text;
            if (!value(text)) {
                error = "--scale needs a whole number from 1 to 16";
                return PngCommand::bad_arguments;
            }
            // parse_scale() returns 0 for a refusal, so --scale can never leave a 0 behind;
            // further on, 0 stands for no --scale.
            if ((options.scale = parse_scale(text)) == 0) {
                error = "--scale takes a whole number from 1 to 16, not \"" + text + "\"";
                return PngCommand::bad_arguments;
            }
        } else if (key == "--mode") {
            std::string text;
            if (!value(text)) {
                error = "--mode needs s (the square test) or f (the sum test)";
                return PngCommand::bad_arguments;
            }
            if (text != "s" && text != "f") {
                error = "--mode takes s (the square test) or f (the sum test), not \"" + text + "\"";
                return PngCommand::bad_arguments;
            }
            options.test = text == "s" ? EscapeTest::square : EscapeTest::sum;
            mode_given = true;
        } else {
            error = "unknown option " + argument + " (--help lists the options)";
            return PngCommand::bad_arguments;
        }
    }
    if (names.empty()) {
        error = "no graph name given (--help shows how to call it)";
        return PngCommand::bad_arguments;
    }
    if (names.size() > 2) {
        error = "too many arguments: a graph name and at most one output file";
        return PngCommand::bad_arguments;
    }
    // Tested only after the loop, so that --mode may come before --scale. mode_given is needed
    // because options.test alone does not tell whether the option was typed.
    if (mode_given && options.scale == 0) {
        error = "--mode is for --scale: without it the stored rows are written as they are";
        return PngCommand::bad_arguments;
    }
    options.graph_name = names[0];
    // An empty target makes export_png() use NAME.png.
    options.target = names.size() == 2 ? names[1] : std::string();
    return PngCommand::export_picture;
}

// Problems found before the output file is open return 2, later failures 1, and a stop 128 plus
// the signal number. The steps that only read come first, so that a bad graph or target leaves no
// temporary file to clean up.
int export_png(const PngExportOptions& options, const PngExportEnvironment& environment) {
    std::FILE* err = environment.err;
    auto complain = [err](const std::string& message, int status) {
        std::fprintf(err, "orvantis-png: %s\n", message.c_str());
        return status;
    };
    const std::string& name = options.graph_name;
    const int scale = options.scale;
    StoredGraph graph;
    if (auto problem = read_stored_graph(name, graph)) return complain(*problem, 2);
    const GraphParams& params = graph.params;
    // Only computed rows depend on the view's numbers; stored rows can be copied whatever the view
    // holds.
    if (scale > 0 &&
        !(std::isfinite(params.size) && std::isfinite(params.re_center) && std::isfinite(params.im_center)))
        return complain("graph " + name + ": its view is not a finite number", 2);
    // The multiplier is worked out from the iteration limit; computed counts are divided by it
    // below.
    const int16_t scaling = multiplier_for_limit(params.max_iter);

    Palette palette{};
    // A palette problem is only noted on the error stream, and the export goes on.
    read_palette_or_default(graph_file_name(name, extension_palette), palette, [err](const std::string& problem) {
        std::fprintf(err, "orvantis-png: note: %s\n", problem.c_str());
    });
    const PaletteBytes colours = palette_to_bytes(palette);

    const std::string target = options.target.empty() ? name + ".png" : options.target;
    // Tested before the file is opened, because with --force the commit would put the picture in
    // place of the graph's own data.
    if (is_graph_file(target, name)) return complain(target + " is a file of graph " + name, 2);
    OutputFile output;
    std::string reason;
    // open() reports a taken name only when replacing is not allowed, so the hint never appears to
    // someone who already gave --force.
    if (!output.open(target, options.replace, reason))
        return complain(output.name_taken() ? reason + " (--force replaces it)" : reason, 2);
    auto note_temporary = [&environment](const std::string& path) {
        if (environment.temporary_file) environment.temporary_file(path);
    };
    note_temporary(output.temporary_path());
    // From here on every way out removes the temporary file.
    auto give_up = [&](const std::string& message, int status) {
        // The file is removed before the empty path is reported, so the environment is not told it
        // is gone while it still exists.
        output.discard();
        note_temporary(std::string());
        return complain(message, status);
    };

    const bool computing = scale > 0;
    // Scale 0 uses the raster of scale 1, of which only the numbers of rows and columns matter
    // then.
    const RasterGeometry raster = raster_geometry(params, std::max(scale, 1));
    // Rows counted from the bottom (the order of the stored rows); those from
    // `first_computed` up are computed, the others taken from the graph
    // (scale 1) or black (no scale).
    const int first_computed = !computing ? raster.rows : scale == 1 ? graph.rows : 0;
    if (computing && finer_than_doubles(raster))
        std::fprintf(err,
                     "orvantis-png: note: at scale %d this view is finer than double precision resolves; the "
                     "picture will show bands\n",
                     scale);
    IndexedPngStream png;
    if (!png.start(output.stream(), raster.columns, raster.rows, colours.data(),
                   picture_texts(name, graph, scale, options.test, scaling)))
        return give_up("cannot write " + target + ": " + png.error(), 1);

    // Rows only copied are done at once: the bar is for rows computed.
    const bool computes_rows = first_computed < raster.rows;
    // With a null stream the bar has nowhere to draw; the object is still needed for the elapsed
    // time.
    ProgressBar progress(environment.show_progress && computes_rows ? err : nullptr, raster.rows);
    int rows_written = 0;
    // Declared after progress and rows_written, which its waiting callback holds by reference:
    // locals are destroyed in reverse order, so the source goes first.
    std::unique_ptr<RowSource> source;
    if (computes_rows) {
        ScanJob job;
        job.c_re = column_real_parts(raster.x_origin, raster.step, raster.columns);
        // The rows are written from the top down; each keeps the imaginary
        // part that the repeated addition from the bottom row gives it.
        const std::vector<double> upward = row_imaginary_parts(raster);
        // Reversed, the list starts at the top row, and the subtraction drops the rows at the
        // bottom that are already stored. With 480 rows and 100 stored, it holds the values of
        // rows 479 down to 100, 380 in all.
        job.row_c_im.assign(upward.rbegin(), upward.rend() - first_computed);
        job.max_iter = params.max_iter;
        job.test = options.test;
        job.kernel = environment.render.kernel;
        job.threads = environment.render.threads > 0 ? environment.render.threads : scan_thread_count();
        job.while_waiting = [&progress, &rows_written] { progress.update(rows_written); };
        source = std::make_unique<RowSource>(job);
    }

    std::vector<uint8_t> row(static_cast<size_t>(raster.columns), colour_preview);
    progress.update(0);
    for (int line = 0; line < raster.rows; ++line) {
        const int from_bottom = raster.rows - 1 - line;
        // next() is called once for each computed line, in the order of row_c_im; skipping or
        // repeating a call would shift the rest of the picture against its coordinates.
        if (from_bottom >= first_computed) {
            const int16_t* counts = source->next();
            // The count without its multiplier, cut to its low byte, is the colour index: with
            // multiplier 3 a count of 600 gives 200, and with multiplier 1 a count of 300 wraps to
            // 44.
            for (size_t column = 0; column < row.size(); ++column)
                row[column] = static_cast<uint8_t>(static_cast<int16_t>(counts[column] / scaling) & 0xFF);
        } else if (computing || from_bottom < graph.rows) {
            // Reached only at scale 0 or 1, and only for a row below graph.rows: at scale 1
            // first_computed equals graph.rows, and at larger scales it is 0, so every row is
            // computed.
            std::copy_n(graph.raster.data() + static_cast<size_t>(from_bottom) * row_bytes, row_bytes, row.data());
        } else {
            std::fill(row.begin(), row.end(), colour_preview);  // black: not computed yet
        }
        // A stop signal may also have cut a write short: it is the stop that is reported.
        const bool written = png.write_row(row.data());
        // Saved at once, since the progress bar and the stop callback may change errno before the
        // failure is reported.
        const int write_error = errno;
        ++rows_written;
        progress.update(rows_written);
        if (int signal_number = environment.stop_signal ? environment.stop_signal() : 0) {
            if (source) source->cancel();
            progress.clear();
            return give_up(std::string("stopped (") + strsignal(signal_number) + "): " + target + " was not written",
                           128 + signal_number);
        }
        // The system's error text is used only if the stream itself failed and errno was set;
        // otherwise the PNG writer's own message explains the failure.
        if (!written) {
            progress.clear();
            return give_up("cannot write " + target + ": " +
                               (std::ferror(output.stream()) && write_error != 0 ? std::strerror(write_error)
                                                                                 : png.error()),
                           1);
        }
    }
    if (source) source->cancel();
    if (!png.finish()) {
        progress.clear();
        return give_up("cannot write " + target + ": " + png.error(), 1);
    }
    // Read before the commit, so the time printed leaves out the final flush to the disk.
    const double seconds = progress.elapsed_seconds();
    progress.clear();
    // A failing commit() has already discarded the temporary file, so give_up() is not needed and
    // only the empty path is reported. The name was free when open() looked, so finding it taken
    // now means it appeared during the export.
    if (!output.commit(reason)) {
        note_temporary(std::string());
        return complain(output.name_taken() ? reason + " now (it appeared meanwhile; nothing was replaced)" : reason,
                        1);
    }
    note_temporary(std::string());
    // The summary goes to the output stream, apart from the notes, errors and progress bar on the
    // error stream.
    if (computing)
        std::fprintf(environment.out, "%s: %d x %d pixels, scale %d, %s test, %.1f s\n", target.c_str(), raster.columns,
                     raster.rows, scale, options.test == EscapeTest::square ? "square" : "sum", seconds);
    else std::fprintf(environment.out, "%s: %d of 480 rows\n", target.c_str(), graph.rows);
    return 0;
}

}  // namespace orv
