// The snapshot (ORVANTIS_SNAPSHOT=FILE.png): every return of the board to
// text mode writes its picture, through the colours it shows, to FILE.png
// as an indexed PNG, by storage's whole-file writer: into a temporary file
// beside it that then takes its place. An earlier snapshot (a regular file
// of one name) is replaced; a symbolic link, FIFO, device, directory or a
// file with other names at FILE.png is refused and left as it is, never
// opened, and so is a name ending in .prm, .deep, .grf, .rgb or .notes, which is, or would
// be taken for, a graph's own file. A snapshot that fails leaves whatever
// was at FILE.png as it was, and the run reports it: the reason on the
// console and under the summary, and the run ends with status 1.
#pragma once

#include <string>

#include "app/run.h"
#include "board/memory_board.h"
#include "storage/result.h"

namespace orv {

// Writes the board's picture to path; the reasons are said of path.
Result write_snapshot(const MemoryBoard& board, const std::string& path);

// While it lives, every return to text mode of board writes the snapshot
// to path and reports a failure to run.
class SnapshotHook {
public:
    SnapshotHook(MemoryBoard& board, Run& run, std::string path);
    ~SnapshotHook();
    SnapshotHook(const SnapshotHook&) = delete;
    SnapshotHook& operator=(const SnapshotHook&) = delete;

private:
    MemoryBoard& board_;
};

}  // namespace orv
