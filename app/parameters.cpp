#include "app/app.h"

namespace orv {

int16_t multiplier_from(long value) { return value >= 1 && value <= 10 ? static_cast<int16_t>(value) : 1; }

int16_t scaling_from_limit(int16_t max_iter) {
    return max_iter <= 250 ? int16_t{1} : static_cast<int16_t>(max_iter / 250);
}

namespace {
// Reads one real number; an answer that is not a number leaves the value as
// it was and the text waiting for the next prompt.
void read_real_answer(Run& run, double& value) {
    if (run.console.read_real(value) == ReadStatus::ended) end_for_lack_of_input(run);
}
}  // namespace

void enter_parameters(Run& run) {
    Console& console = run.console;
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    show_start_notes(run);
    double re_center = run.params.re_center, im_center = run.params.im_center, size = run.params.size;
    console.print_at(20, 10, "Enter the Real Center  ");
    read_real_answer(run, re_center);
    console.print_at(20, 12, "Enter the Imaginary Center  ");
    read_real_answer(run, im_center);
    console.print_at(20, 14, "Enter the Size to Plot  ");
    read_real_answer(run, size);
    console.print_at(20, 16, "Enter Iteration Multiplier 1..9 ");
    long multiplier = run.view.scaling;
    if (console.read_integer(multiplier) == ReadStatus::ended) end_for_lack_of_input(run);
    run.view.scaling = multiplier_from(multiplier);
    run.params.max_iter = static_cast<int16_t>(run.view.scaling * 250);
    run.params.size = size;
    run.params.re_center = re_center;
    run.params.im_center = im_center;
    set_view_geometry(run.view, run.params);
    run.view.start_row = first_row;
}

}  // namespace orv
