// The summary that ends a run: the graph's name, centre, size and
// multiplier at their places, how much of a stopped graph is stored, and
// the remarks and problems of the run under them.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/app.h"
#include "app/deep_graph.h"

namespace orv {

namespace {
constexpr int summary_column = 25;

// Splits text into pieces of at most width bytes.
std::vector<std::string> pieces(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
    return lines;
}

// The lines of a value, each at most width bytes: the fixed form, cut into
// pieces only when it is longer than a line, and the exact form in
// brackets beside it where it fits (beside the fixed form of a double it
// always does: a fixed form long enough to leave no room reads back),
// else on a line of its own.
std::vector<std::string> value_lines(const SummaryValue& value, size_t width) {
    std::vector<std::string> lines = pieces(value.fixed, width);
    if (value.exact.empty()) return lines;
    const std::string exact = "(" + value.exact + ")";
    if (!lines.empty() && lines.back().size() + 2 + exact.size() <= width) lines.back() += "  " + exact;
    else
        for (const std::string& piece : pieces(exact, width)) lines.push_back(piece);
    return lines;
}

// The rows under the summary's values: the remarks of how the run was set
// up and its problems and notices, wrapped, the latest that fit whole, in
// the order they came. Returns the row after the last one printed.
int print_notes(Run& run, int first_row) {
    std::vector<std::string> lines = run.remarks;
    lines.insert(lines.end(), run.notices.begin(), run.notices.end());
    const int rows_free = console_rows - first_row + 1;
    int rows = 0;
    size_t first = lines.size();
    while (first > 0) {
        const int needed = static_cast<int>(wrap_text(lines[first - 1]).size());
        if (rows + needed > rows_free && first < lines.size()) break;
        rows += needed;
        --first;
    }
    int row = first_row;
    for (size_t i = first; i < lines.size() && row <= console_rows; ++i)
        row += print_wrapped(run.console, lines[i], row);
    return row;
}
}  // namespace

SummaryValue summary_value(double value) {
    SummaryValue shown{text_format("%1.10f", value), {}};
    if (!std::isfinite(value)) return shown;
    // The very same double, bit for bit (so -0.0 does not pass for 0.0).
    const double back = std::strtod(shown.fixed.c_str(), nullptr);
    if (std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(value)) return shown;
    char shortest[32];
    const auto [end, error] = std::to_chars(shortest, shortest + sizeof shortest, value);
    if (error == std::errc()) shown.exact.assign(shortest, end);
    return shown;
}

int print_summary_value(Console& console, int row, const std::string& label, const SummaryValue& value) {
    const int value_column = summary_column + static_cast<int>(label.size());
    const size_t width = message_width + 1 - static_cast<size_t>(value_column);
    const std::vector<std::string> lines = value_lines(value, width);
    int used = 0;
    for (const std::string& line : lines) {
        if (row + used > console_rows) break;
        console.print_at(used == 0 ? summary_column : value_column, row + used, (used == 0 ? label : "") + line);
        ++used;
    }
    return std::max(used, 1);
}

namespace {
// The standard graph's values at their rows, or below the one before when
// that took more rows. Returns the row the notes start at.
int show_standard_values(Run& run) {
    Console& console = run.console;
    const struct {
        int row;
        const char* label;
        double value;
    } values[] = {{10, "Real Center: ", run.params.re_center},
                  {12, "Imag Center: ", run.params.im_center},
                  {14, "Size:        ", run.params.size}};
    int next_row = 0;
    for (const auto& line : values) {
        const int row = std::max(line.row, next_row);
        next_row = row + print_summary_value(console, row, line.label, summary_value(line.value));
    }
    const int scaling_row = std::max(16, next_row);
    console.print_at(summary_column, scaling_row, text_format("Scaling:     %d", run.view.scaling));
    return scaling_row + 2;
}
}  // namespace

void show_summary(Run& run) {
    Console& console = run.console;
    console.print_at(30, 8, text_format("Graph: %s", run.graph_name.c_str()));
    const bool deep = run.format == RecordFormat::deep;
    int notes_row = deep ? std::max(18, show_deep_summary(console, run.deep) + 1) : show_standard_values(run);
    // A graph that was stopped says how much of it is there to resume.
    const int stored = rows_counted(deep ? run.deep.rows_done : run.params.rows_done);
    if (stored < raster_rows && notes_row <= console_rows) {
        console.print_at(summary_column, notes_row, text_format("Rows stored: %d of %d", stored, raster_rows));
        notes_row += 2;
    }
    const int row = print_notes(run, notes_row);
    console.put_cursor(1, std::max(20, std::min(row, console_rows)));
}

}  // namespace orv
