/*
 * Writes the board's screen to a PNG file and has that done at each return to text mode.
 * SnapshotHook gives the board a callback that runs write_snapshot and reports a failure to the
 * run. The writer sends the PNG through a WholeFile's stream as start, rows from 0 up, then
 * finish, and commits only when all of them succeeded.
 */
#include "app/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "board/png_writer.h"
#include "storage/graph_names.h"
#include "storage/whole_file.h"

namespace orv {

namespace {
// A PNG step that failed: the system's reason when a write to the file
// failed, libpng's words otherwise. error is errno's value right after the step.
Result png_failure(std::FILE* file, const IndexedPngStream& png, int error) {
    if (std::ferror(file) != 0 && error != 0) return Result::system_failure(error);
    return Result::failure(0, png.error());
}
}  // namespace

Result write_snapshot(const MemoryBoard& board, const std::string& path) {
    if (has_graph_extension(path))
        return Result::failure(
            0, "a name ending in .prm, .deep, .grf, .rgb or .notes is a graph's file; no snapshot is written there");
    WholeFile file;
    if (Result opened = file.open(path, IfTargetExists::replace_file); !opened) return opened;
    IndexedPngStream png;
    const std::array<uint8_t, 768> colours = board.shown_colours();
    // errno is cleared before each step because a successful call may leave an old value there,
    // which png_failure would then give as the reason.
    errno = 0;
    if (!png.start(file.stream(), screen_width, screen_height, colours.data()))
        return png_failure(file.stream(), png, errno);
    for (int row = 0; row < screen_height; ++row) {
        errno = 0;
        if (!png.write_row(board.screen().data() + static_cast<size_t>(row) * screen_width))
            return png_failure(file.stream(), png, errno);
    }
    errno = 0;
    if (!png.finish()) return png_failure(file.stream(), png, errno);
    return file.commit();
}

SnapshotHook::SnapshotHook(MemoryBoard& board, Run& run, std::string path) : board_(board) {
    // The callback holds a reference to run, so run must outlive this object, whose destructor
    // takes the callback off the board.
    board_.set_text_mode_hook([&run, path = std::move(path)](const MemoryBoard& shown) {
        const Result written = write_snapshot(shown, path);
        if (!written) report_problem(run, "The snapshot was not written: " + path + ": " + written.reason() + ".");
    });
}

SnapshotHook::~SnapshotHook() { board_.set_text_mode_hook(nullptr); }

}  // namespace orv
