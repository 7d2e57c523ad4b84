/*
 * Takes a run through a graph whose pixels lie too close together for doubles, keeping centre and
 * size as decimal text. A new view passes the size check, then parameter entry fills the run's
 * format, deep record and view; a stored graph fills the same fields from its opening. Either must
 * happen before rendering, which reads those fields to build the scan request and, for a new
 * graph, to write the record first. The pointer readout and the summary work from the record
 * alone.
 */
#include "app/deep_graph.h"

#include <cctype>
#include <charconv>

#include "render/deep_decimal.h"
#include "storage/decimal_text.h"
#include "storage/graph_names.h"

namespace orv {

namespace {
constexpr int prompt_column = 20;
// The rows of the size prompt's reason (where the view is announced) and of
// the fourth prompt.
constexpr int announcement_row = 15, limit_row = 16;

const char* test_name(bool square_test) { return square_test ? "square" : "sum"; }

// A centre part for a deep view: as typed when it is a decimal number,
// otherwise (a hexadecimal number, say) the exact value strtod read.
std::string centre_part(const std::string& typed, double value) {
    return is_decimal_number(typed) ? typed : ExactNumber::from_double(value).decimal();
}

// The limit typed: a whole number in decimal digits from 1 to highest, or the reason why not.
std::string limit_problem(const std::string& answer, int32_t highest, int32_t& limit) {
    long value = 0;
    // from_chars takes no leading blank or plus sign and stops at the first other character, so
    // "12x" leaves end short and is not whole. It would accept a minus, hence the separate test. A
    // number too large for long still counts as whole, but error is set and value stays 0, so it
    // gets the general reason below.
    const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), value);
    const bool whole = !answer.empty() && answer[0] != '-' && end == answer.data() + answer.size();
    // limit is written only here, so a refused answer leaves it as it was.
    if (whole && error == std::errc() && value >= 1 && value <= highest) {
        limit = static_cast<int32_t>(value);
        return {};
    }
    // Each reason fits the line under the prompt.
    if (whole && error == std::errc() && value > highest && highest < deep_limit_most)
        return "At most " + std::to_string(highest) + ": all this machine's memory allows.";
    return "The limit is a whole number from 1 to " + std::to_string(highest) + ".";
}

// A summary line at column 25 when it fits its row; otherwise the label
// there and the value on the rows below it, across the whole width. What
// falls below the screen is not shown; a value cut there ends in "...".
int print_summary_value(Console& console, int row, const std::string& label, const std::string& value) {
    constexpr int column = 25;
    // A row already below the screen comes back unchanged, so callers can chain calls without
    // checking.
    if (row > console_rows) return row;
    // With 80 columns and a 13-character label, 80 - 25 + 1 - 13 leaves 43 characters for the
    // value.
    const size_t room = static_cast<size_t>(console_columns - column + 1) - label.size();
    if (value.size() <= room) {
        console.print_at(column, row, label + value);
        return row + 1;
    }
    console.print_at(column, row, label);
    // row still names the line above when the condition is tested, so the last piece can land on
    // console_rows itself. Only a full-width piece is ever shortened, as more text must follow it.
    for (size_t at = 0; at < value.size() && row < console_rows; at += message_width) {
        std::string line = value.substr(at, message_width);
        if (row + 1 == console_rows && at + message_width < value.size()) line.replace(line.size() - 3, 3, "...");
        console.print_at(1, ++row, line);
    }
    return row + 1;
}
}  // namespace

std::string deep_size_check(const TypedCentre& centre, const std::string& size_answer, std::optional<DeepView>& deep) {
    deep.reset();
    if (!is_decimal_number(size_answer)) return {};
    // The limit has not been asked for yet; 1 lets the centre and size be checked without it.
    // enter_deep_parameters later takes only re, im and size from this view.
    DeepView view{centre_part(centre.re_text, centre.re), centre_part(centre.im_text, centre.im), size_answer, 1,
                  EscapeTest::sum};
    const std::optional<bool> is_deep = is_deep_view(view.re, view.im, view.size);
    if (!is_deep || !*is_deep) return {};
    std::string problem = deep_view_problem(view);
    // The view is handed over even when there is a problem, so a filled deep alone does not mean
    // it can be rendered.
    deep = std::move(view);
    if (problem.empty()) return {};
    problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    return problem + ".";
}

