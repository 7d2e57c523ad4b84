// A look at the graphs of the current directory without opening them for a
// run: no lock is taken, nothing is created or changed. It serves the list
// of every graph and tells whether a graph named elsewhere (a zoom's
// parent) is still there.
//
// What a name holds follows the rules of open_graph (storage/graph_opening.h):
// a whole record is a graph, a standard one (NAME.prm) or a deep one
// (NAME.deep), however many of its rows the raster holds (rows_stored
// counts those a resume would take); rows without a record, or beside a
// record cut short, and a name with both kinds of record are a damaged
// graph; a record cut short beside no rows is no graph at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/deep_record.h"
#include "storage/graph_notes.h"
#include "storage/graph_opening.h"
#include "storage/graph_params.h"
#include "storage/result.h"

namespace orv {

enum class SurveyState {
    none,            // nothing under the name is a graph
    stored,          // a whole record (format, params or deep, rows_stored)
    missing_record,  // rows without a record
    damaged_record,  // a record cut short (record_length bytes) beside rows
    two_records,     // a standard and a deep record
    unusable,        // a file of it is no regular file or cannot be read, or a deep record
                     // that is not one (file, reason)
};

struct GraphSurvey {
    SurveyState state = SurveyState::none;
    RecordFormat format = RecordFormat::standard;
    GraphParams params;  // a standard graph's record
    DeepRecord deep;     // a deep graph's
    int rows_stored = 0;
    size_t record_length = 0;
    std::string file;
    Result reason;
    // Its notes, as open_graph gives them.
    bool has_notes = false;
    GraphNotes notes;
    Result notes_problem;
};

GraphSurvey survey_graph(const std::string& graph_name);

// The names of the graphs of the current directory, sorted byte by byte:
// every name (not hidden) under which a record or rows are stored as
// regular files, whether or not it could be typed as a graph name. Fails
// when the directory cannot be read.
Result graph_names_here(std::vector<std::string>& names);

}  // namespace orv
