#include "render/scan.h"

#include "app/run.h"
#include "console/interrupts.h"
#include "render/row_source.h"
#include "storage/graph_store.h"

namespace orv {

bool scan_rows(Run& run) {
    ScanJob job;
    job.c_re = column_real_parts(run.x_origin, run.step);
    job.first_c_im = run.c_im;
    job.step = run.step;
    job.rows = run.start_row + 1;
    job.max_iter = run.params.max_iter;
    job.test = run.escape_test();
    job.threads = run.render.threads > 0 ? run.render.threads : scan_thread_count();
    job.kernel = run.render.kernel;
    // The window keeps answering while the next row is still being computed.
    job.while_waiting = [&run] { run.board.pump(); };
    RowSource rows(job);
    const ReportProblem report = problem_reporter(run);

    bool stored = true;
    int16_t row = run.start_row;
    do {
        const int16_t* counts = rows.next();
        for (int16_t column = 0; column < row_length; ++column) {
            auto colour = static_cast<int16_t>(counts[column] / run.scaling);
            run.files.row_buffer[static_cast<size_t>(column)] = static_cast<uint8_t>(colour & 0xFF);
            run.board.board_set_color(static_cast<uint32_t>(static_cast<int32_t>(colour)));
            run.board.board_draw_point(column, row);
        }
        --row;
        if (!append_row(run.files.grf_stream, run.files.row_buffer, report)) {
            stored = false;
            break;
        }
        run.c_im = extended_add(run.c_im, run.step);
        run.params.rows_done = static_cast<int16_t>(480 - row);
        if (!store_record(run.files.prm_stream, run.params, report)) {
            // When the row cannot be taken back either, a resume still reads
            // only the rows the record on disk counts.
            (void)take_back_row(run.files.grf_stream);
            stored = false;
            break;
        }
        run.last_key = 0;
        while (run.console.key_waiting()) {
            int code = run.console.read_key();
            if (code == no_key) break;
            run.last_key = static_cast<uint8_t>(code);
        }
        int percent = (first_row - row) * 100 / 480;
        run.board.set_caption(run.graph_name + (row >= 0 ? " — " + std::to_string(percent) + "%" : std::string()));
        run.board.pump();
    } while (row >= 0 && run.last_key != key_escape && interrupt_signal() == 0);
    rows.cancel();
    run.board.set_caption(run.graph_name);
    return stored;
}

void render_missing_rows(Run& run) {
    // A scan stopped by a failed write has said so already.
    if (store_record(run.files.prm_stream, run.params, problem_reporter(run))) (void)scan_rows(run);
    close_graph_files(run.files, problem_reporter(run));
}

}  // namespace orv
