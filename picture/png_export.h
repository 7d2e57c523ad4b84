// orvantis-png: a stored graph as an indexed PNG with the graph's colours
// (its palette file, or the default palette).
//
// Without a scale, the picture is the stored rows as they are, 640 x 480,
// rows not yet computed black. With --scale N (1 to 16) the graph's view is
// computed on a raster N times finer in each direction, 640N x 480N, with
// the rules of the graph itself (render/view_geometry.h): each pixel is its
// escape count divided by the multiplier derived from the stored limit,
// with the escape test the graph's notes name (a --mode that contradicts
// them is refused), or without notes the one of --mode. At scale 1 the
// stored rows are taken as they are and only the missing ones are computed, as a resumed graph does,
// so the picture equals the stored rows byte for byte. A deep graph
// (storage/deep_record.h) is computed by the deep engine with the deep
// colour rule and, unless --mode says otherwise, with its own escape test.
//
// The PNG is written row by row from the top as the rows are ready (the
// rows' imaginary parts are known in advance), so memory stays small for
// every scale, through storage's whole-file writer: into a temporary file
// beside the target that takes the target's name only when it is complete.
// A target that exists is left alone unless replacing is asked for, and
// then only a regular file of one name is replaced. A target whose name
// does not end in .png is never written (so neither is a graph's file).
// The stored graph is only read, --palette changes only the picture.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "render/deep_kernels.h"
#include "render/escape.h"
#include "render/kernels.h"

namespace orv {

struct PngExportOptions {
    std::string graph_name;
    std::string target;  // empty: "<graph name>.png"
    int scale = 0;       // 0: the stored rows as they are; 1 to 16: computed at that scale
    EscapeTest test = EscapeTest::sum;
    bool test_given = false;  // --mode was given (a deep graph's own test is the default; a
                              // standard graph whose notes name the other test is refused)
    bool replace = false;     // --force
    // --palette: a palette file or a built-in palette's name whose colours
    // take entries 1 to 250 of the picture's palette (the graph's own
    // colours or the default); empty: the graph's colours as they are.
    std::string palette;
};

enum class PngCommand { export_picture, help, version, bad_arguments };

// Reads the arguments after the program name:
//   [--scale N] [--mode s|f] [--palette FILE|NAME] [--force] NAME [OUT.png]
// (options also as --scale=N, --mode=s and --palette=P, anywhere before
// "--"; -h is --help). NAME may be given as one of the graph's files
// (NAME.prm, NAME.grf, NAME.rgb) unless a graph of that whole name exists.
// On bad_arguments, error holds one line saying what is wrong.
PngCommand parse_png_arguments(const std::vector<std::string>& args, PngExportOptions& options, std::string& error);

extern const char* const png_usage_text;

struct PngExportEnvironment {
    // How the rows are computed; neither changes the picture.
    int threads = 0;                          // 0: the CPUs this process may use
    const RowKernel* kernel = nullptr;        // nullptr: the fastest kernel of this CPU
    const DeepKernel* deep_kernel = nullptr;  // the same for deep graphs
    bool show_progress = false;               // draw the progress bar on err (a terminal)
    std::FILE* out = stdout;                  // the closing line
    std::FILE* err = stderr;                  // errors, the stop message and the progress bar
    // The signal that asks to stop, or 0; looked at after every row.
    std::function<int()> stop_signal;
    // Given the temporary file's path once it exists and an empty path once
    // it is gone, so that an emergency exit can remove it.
    std::function<void(const std::string&)> temporary_file;
};

// Writes the picture. Returns the exit status: 0 when it is written; 2 for
// bad input (the graph missing or damaged, a palette that cannot be used,
// a target not named .png, one that exists or cannot be written), with a
// one-line message; 1 when writing fails on the way (a
// full disk, a failed sync); 128 + N when signal N stopped it. Whenever it
// is not 0, no file has been left under the target's name that was not
// there before. Memory that runs out throws std::bad_alloc, after the
// temporary file has been removed.
int export_png(const PngExportOptions& options, const PngExportEnvironment& environment);

}  // namespace orv
