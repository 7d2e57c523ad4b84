#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/deep_graph.h"

namespace orv {

namespace {
constexpr int prompt_column = 20;

// The answer as it may be shown in a reason, in quotes: control characters
// as '?', cut short.
std::string quoted(const std::string& answer) {
    std::string shown(1, '"');
    shown += answer.substr(0, 24);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    if (answer.size() > 24) shown += "...";
    return shown + '"';
}

// The prompt at its place, with nothing after it (an earlier answer's echo
// goes), and the cursor where the answer is typed.
void show_prompt(Console& console, int row, const std::string& prompt) {
    console.print_at(prompt_column, row,
                     prompt + std::string(console_columns + 1 - prompt_column - prompt.size(), ' '));
    console.put_cursor(prompt_column + static_cast<int>(prompt.size()), row);
}

// The line under a prompt: why an answer was refused or replaced, what it
// will show, or nothing. A line too long to start under the prompt starts
// at the left edge instead, so that it is never cut inside a word.
void show_reason(Console& console, int row, const std::string& reason) {
    const auto room_under_prompt = static_cast<size_t>(console_columns - prompt_column);
    const int column = reason.size() <= room_under_prompt ? prompt_column : 1;
    const std::vector<std::string> lines = wrap_text(reason);
    const std::string line = lines.empty() ? std::string() : lines.front();
    console.print_at(1, row + 1, std::string(message_width, ' '));
    console.print_at(column, row + 1, line);
}

// Asks at its row until the answer is wholly one number of the kind that
// check accepts (check returns the reason for refusing, or nothing); a
// refused answer's line is dropped with it. The end of input ends the run.
template <typename Check>
void ask(Run& run, int row, const std::string& prompt, Check check) {
    Console& console = run.console;
    show_prompt(console, row, prompt);
    bool refused = false;
    for (;;) {
        std::string answer;
        if (read_answer_ignoring_keys(console, answer) == ReadStatus::ended) end_for_lack_of_input(run);
        std::string reason = answer.empty() ? std::string("Please type a number.") : check(answer);
        if (reason.empty()) break;
        if (!answer.empty()) console.drop_line();  // an empty answer took its line already
        show_reason(console, row, reason);
        show_prompt(console, row, prompt);
        refused = true;
    }
    if (refused) show_reason(console, row, "");
}

// A real number wholly, as strtod reads it in the C locale, and finite.
std::string real_problem(const std::string& answer, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(answer.c_str(), &end);
    // Wholly: up to the answer's end, which a NUL inside it would hide from strtod.
    if (end == answer.c_str() || end != answer.c_str() + answer.size())
        return quoted(answer) + " is not a number; type one such as -0.5 or 1e-9.";
    if (!std::isfinite(value)) return quoted(answer) + " is not a finite number.";
    return {};
}
}  // namespace

void enter_parameters(Run& run) {
    Console& console = run.console;
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    // Nothing of the name is stored: say so before the view is asked for.
    console.print_at(prompt_column, 6, "New graph " + run.graph_name);
    show_start_notes(run);
    double re_center = 0.0, im_center = 0.0, size = 0.0;
    long multiplier = 1;
    std::string multiplier_answer;
    // The centre as typed, kept whole for a deep view.
    std::string re_text, im_text;
    auto real_into = [](double& value, std::string& text) {
        return [&value, &text](const std::string& answer) {
            text = answer;
            return real_problem(answer, value);
        };
    };
    ask(run, 10, "Enter the Real Center  ", real_into(re_center, re_text));
    ask(run, 12, "Enter the Imaginary Center  ", real_into(im_center, im_text));
    std::optional<DeepView> deep;
    ask(run, 14, "Enter the Size to Plot  ", [&](const std::string& answer) {
        const std::string problem = deep_size_check({re_text, re_center, im_text, im_center}, answer, deep);
        return deep ? problem : real_problem(answer, size);
    });
    if (deep)
        return enter_deep_parameters(run, *deep, [&run](int row, const std::string& prompt, const AnswerCheck& check) {
            ask(run, row, prompt, check);
        });
    // Any size is taken: the definition gives a picture for each.
    if (size == 0.0) show_reason(console, 14, "A size of 0 shows one point: the centre, in every pixel.");
    else if (size < 0.0) show_reason(console, 14, "A negative size shows the view turned through 180 degrees.");
    ask(run, 16, "Enter Iteration Multiplier 1..9 ", [&](const std::string& answer) {
        // A whole number as strtol reads it with base 0: decimal, 010 octal, 0x hexadecimal.
        multiplier_answer = answer;
        char* end = nullptr;
        multiplier = std::strtol(answer.c_str(), &end, 0);
        if (end == answer.c_str() || end != answer.c_str() + answer.size())
            return quoted(answer) + " is not a whole number; type one from 1 to 10.";
        return std::string();
    });
    run.view.scaling = accepted_multiplier(multiplier);
    if (run.view.scaling != multiplier)
        show_reason(console, 16, "The multiplier must be 1 to 10: " + quoted(multiplier_answer) + " is replaced by 1.");
    run.params.max_iter = limit_for_multiplier(run.view.scaling);
    run.params.size = size;
    run.params.re_center = re_center;
    run.params.im_center = im_center;
    set_view_geometry(run.view, run.params);
    run.view.start_row = first_row;
    announce_precision(console, run.view);
}

}  // namespace orv
