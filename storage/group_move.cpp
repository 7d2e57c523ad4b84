#include "storage/group_move.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string_view>

#include "storage/binary_file.h"
#include "storage/graph_moves.h"
#include "storage/process_owner.h"
#include "storage/whole_file.h"

namespace orv {

namespace {
constexpr std::string_view record_header = "orvantis group move 1";
constexpr std::string_view record_suffix = ".moving";
// Far more than a record of a graph's few files needs.
constexpr size_t record_limit = size_t{64} * 1024;

struct PlannedMove {
    FileMove names;
    unsigned long long device = 0, inode = 0;
};

struct IntentRecord {
    ProcessOwner owner;
    std::vector<PlannedMove> moves;
};

std::string record_text(const IntentRecord& record) {
    std::string text = std::string(record_header) + "\nowner " + owner_line(record.owner);
    for (const PlannedMove& move : record.moves)
        text += std::to_string(move.device) + " " + std::to_string(move.inode) + " " + move.names.from + " " +
                move.names.to + "\n";
    return text;
}

std::optional<IntentRecord> parse_record(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != record_header || !std::getline(lines, line) ||
        line.rfind("owner ", 0) != 0)
        return std::nullopt;
    IntentRecord record;
    const std::optional<ProcessOwner> owner = parse_owner_line(std::string_view(line).substr(6));
    if (!owner) return std::nullopt;
    record.owner = *owner;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PlannedMove move;
        std::string rest;
        if (!(fields >> move.device >> move.inode >> move.names.from >> move.names.to) || (fields >> rest))
            return std::nullopt;
        record.moves.push_back(std::move(move));
    }
    if (record.moves.empty()) return std::nullopt;
    return record;
}

// Whether the name leads to the very file the move is about.
bool holds_the_file(const std::string& name, const PlannedMove& move) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 && status.st_dev == move.device && status.st_ino == move.inode;
}

// Where the file of a move is now.
enum class Place { old_name, new_name, blocked, elsewhere };
Place place_of(const PlannedMove& move) {
    if (holds_the_file(move.names.to, move)) return Place::new_name;
    if (holds_the_file(move.names.from, move)) return name_exists(move.names.to) ? Place::blocked : Place::old_name;
    return Place::elsewhere;
}

// Puts the files of the moves before `end` back under their old names.
bool put_back(const IntentRecord& record, size_t end) {
    bool whole = true;
    for (size_t i = end; i-- > 0;) {
        const PlannedMove& move = record.moves[i];
        if (place_of(move) != Place::new_name) continue;
        if (!rename_without_replacing(move.names.to, move.names.from) && place_of(move) != Place::old_name)
            whole = false;
    }
    return whole;
}

// Moves each file still under its old name to its new one; when one cannot
// go, those moved go back. Every step is judged by where the file is
// afterwards, so two programs finishing the same record at once agree.
GroupMove carry_out(const IntentRecord& record) {
    for (size_t i = 0; i < record.moves.size(); ++i) {
        const PlannedMove& move = record.moves[i];
        Result failure;
        switch (place_of(move)) {
        case Place::new_name:
        case Place::elsewhere: continue;
        case Place::blocked: failure = Result::failure(EEXIST, move.names.to + " exists"); break;
        case Place::old_name:
            failure = rename_without_replacing(move.names.from, move.names.to);
            if (failure || place_of(move) == Place::new_name) continue;
            break;
        }
        GroupMove outcome;
        outcome.state = put_back(record, i) ? GroupMoveState::not_moved : GroupMoveState::split;
        outcome.reason = failure;
        outcome.failed_at = i;
        return outcome;
    }
    return {};
}

// The record read from its file; nothing when it is no record of ours.
std::optional<IntentRecord> read_record(const std::string& name, Result& problem) {
    BinaryFile file;
    std::string text(record_limit, '\0');
    size_t got = 0;
    problem = file.open(name, "rb");
    if (problem) problem = file.read(reinterpret_cast<uint8_t*>(text.data()), text.size(), got);
    if (!problem) return std::nullopt;
    text.resize(got);
    std::optional<IntentRecord> record = parse_record(text);
    if (!record) problem = Result::failure(0, "it is not an intent record Orvantis can read");
    return record;
}

// Removes the record of a move that is over, once its renames are on the
// disk; a record whose renames cannot be synced stays to be finished again.
Result close_record(const std::string& name) {
    if (Result synced = sync_directory("."); !synced) return synced;
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return Result::system_failure(errno);
    return {};
}

