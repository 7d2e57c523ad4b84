#include "storage/graph_survey.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "storage/binary_file.h"
#include "storage/graph_moves.h"
#include "storage/graph_names.h"
#include "storage/stored_graph.h"

namespace orv {

namespace {

GraphSurvey& unusable(GraphSurvey& survey, std::string file, Result reason) {
    survey.state = SurveyState::unusable;
    survey.file = std::move(file);
    survey.reason = std::move(reason);
    return survey;
}

// The size of the raster (0 when there is none); false, with the survey
// unusable, when something else than a regular file stands there.
bool raster_size(const std::string& name, GraphSurvey& survey, long& size) {
    size = 0;
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return true;
    if (!S_ISREG(status.st_mode)) {
        unusable(survey, name, Result::failure(0, irregular_file_reason(name)));
        return false;
    }
    size = static_cast<long>(status.st_size);
    return true;
}

// Reads as much of the record as there is (up to its 28 bytes); got is 0
// for a missing record. False, with the survey unusable, when it cannot be read.
bool read_record(const std::string& name, GraphSurvey& survey, uint8_t* bytes, size_t& got) {
    got = 0;
    BinaryFile file;
    if (Result opened = file.open(name, "rb"); !opened) {
        if (opened.error_number() == ENOENT) return true;
        unusable(survey, name, std::move(opened));
        return false;
    }
    if (Result read = file.read(bytes, record_size, got); !read) {
        unusable(survey, name, std::move(read));
        return false;
    }
    return true;
}

// The name of a graph's record or raster file, without its extension; empty
// for any other file.
std::string graph_name_of_file(const struct dirent& entry) {
    const std::string_view file(entry.d_name);
    for (std::string_view extension : {extension_parameters, extension_deep, extension_raster}) {
        if (!file.ends_with(extension) || file.size() == extension.size()) continue;
        std::string name(file.substr(0, file.size() - extension.size()));
        if (name.front() == '.') return {};  // hidden, as no graph name is
        if (entry.d_type == DT_REG) return name;
        struct stat status {};
        if (entry.d_type == DT_UNKNOWN && ::lstat(entry.d_name, &status) == 0 && S_ISREG(status.st_mode)) return name;
        return {};
    }
    return {};
}

// A name with a deep record: the record, read as open_graph reads it.
// An empty standard record beside it (what a cut-off start leaves) is
// passed over; anything else there makes two records.
void survey_deep(const std::string& graph_name, long raster_bytes, GraphSurvey& survey) {
    const std::string record = graph_file_name(graph_name, extension_parameters);
    const std::string deep = graph_file_name(graph_name, extension_deep);
    switch (record_beside_deep(record)) {
    case BesideDeep::nothing: break;
    case BesideDeep::irregular: unusable(survey, record, Result::failure(0, irregular_file_reason(record))); return;
    case BesideDeep::second_record: survey.state = SurveyState::two_records; return;
    }
    BinaryFile file;
    Result read = file.open(deep, "rb");
    if (read) read = read_deep_record(file, survey.deep);
    if (!read) {
        unusable(survey, deep, std::move(read));
        return;
    }
    survey.state = SurveyState::stored;
    survey.format = RecordFormat::deep;
    survey.rows_stored = raster_bytes > 0 ? rows_to_take(survey.deep.rows_done, static_cast<size_t>(raster_bytes)) : 0;
}

}  // namespace

GraphSurvey survey_graph(const std::string& graph_name) {
    GraphSurvey survey;
    const std::string record = graph_file_name(graph_name, extension_parameters);
    const std::string raster = graph_file_name(graph_name, extension_raster);
    long size = 0;
    if (!raster_size(raster, survey, size)) return survey;
    if (name_exists(graph_file_name(graph_name, extension_deep))) {
        survey_deep(graph_name, size, survey);
    } else {
        uint8_t bytes[record_size] = {};
        size_t got = 0;
        if (!read_record(record, survey, bytes, got)) return survey;
        if (!check_record(bytes, got)) {
            if (size == 0) return survey;  // a record cut short (or none) beside no rows: no graph
            survey.record_length = got;
            survey.state = name_exists(record) ? SurveyState::damaged_record : SurveyState::missing_record;
            return survey;
        }
        survey.state = SurveyState::stored;
        survey.format = RecordFormat::standard;
        survey.params = decode_record(bytes);
        survey.rows_stored = size > 0 ? rows_to_take(survey.params.rows_done, static_cast<size_t>(size)) : 0;
    }
    if (survey.state == SurveyState::stored)
        survey.notes_problem = read_graph_notes(graph_name, survey.notes, survey.has_notes);
    return survey;
}

Result graph_names_here(std::vector<std::string>& names) {
    names.clear();
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return Result::system_failure(errno);
    errno = 0;
    while (const struct dirent* entry = ::readdir(directory)) {
        if (std::string name = graph_name_of_file(*entry); !name.empty()) names.push_back(std::move(name));
        errno = 0;
    }
    const int error = errno;
    (void)::closedir(directory);
    if (error != 0) return Result::system_failure(error);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return {};
}

}  // namespace orv
