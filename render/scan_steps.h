// The steps every scan of a graph takes around each row, whatever computes
// the row's counts (the standard kernels, or the deep engine): the progress
// in the board's caption and on the console's bottom line, storing the row
// with the record that counts it, and reading the keys that came meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "board/board.h"
#include "console/console.h"
#include "storage/graph_store.h"
#include "storage/result.h"

namespace orv {

// Shows on the console's help rows that Esc stops a render.
void show_render_help(Console& console);

// How far the render is, in the board's caption and, on a screen, on the
// console's bottom line; the line is cleared at the end unless a problem
// was reported there meanwhile.
class ScanProgress {
public:
    ScanProgress(Board& board, Console& console, const std::string& graph_name, ReportProblem report);

    // Says a problem (on the bottom line, where the progress was).
    void report(const std::string& message);
    // After each row; next_row is the row computed next (-1 after the top).
    void show(int next_row);
    // Says what the render does before its first row (on a screen).
    void show_line(const std::string& text);
    void end();

private:
    Board& board_;
    Console& console_;
    const std::string& graph_name_;
    ReportProblem report_;
    const bool on_screen_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_shown_;
};

// The line that says the record could not be stored.
std::string record_failure(const GraphFiles& files, const Result& failure);

// Stores the row in the row buffer: appends it to the raster, then calls
// count_row, which counts it in the record on disk (two system calls in
// all); the watch looks now and then whether the graph's files are still
// there. False, said through progress, when the scan must stop: a write
// failed (a row the record could not count is taken back out of the raster)
// or the graph's files are gone.
bool store_scanned_row(GraphFiles& files, const std::function<Result()>& count_row, RemovalWatch& watch,
                       ScanProgress& progress);

// At the end of a scan that stored its rows: whether the graph's files are
// still there (the watch looks only now and then, so that a removal in the
// last rows is said too); false, said through progress, when they are not.
bool scanned_files_present(GraphFiles& files, RemovalWatch& watch, ScanProgress& progress);

// The last of the keys that came while the row was computed, or key_none.
void read_waiting_keys(Console& console, uint8_t& last_key);

// What the loop of a scan works with.
struct ScanLoop {
    Board& board;
    Console& console;
    GraphFiles& files;
    uint8_t& last_key;
    ScanProgress& progress;
    RemovalWatch& watch;
};

// The rows of a scan, from start_row up: plot(row) computes the row, shows
// it and puts it into the row buffer; it is then stored with
// count_row(next_row) counting it (store_scanned_row), the keys that came
// meanwhile are read and the progress is shown. Stops after the top row,
// after a row when Esc came or on an interrupt, and at a row that could
// not be stored (false).
bool scan_each_row(const ScanLoop& loop, int16_t start_row, const std::function<void(int16_t)>& plot,
                   const std::function<Result(int16_t)>& count_row);

// Closes the graph's files at the end of a render, saying a failure.
void close_scanned_files(GraphFiles& files, const ReportProblem& report);

}  // namespace orv