// The old or the new names of the record's files, as a list.
std::string names_text(const IntentRecord& record, bool new_names) {
    std::string text;
    for (const PlannedMove& move : record.moves)
        text += (text.empty() ? "" : ", ") + (new_names ? move.names.to : move.names.from);
    return text;
}

// Finishes the record of a dead program; what to tell the user, or nothing.
std::string finish_record(const std::string& name, const IntentRecord& record) {
    bool pending = false;
    for (const PlannedMove& move : record.moves) pending = pending || place_of(move) != Place::new_name;
    const GroupMove outcome = carry_out(record);
    const std::string left = "A move of files that a stopped Orvantis left half done ";
    if (outcome.state == GroupMoveState::split)
        return left + "cannot be finished (" + outcome.reason.reason() + "); " + name + " is kept to try again.";
    const Result closed = close_record(name);
    std::string told;
    if (outcome.state == GroupMoveState::not_moved)
        told = left + "was undone (" + outcome.reason.reason() + "): the files are " + names_text(record, false) +
               " again.";
    else if (pending)
        told = left + "was finished: " + names_text(record, false) + " are " + names_text(record, true) + " now.";
    if (!closed) told += (told.empty() ? "" : " ") + name + " could not be removed: " + closed.reason() + ".";
    return told;
}

// Writes the record of a move this program is about to make.
Result write_record(const std::string& name, const IntentRecord& record) {
    const std::string text = record_text(record);
    Result written = write_whole_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                      IfTargetExists::refuse);
    if (written) written = sync_directory(".");
    return written.with_context("the record of the move (" + name + ") cannot be written: ");
}

// The record of the move planned, each file known by its device and inode.
Result plan(const std::vector<FileMove>& moves, IntentRecord& record) {
    record.owner = this_process();
    for (const FileMove& move : moves) {
        struct stat status {};
        if (::lstat(move.from.c_str(), &status) != 0)
            return Result::system_failure(errno).with_context(move.from + ": ");
        record.moves.push_back({move, static_cast<unsigned long long>(status.st_dev),
                                static_cast<unsigned long long>(status.st_ino)});
    }
    return {};
}

// Finishes a record a dead program left under the name; false when a live
// program's record is there.
bool clear_earlier_record(const std::string& name) {
    Result problem;
    const std::optional<IntentRecord> earlier = read_record(name, problem);
    if (!earlier || !owner_is_gone(earlier->owner)) return false;
    (void)finish_record(name, *earlier);
    return !name_exists(name);
}
}  // namespace

std::string intent_record_name(const std::string& group) { return "." + group + std::string(record_suffix); }

GroupMove move_as_group(const std::string& group, const std::vector<FileMove>& moves) {
    GroupMove outcome;
    outcome.state = GroupMoveState::not_moved;
    outcome.failed_at = not_begun;
    IntentRecord record;
    outcome.reason = plan(moves, record);
    if (!outcome.reason) return outcome;
    const std::string name = intent_record_name(group);
    if (name_exists(name) && !clear_earlier_record(name)) {
        outcome.reason = Result::failure(EBUSY, "another move of " + group + "'s files is not finished (" + name + ")");
        return outcome;
    }
    outcome.reason = write_record(name, record);
    if (!outcome.reason) return outcome;
    outcome = carry_out(record);
    if (outcome.state == GroupMoveState::split) return outcome;  // the record stays for the next start
    const Result closed = close_record(name);
    if (outcome.state == GroupMoveState::moved) outcome.unsynced = closed;
    return outcome;
}

std::vector<std::string> finish_interrupted_moves() {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(".")) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name = entry->d_name;
            if (name.size() > record_suffix.size() + 1 && name.front() == '.' && name.ends_with(record_suffix))
                names.emplace_back(name);
        }
        (void)::closedir(directory);
    }
    std::vector<std::string> told;
    for (const std::string& name : names) {
        Result problem;
        const std::optional<IntentRecord> record = read_record(name, problem);
        if (!record) {
            told.push_back(name + " cannot be read (" + problem.reason() + "); it is left as it is.");
            continue;
        }
        if (!owner_is_gone(record->owner)) continue;  // its program is still at it
        if (std::string message = finish_record(name, *record); !message.empty()) told.push_back(std::move(message));
    }
    return told;
}

}  // namespace orv
