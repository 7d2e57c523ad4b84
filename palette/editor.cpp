#include "palette/editor.h"

#include "app/run.h"
#include "storage/graph_names.h"

namespace orv {

// Placeholder until the editor lands: leaves at once.
void palette_editor(Run& run) { run.editor_used = 'y'; }

bool save_palette_file(Run& run) {
    run.file_name = graph_file_name(run.graph_name, extension_palette);
    auto bytes = palette_to_bytes(run.palette);
    bool ok = run.rgb_stream.open(run.file_name, "wb") && run.rgb_stream.write(bytes.data(), bytes.size());
    std::string reason = run.rgb_stream.error();
    if (!run.rgb_stream.close() && ok) {
        ok = false;
        reason = run.rgb_stream.error();
    }
    if (!ok) report_problem(run, "The colors were not saved: " + run.file_name + ": " + reason + ".");
    return ok;
}

}  // namespace orv
