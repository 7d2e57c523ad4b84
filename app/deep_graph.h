// Run control's side of deep graphs (views finer than doubles resolve,
// render/deep_view.h): where parameter entry, the start-up, resuming, the
// window's pointer readout and the summary take the deep path. Each
// procedure here is called from the standard one at the point where the
// two kinds part.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/run.h"
#include "render/deep_scan.h"
#include "render/deep_view.h"
#include "storage/deep_record.h"
#include "storage/graph_opening.h"

namespace orv {

// Parameter entry. The centre's parts as typed (and as strtod read them).
struct TypedCentre {
    const std::string& re_text;
    double re;
    const std::string& im_text;
    double im;
};

// Looks at a size answer with the centre typed before it: when the view is
// deep, deep holds it (its limit still 0) and the result is why the view
// cannot be rendered, or nothing; otherwise deep is empty and the answer is
// left to the standard rules.
std::string deep_size_check(const TypedCentre& centre, const std::string& size_answer, std::optional<DeepView>& deep);

// Asks at the row until check (the reason for refusing, or nothing) takes the answer.
using AnswerCheck = std::function<std::string(const std::string& answer)>;
using AskAnswer = std::function<void(int row, const std::string& prompt, const AnswerCheck& check)>;

// Says that the view is stored as a deep graph, asks for its iteration
// limit in the place of the multiplier, and makes it the run's graph, with
// the run's escape test.
void enter_deep_parameters(Run& run, const DeepView& view, const AskAnswer& ask);

// What a stored deep record holds that this program cannot render, for
// open_graph: a view deep_view_problem refuses, or a limit beyond what
// this machine's memory allows while rows are still to be computed.
std::string deep_record_problem(const DeepRecord& record);

// A stored deep graph becomes the run's: its view from the record, which
// keeps the escape test its rows were computed with (the console says so
// when the run's mode asks for the other one and rows are to be computed).
void resume_deep_view(Run& run, const GraphOpening& opening);

// Renders the rows a deep graph lacks; a new one first gets its record.
// False when that first record could not be stored (reported).
bool render_deep_rest(Run& run, bool new_graph);

DeepScanRequest deep_scan_request(Run& run);

// "Real ...  Imag ..." for pixel (x, y) of a deep view, exact to a
// thousandth of a pixel.
std::string deep_pointer_readout(const DeepRecord& record, int16_t x, int16_t y);

// The summary's lines for a deep graph, from row 10 down: its kind, its
// centre and size with all their digits, and its limit. Returns the first
// row after them.
int show_deep_summary(Console& console, const DeepRecord& record);

}  // namespace orv