void enter_deep_parameters(Run& run, const DeepView& view, const AskAnswer& ask) {
    Console& console = run.console;
    const std::string announcement = "Finer than doubles resolve: stored as a deep graph.";
    // Blanks fill the row to its last column, wiping whatever the size prompt left there. The text
    // must stay within the columns from prompt_column on, or the unsigned count of blanks wraps
    // round.
    console.print_at(prompt_column, announcement_row,
                     announcement + std::string(console_columns + 1 - prompt_column - announcement.size(), ' '));
    const int32_t highest = deep_highest_limit();
    int32_t limit = 0;
    ask(limit_row, "Enter Iteration Limit 1.." + std::to_string(highest) + " ",
        [&](const std::string& answer) { return limit_problem(answer, highest, limit); });
    run.format = RecordFormat::deep;
    run.deep = DeepRecord{view.re, view.im, view.size, limit, run.letter_test() == EscapeTest::square, 0};
    run.params = GraphParams{};
    run.view = ViewGeometry{};
    run.view.scaling = 1;
    run.view.start_row = first_row;
}

std::string deep_record_problem(const DeepRecord& record) {
    // The limit is changed in this view only; the record keeps its own.
    DeepView view = deep_view_of(record);
    // A complete graph needs no reference orbit: any limit the record holds is fine.
    if (record.rows_done >= rows_done_complete) view.limit = 1;
    return deep_view_problem(view);
}

void resume_deep_view(Run& run, const GraphOpening& opening) {
    run.format = RecordFormat::deep;
    run.deep = opening.deep;
    run.params = GraphParams{};
    // This also resets start_row, so a start row set before this call is lost.
    run.view = ViewGeometry{};
    run.view.scaling = 1;
    // The mode letter's test is only compared, not stored: rows of one graph must all come from
    // the same test.
    const bool square = run.letter_test() == EscapeTest::square;
    if (opening.state == GraphState::resumable && square != run.deep.square_test)
        report_notice(run, "Graph " + run.graph_name + " is a deep graph computed with the " +
                               test_name(run.deep.square_test) + " test; its rows go on with that test.");
}

bool render_deep_rest(Run& run, bool new_graph) {
    if (new_graph) {
        const std::string name = graph_file_name(run.graph_name, extension_deep);
        // The record goes to disk before any row is computed; if that fails, no scan starts.
        if (Result started = start_deep_record(run.graph_lock, run.files, name, run.deep); !started) {
            report_problem(run, "Could not write " + started.reason() + ".");
            return false;
        }
    }
    return render_missing_deep_rows(deep_scan_request(run));
}

DeepScanRequest deep_scan_request(Run& run) {
    // Values match the members by position, so reordering DeepScanRequest means reordering them
    // here.
    return DeepScanRequest{run.board,      run.console,        run.files,
                           run.deep,       run.view.start_row, run.render,
                           run.graph_name, run.last_key,       problem_reporter(run)};
}

std::string deep_pointer_readout(const DeepRecord& record, int16_t x, int16_t y) {
    ExactNumber re, im, size;
    if (!ExactNumber::parse(record.re, re) || !ExactNumber::parse(record.im, im) ||
        !ExactNumber::parse(record.size, size) || size.sign() <= 0)
        return {};
    // A size of 4.8e-20 over 480 rows puts pixels 1e-22 apart; three digits further, 1e-25, is a
    // thousandth of a pixel.
    const ExactNumber step = size / ExactNumber(raster_rows);
    const long place = step.decimal_exponent() - 3;
    const ExactNumber point_re = re + ExactNumber(x - centre_column_offset) * step;
    // Screen rows count downwards while the imaginary part grows upwards, so y is subtracted. The
    // centre's imaginary part falls on row centre_row_offset - 1.
    const ExactNumber point_im = im + ExactNumber(centre_row_offset - 1 - y) * step;
    return "Real " + point_re.decimal_rounded(place) + "  Imag " + point_im.decimal_rounded(place);
}

int show_deep_summary(Console& console, const DeepRecord& record) {
    int row = 10;
    // Each call returns the next free row, so a value with many digits pushes the lines after it
    // down.
    row = print_summary_value(console, row, "Kind:        ", "deep graph (finer than doubles resolve)");
    row = print_summary_value(console, row, "Real Center: ", record.re);
    row = print_summary_value(console, row, "Imag Center: ", record.im);
    row = print_summary_value(console, row, "Size:        ", record.size);
    row = print_summary_value(console, row, "Limit:       ", std::to_string(record.limit));
    return print_summary_value(console, row, "Escape test: ", test_name(record.square_test));
}

}  // namespace orv
