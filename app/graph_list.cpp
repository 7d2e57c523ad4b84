// orvantis --list: every graph of the current directory at a glance, one
// line each, sorted by name, in aligned columns under a heading. It only
// looks (storage/graph_survey.h): no lock is taken and nothing changes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "storage/graph_names.h"
#include "storage/graph_survey.h"

namespace orv {

namespace {

constexpr size_t list_columns = 9;
using ListLine = std::array<std::string, list_columns>;

const ListLine list_heading{"name", "kind", "rows", "centre", "size", "multiplier", "test", "parent", ""};

// The centre as one word that reads back: "-0.5+0.1i".
std::string centre_word(const std::string& re, const std::string& im) {
    return re + (im.front() == '-' ? "" : "+") + im + "i";
}

// The columns that say what the record holds: kind, centre, size,
// multiplier (a deep graph's limit) and escape test (the notes' for a
// standard graph, whose record cannot hold it).
void record_columns(const GraphSurvey& survey, ListLine& line) {
    switch (survey.format) {
    case RecordFormat::standard: {
        const GraphParams& params = survey.params;
        const std::optional<NotedTest> test = survey.notes.escape_test();
        line[1] = "standard";
        line[3] = centre_word(coordinate_text(params.re_center), coordinate_text(params.im_center));
        line[4] = coordinate_text(params.size);
        line[5] = std::to_string(multiplier_for_limit(params.max_iter));
        line[6] = test ? noted_test_word(*test) : "unknown";
        return;
    }
    case RecordFormat::deep:
        line[1] = "deep";
        line[3] = centre_word(survey.deep.re, survey.deep.im);
        line[4] = survey.deep.size;
        line[5] = "limit " + std::to_string(survey.deep.limit);
        line[6] = noted_test_word(survey.deep.square_test ? NotedTest::square : NotedTest::sum);
        return;
    }
}

// A graph whose record can be read.
ListLine stored_line(const std::string& name, const GraphSurvey& survey) {
    const std::optional<std::string> parent = survey.notes.parent();
    ListLine line;
    line[0] = printable_name(name);
    line[2] = survey.rows_stored == raster_rows ? std::string("complete")
                                                : std::to_string(survey.rows_stored) + " of 480";
    record_columns(survey, line);
    line[7] = parent ? *parent : "-";
    if (!survey.notes_problem) line[8] = notes_file_name(name) + ": " + survey.notes_problem.reason();
    return line;
}

// A name whose files are there but make no graph that can be opened: what is wrong, in the last column.
ListLine damaged_line(const std::string& name, const GraphSurvey& survey) {
    std::string note;
    switch (survey.state) {
    case SurveyState::missing_record: note = "rows without a record"; break;
    case SurveyState::damaged_record:
        note = "its record is too short (" + std::to_string(survey.record_length) + " of 28 bytes)";
        break;
    case SurveyState::two_records: note = "two records, " + name + ".prm and " + name + ".deep"; break;
    case SurveyState::unusable: note = survey.file + ": " + survey.reason.reason(); break;
    case SurveyState::none:
    case SurveyState::stored: break;
    }
    return {printable_name(name), "damaged", "-", "-", "-", "-", "-", "-", note};
}

// The lines in columns two blanks apart, the last of each line unpadded.
std::string aligned(const std::vector<ListLine>& lines) {
    std::array<size_t, list_columns> widths{};
    for (const ListLine& line : lines)
        for (size_t column = 0; column < list_columns; ++column)
            widths[column] = std::max(widths[column], line[column].size());
    std::string text;
    for (const ListLine& line : lines) {
        std::string out;
        for (size_t column = 0; column < list_columns; ++column) {
            if (column > 0) out += "  ";
            out += line[column];
            out.append(widths[column] - line[column].size(), ' ');
        }
        out.erase(out.find_last_not_of(' ') + 1);
        text += out + "\n";
    }
    return text;
}

}  // namespace

int list_graphs_here(std::FILE* out, std::FILE* err) {
    std::vector<std::string> names;
    if (Result listed = graph_names_here(names); !listed) {
        (void)std::fprintf(err, "orvantis: cannot read this directory: %s\n", listed.reason().c_str());
        return 1;
    }
    std::vector<ListLine> lines{list_heading};
    for (const std::string& name : names) {
        const GraphSurvey survey = survey_graph(name);
        if (survey.state == SurveyState::stored) lines.push_back(stored_line(name, survey));
        else if (survey.state != SurveyState::none) lines.push_back(damaged_line(name, survey));
    }
    const std::string text = lines.size() > 1 ? aligned(lines) : "No graphs in this directory.\n";
    // What cannot be written out (standard output closed or full) ends with status 1.
    return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace orv
