// The palette editor: a panel over the lower left of the picture with a
// colour bar of entries 1..250 and value bars for the current colour; the
// arrows move a run of entries shown in the current colour, the component
// keys recolour it live, K commits, S blends a range.
#pragma once

namespace orv {

struct Run;

void palette_editor(Run& run);

}  // namespace orv
