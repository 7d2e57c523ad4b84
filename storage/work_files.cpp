#include "storage/work_files.h"

#include <cerrno>
#include <utility>

#include "storage/graph_moves.h"
#include "storage/graph_names.h"
#include "storage/group_move.h"

namespace orv {

namespace {
// Rounds of locking the work files and moving aside what they hold, before
// the name is taken to be busy.
constexpr int work_file_attempts = 3;

WorkFilesOpening& fail(WorkFilesOpening& opening, WorkFilesState state, std::string file = {}, Result reason = {}) {
    opening.state = state;
    opening.file = std::move(file);
    opening.reason = std::move(reason);
    return opening;
}

// Lets go of the work files' lock after a failure: a record file this
// round made holds nothing (should it stay, it is no graph and the next
// zoom uses it). The lock of the graph shown stays.
void let_go(GraphLock& lock, bool shown) {
    if (shown) return;
    lock.release_dropping_created();
}

Naming naming_of(NamingState state, Result reason = {}) {
    Naming naming;
    naming.state = state;
    naming.reason = std::move(reason);
    return naming;
}

bool lock_work_record(GraphLock& work_lock, WorkFilesOpening& opening) {
    GraphLock::Attempt attempt = work_lock.acquire(work_parameters, true);
    switch (attempt.outcome) {
    case GraphLock::Outcome::held: return true;
    case GraphLock::Outcome::in_use: fail(opening, WorkFilesState::in_use); return false;
    case GraphLock::Outcome::missing:
    case GraphLock::Outcome::refused: break;
    }
    fail(opening, WorkFilesState::cannot_create, work_parameters, std::move(attempt.reason));
    return false;
}

// The extension of a graph file's name (".prm", ".deep", ...).
std::string extension_of(const std::string& file_name) {
    const size_t dot = file_name.rfind('.');
    return dot == std::string::npos ? std::string() : file_name.substr(dot);
}

// Moves the graph the locked work files hold to the first free last-N; its
// lock goes with it (and is let go, unless it is the graph shown's, which
// the run keeps: keep_lock). A deep graph in the work files is locked
// through last.deep: one that another program has open stays where it is.
bool move_aside(GraphLock& lock, bool keep_lock, bool shown, WorkFilesOpening& opening) {
    GraphLock deep_lock;
    if (!keep_lock && name_exists(work_deep) &&
        deep_lock.acquire(work_deep, false).outcome == GraphLock::Outcome::in_use) {
        fail(opening, WorkFilesState::in_use);
        return false;
    }
    std::string kept_as;
    if (Result kept = keep_under_free_name(work_graph_name, kept_as, opening.unsynced); !kept) {
        fail(opening, WorkFilesState::not_kept, {}, std::move(kept));
        return false;
    }
    // A lock file that cannot follow stays under its old name, still held,
    // and goes with the lock.
    (void)lock.renamed(graph_file_name(kept_as, extension_of(lock.name()).c_str()));
    opening.kept_as.push_back(kept_as);
    if (shown) opening.shown_kept_as = kept_as;
    if (!keep_lock) lock.release();
    return true;
}

// A work file that cannot be made: one that stands in the way without the
// system saying so (a file with other names) cannot be used.
void fail_to_make(WorkFilesOpening& opening, const char* file, Result reason) {
    if (reason.error_number() == 0)
        fail(opening, WorkFilesState::irregular_file, file, reason.with_context(std::string(file) + ": "));
    else fail(opening, WorkFilesState::cannot_create, file, std::move(reason));
}

// The locked, empty or missing work files become the zoom's, open.
void make_work_files(GraphLock& lock, GraphFiles& files, WorkFilesOpening& opening) {
    Result made = lock.write_access();
    if (made) made = lock.open_stream(files.prm_stream);
    if (made) made = files.prm_stream.truncate(0);
    if (!made) {
        (void)files.prm_stream.close();  // nothing was written to it
        fail_to_make(opening, work_parameters, std::move(made));
        return;
    }
    if (Result opened = files.grf_stream.open(work_raster, "wb"); !opened) {
        (void)files.prm_stream.close();
        fail_to_make(opening, work_raster, std::move(opened));
        return;
    }
    opening.state = WorkFilesState::ready;
}
}  // namespace

WorkFilesOpening open_work_files(GraphLock& work_lock, GraphLock& shown_lock, bool shown_is_work, GraphFiles& files) {
    WorkFilesOpening opening;
    for (int attempt = 0; attempt < work_file_attempts; ++attempt) {
        // The graph shown may be the work files' own: while the run holds
        // its lock (a graph it may write), that lock is the one.
        const bool shown = shown_is_work && opening.shown_kept_as.empty();
        const bool shown_lock_held = shown && shown_lock.held();
        GraphLock& lock = shown_lock_held ? shown_lock : work_lock;
        if (!shown_lock_held && !lock_work_record(work_lock, opening)) return opening;
        const NameContents contents = contents_of(work_graph_name);
        if (!contents.irregular.empty()) {
            let_go(lock, shown_lock_held);
            return fail(opening, WorkFilesState::irregular_file, {}, Result::failure(0, contents.irregular));
        }
        if (contents.holds_something) {
            if (!move_aside(lock, shown_lock_held, shown, opening)) {
                let_go(lock, shown_lock_held);
                return opening;
            }
            continue;  // the work files are made anew in the next round
        }
        make_work_files(lock, files, opening);
        if (opening.state != WorkFilesState::ready) let_go(lock, shown_lock_held);
        return opening;
    }
    return fail(opening, WorkFilesState::keep_changing);
}

Naming name_work_graph(const std::string& graph_name, RecordFormat format) {
    const std::string work_record = graph_file_name(work_graph_name, record_extension(format));
    const std::string record = graph_file_name(graph_name, record_extension(format));
    const std::string grf = graph_file_name(graph_name, extension_raster);
    const std::string rgb = graph_file_name(graph_name, extension_palette);
    for (const char* extension : graph_file_extensions)
        if (extension != extension_palette && name_exists(graph_file_name(graph_name, extension)))
            return naming_of(NamingState::name_taken);
    // Colours without their graph are not given to the zoomed graph unasked.
    if (name_exists(rgb)) return naming_of(NamingState::colours_there);
    std::vector<FileMove> moves = {{work_record, record}, {work_raster, grf}};
    // The colours and the notes go with the graph when it has them.
    for (const char* extension : {extension_palette, extension_notes}) {
        const std::string work_file = graph_file_name(work_graph_name, extension);
        if (name_exists(work_file)) moves.push_back({work_file, graph_file_name(graph_name, extension)});
    }
    const GroupMove moved = move_as_group(work_graph_name, moves);
    if (moved.state == GroupMoveState::moved) {
        Naming named = naming_of(NamingState::named);
        named.unsynced = moved.unsynced;
        return named;
    }
    // Made by someone else since the look just now.
    if (moved.state == GroupMoveState::not_moved && moved.reason.error_number() == EEXIST)
        return naming_of(NamingState::name_taken);
    if (moved.failed_at == not_begun) return naming_of(NamingState::not_begun, moved.reason);
    const NamingState state = moved.state == GroupMoveState::split ? NamingState::split : NamingState::not_moved;
    Naming failed = naming_of(state, moved.reason);
    failed.file = moves[moved.failed_at].from;
    failed.target = moves[moved.failed_at].to;
    return failed;
}

}  // namespace orv
