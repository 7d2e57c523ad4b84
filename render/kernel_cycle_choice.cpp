#include "render/kernel_cycle_choice.h"

#include <algorithm>

namespace orv {

namespace {
// The checks cost about a tenth of a step per step (measured on the vector
// kernels: 8 to 10 % on views where they spare nothing); they pay where
// they spare more than that.
bool pays(int64_t spared, int64_t steps) { return spared * 10 > steps; }
}  // namespace

bool CycleChoice::check_next() { return mode_ != Mode::unchecked; }

void CycleChoice::checked(int64_t steps, int64_t spared) {
    recent_steps_ = recent_steps_ / 2 + steps;
    recent_spared_ = recent_spared_ / 2 + spared;
    if (pays(recent_spared_, recent_steps_)) {
        mode_ = Mode::checking;
        wait_ = 1;
        return;
    }
    // Out of checking, each checked piece is judged on its own.
    recent_steps_ = recent_spared_ = 0;
    // Unchecked already: the piece was claimed before checking stopped,
    // and the choice stands.
    if (mode_ == Mode::unchecked) return;
    if (mode_ == Mode::probing) wait_ = std::min(2 * wait_, longest_wait);
    mode_ = Mode::unchecked;
    hopeful_ = 0;
}

void CycleChoice::unchecked(int64_t steps, int64_t at_limit, int16_t max_iter) {
    if (mode_ != Mode::unchecked) return;
    // The most the checks could have spared: every point at the limit
    // stopped at once.
    const int64_t spared_at_most = at_limit * max_iter;
    if (!pays(spared_at_most, steps - spared_at_most)) return;
    if (++hopeful_ < wait_) return;
    mode_ = Mode::probing;
    hopeful_ = 0;
}

}  // namespace orv
