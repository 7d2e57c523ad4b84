// Whether the pieces of a scan check their orbits for cycles, chosen by what
// the pieces before them found.
//
// A kernel's cycle checks (Brent's method) cost every step of every lane
// about a tenth more. They pay where orbits become exactly periodic well
// before the limit, inside the set, where they cut the work twentyfold; on
// boundary views, whose points escape, and on minibrot views, whose orbits
// repeat only after the limit, they spare nothing. Both ways give the same
// counts, so the choice is one of speed alone:
//
// - A scan starts checking: unchecked pieces inside the set cost up to the
//   whole limit per point, checked ones on the boundary only a tenth more.
// - Checked pieces say what they spared. Once the recent ones spared less
//   than a tenth of the steps they took, checking stops.
// - Unchecked pieces say how many points ran to the limit. Where even every
//   one of them stopped at once would not have paid for the checks, the
//   checks stay off; otherwise checking starts again on probation after 1,
//   2, 4, ... such pieces (up to 64): the first checked piece to report
//   decides, and the wait doubles with every probe that did not pay and
//   starts over when one did. (One thread probes with one piece; with
//   several, the pieces claimed before that report check too, since an
//   unchecked piece inside the set costs far more than a checked one
//   outside it.)
//
// Not safe to call from several threads at once; the row pipeline calls it
// under its lock.
#pragma once

#include <cstdint>

namespace orv {

class CycleChoice {
public:
    // Whether the next piece checks for cycles.
    bool check_next();
    // What a checked piece found: the steps its points took (the sum of
    // its counts, less the steps spared) and the steps the checks spared.
    void checked(int64_t steps, int64_t spared);
    // What an unchecked piece found: the steps its points took and how many
    // of them ran to the limit, max_iter.
    void unchecked(int64_t steps, int64_t at_limit, int16_t max_iter);

    // The longest wait between probes, in hopeful unchecked pieces.
    static constexpr int longest_wait = 64;

private:
    enum class Mode { checking, probing, unchecked };
    Mode mode_ = Mode::checking;
    // Steps taken and spared by the recent checked pieces, each piece
    // weighing twice the one before it.
    int64_t recent_steps_ = 0, recent_spared_ = 0;
    int wait_ = 1;     // hopeful unchecked pieces before the next probe
    int hopeful_ = 0;  // of them since checking last stopped
};

}  // namespace orv
