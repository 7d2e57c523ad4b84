// The vector kernels of the deep engine, written once over the instruction
// set. A kernel file defines ORV_DEEP_TARGET as its target attribute,
// includes this header and instantiates deep_vector_counts with a traits
// struct of its intrinsics:
//
//   Vector, Integers, Mask     doubles, 64-bit integers, a mask of lanes
//   lanes                      lanes per vector
//   splat, splat_integer, load, store, load_integers, store_integers
//   add, sub, mul, sqrt, abs   lane by lane, IEEE (no fused operations)
//   less(a, b), at_least(a, b) ordered a < b, a >= b
//   add_integers, sub_integers, and_integers, shift_left<n>
//   equal_integers, greater_integers
//   both, either, but_not(a, b) mask logic (a and not b)
//   select, select_integers(mask, a, b)  mask ? b : a
//   gather(base, index, mask)  base[index] where mask, 0 elsewhere
//   bits(mask), from_bits(bits) bit l for lane l, and back
//
// Each lane follows its own pixel with exactly the operations of
// deep_step and deep_test (render/deep_pixel.cpp), in the same order, so the
// counts are those of the scalar kernel. A lane that can take a skip
// (deep_can_skip, screened here in the vector) leaves the vector for
// deep_skips; a lane whose pixel is done takes the row's next pixel.
#pragma once

#include <cstdint>

#include "render/deep_frame.h"
#include "render/deep_reference.h"

#ifndef ORV_DEEP_TARGET
#error "define ORV_DEEP_TARGET as the kernel file's target attribute before including this header"
#endif

namespace orv {
namespace {

static_assert(deep_orbit_stride == 4, "the gathers index points as m << 2");

// Rounding in forming z and its escape value, as deep_test has it.
constexpr double vector_test_rounding = deep_unit * (1 + 0x1p-20);

template <class T>
struct DeepLanes {
    static constexpr int lanes = T::lanes;
    alignas(64) double wr[lanes], wi[lanes], dr[lanes], di[lanes], ad[lanes], e[lanes];
    alignas(64) int64_t m[lanes], k[lanes];
    int pixel[lanes];  // the run's index of the lane's pixel, -1 for none

    DeepPixel get(int lane) const {
        DeepPixel p;
        p.wr = wr[lane], p.wi = wi[lane], p.dr = dr[lane], p.di = di[lane], p.ad = ad[lane], p.e = e[lane];
        p.m = m[lane], p.k = k[lane];
        return p;
    }
    void put(int lane, const DeepPixel& p) {
        wr[lane] = p.wr, wi[lane] = p.wi, dr[lane] = p.dr, di[lane] = p.di, ad[lane] = p.ad, e[lane] = p.e;
        m[lane] = p.m, k[lane] = p.k;
    }
};

// The state of every lane in registers.
template <class T>
struct DeepVectors {
    using V = typename T::Vector;
    using I = typename T::Integers;
    V wr, wi, dr, di, ad, e, zr_ref, zi_ref;
    I m, k;
    typename T::Mask active;
    typename T::Mask skip;  // the lanes that can take a skip now

    ORV_DEEP_TARGET void load(const DeepLanes<T>& lanes, const DeepFrame& frame) {
        wr = T::load(lanes.wr), wi = T::load(lanes.wi), dr = T::load(lanes.dr), di = T::load(lanes.di);
        ad = T::load(lanes.ad), e = T::load(lanes.e);
        m = T::load_integers(lanes.m), k = T::load_integers(lanes.k);
        int busy = 0;
        for (int lane = 0; lane < T::lanes; ++lane)
            if (lanes.pixel[lane] >= 0) busy |= 1 << lane;
        active = T::from_bits(busy);
        const I index = T::template shift_left<2>(m);  // deep_orbit_stride doubles a point
        zr_ref = T::gather(&frame.orbit->re, index, active);
        zi_ref = T::gather(&frame.orbit->im, index, active);
        skip = can_skip(frame, active, index);
    }
    // deep_can_skip for the lanes of `lanes`, whose points are at `index`.
    // Spans start only where m - 1 is a multiple of their length: most
    // steps need not look.
    ORV_DEEP_TARGET typename T::Mask can_skip(const DeepFrame& frame, typename T::Mask lanes, I index) const {
        constexpr int64_t span = int64_t{1} << deep_lowest_level;
        const auto starts = T::both(lanes, T::equal_integers(T::and_integers(T::sub_integers(m, T::splat_integer(1)),
                                                                             T::splat_integer(span - 1)),
                                                             T::splat_integer(0)));
        if (T::bits(starts) == 0) return starts;
        const auto fits = T::but_not(starts, T::greater_integers(T::add_integers(k, T::splat_integer(span - 1)),
                                                                 T::splat_integer(frame.limit)));
        const V radius = T::gather(&frame.orbit->radius, index, fits);
        return T::both(fits, T::less(T::add(T::add(T::abs(wr), T::abs(wi)), e), radius));
    }
    ORV_DEEP_TARGET void store(DeepLanes<T>& lanes) const {
        T::store(lanes.wr, wr), T::store(lanes.wi, wi), T::store(lanes.e, e);
        T::store_integers(lanes.m, m), T::store_integers(lanes.k, k);
    }
};

// Starts the run's next pixel in a lane, or leaves the lane empty.
template <class T>
ORV_DEEP_TARGET void start_lane(const DeepFrame& frame, int y, int first, int n, int& next, DeepLanes<T>& lanes,
                                int lane) {
    if (next >= n) {
        lanes.pixel[lane] = -1;
        lanes.put(lane, DeepPixel{});
        lanes.m[lane] = 0;
        return;
    }
    lanes.pixel[lane] = next;
    lanes.put(lane, deep_start(frame, first + next, y));
    ++next;
}

struct StepOutcome {
    int done;     // lanes whose pixel is done
    int limit;    // of them, at the limit
    int escaped;  // of them, escaped
};

// One step in every lane, as deep_step takes it.
template <class T>
ORV_DEEP_TARGET void vector_advance(const DeepFrame& frame, DeepVectors<T>& v) {
    using V = typename T::Vector;
    const V s = T::splat(frame.scale);
    const V two = T::splat(2.0);
    const V ur = T::mul(s, v.wr), ui = T::mul(s, v.wi);
    const V tr = T::add(T::add(v.zr_ref, v.zr_ref), ur);
    const V ti = T::add(T::add(v.zi_ref, v.zi_ref), ui);
    const V nwr = T::add(T::sub(T::mul(tr, v.wr), T::mul(ti, v.wi)), v.dr);
    const V nwi = T::add(T::add(T::mul(tr, v.wi), T::mul(ti, v.wr)), v.di);
    const V zr0 = T::add(v.zr_ref, ur), zi0 = T::add(v.zi_ref, ui);
    const V growth = T::mul(two, T::sqrt(T::add(T::mul(zr0, zr0), T::mul(zi0, zi0))));
    const V aw = T::add(T::abs(v.wr), T::abs(v.wi));
    const V at = T::add(T::abs(tr), T::abs(ti));
    const V a_ref0 = T::add(T::abs(v.zr_ref), T::abs(v.zi_ref));
    const V e0 = v.e;
    v.e = T::add(T::mul(T::add(growth, T::mul(s, e0)), e0),
                 T::mul(T::splat(deep_step_rounding), T::add(T::mul(T::add(a_ref0, at), T::add(aw, e0)), v.ad)));
    v.wr = nwr, v.wi = nwi;
    v.m = T::add_integers(v.m, T::splat_integer(1));
    v.k = T::add_integers(v.k, T::splat_integer(1));
}

// The test of every active lane after its step, as deep_test makes it.
template <class T>
ORV_DEEP_TARGET StepOutcome vector_test(const DeepFrame& frame, DeepVectors<T>& v) {
    using V = typename T::Vector;
    const V s = T::splat(frame.scale);
    const V two = T::splat(2.0);
    const auto at_limit = T::both(v.active, T::greater_integers(v.k, T::splat_integer(frame.limit)));
    const auto going = T::but_not(v.active, at_limit);
    const auto index = T::template shift_left<2>(v.m);
    v.zr_ref = T::gather(&frame.orbit->re, index, going);
    v.zi_ref = T::gather(&frame.orbit->im, index, going);
    const V ur1 = T::mul(s, v.wr), ui1 = T::mul(s, v.wi);
    const V zr = T::add(v.zr_ref, ur1), zi = T::add(v.zi_ref, ui1);
    const V az = T::add(T::abs(zr), T::abs(zi));
    const V a_ref = T::add(T::abs(v.zr_ref), T::abs(v.zi_ref));
    const V rounding = T::splat(vector_test_rounding);
    const V ez = T::add(T::mul(s, v.e), T::mul(rounding, T::add(a_ref, az)));
    V value, band;
    if (frame.test == EscapeTest::square) {
        value = T::add(T::mul(zr, zr), T::mul(zi, zi));
        band = T::add(T::add(T::mul(T::mul(two, az), ez), T::mul(ez, ez)),
                      T::mul(T::splat(2 * vector_test_rounding), value));
    } else {
        value = az;
        band = T::add(T::mul(two, ez), T::mul(rounding, value));
    }
    const auto escaped = T::both(going, T::at_least(T::sub(value, band), two));
    const auto stays = T::both(going, T::less(T::add(value, band), two));
    const auto unsure = T::but_not(T::but_not(going, escaped), stays);
    const V au = T::add(T::abs(ur1), T::abs(ui1));
    const auto rebase = T::both(stays,
                                T::either(T::less(az, au), T::equal_integers(v.m, T::splat_integer(frame.last))));
    // A rebased lane is at m = 0, where no span starts.
    v.skip = v.can_skip(frame, T::but_not(stays, rebase), index);
    const V inverse = T::splat(frame.inverse_scale);
    v.wr = T::select(rebase, v.wr, T::mul(zr, inverse));
    v.wi = T::select(rebase, v.wi, T::mul(zi, inverse));
    v.e = T::select(rebase, v.e, T::mul(ez, inverse));
    v.m = T::select_integers(rebase, v.m, T::splat_integer(0));
    v.zr_ref = T::select(rebase, v.zr_ref, T::splat(0.0));
    v.zi_ref = T::select(rebase, v.zi_ref, T::splat(0.0));
    StepOutcome outcome;
    outcome.limit = T::bits(at_limit);
    outcome.escaped = T::bits(escaped);
    outcome.done = outcome.limit | outcome.escaped | T::bits(unsure);
    return outcome;
}

// The lanes of one vector: skips where they can, then one step.
template <class T>
struct DeepGroup {
    DeepLanes<T> lanes;
    DeepVectors<T> v;
};

// Skips, lane by lane, until no lane can take one (a lane whose pixel a
// skip finishes takes the next pixel, which may skip too).
template <class T>
ORV_DEEP_TARGET void group_skips(const DeepFrame& frame, int y, int first, int n, int& next, int32_t* counts,
                                 DeepStats& stats, DeepGroup<T>& group) {
    for (int skipping = T::bits(group.v.skip); skipping != 0; skipping = T::bits(group.v.skip)) {
        group.v.store(group.lanes);
        for (int lane = 0; lane < T::lanes; ++lane) {
            if (!(skipping >> lane & 1)) continue;
            DeepPixel pixel = group.lanes.get(lane);
            int32_t count = 0;
            if (deep_skips(frame, pixel, count, stats.skips) == DeepMove::done) {
                counts[group.lanes.pixel[lane]] = count;
                start_lane(frame, y, first, n, next, group.lanes, lane);
            } else {
                group.lanes.put(lane, pixel);
            }
        }
        group.v.load(group.lanes, frame);
    }
}

// The counts of the lanes a step finished; their lanes take the next pixels.
template <class T>
ORV_DEEP_TARGET void group_finish(const DeepFrame& frame, int y, int first, int n, int& next, int32_t* counts,
                                  const StepOutcome& outcome, DeepGroup<T>& group) {
    group.v.store(group.lanes);
    for (int lane = 0; lane < T::lanes; ++lane) {
        if (!(outcome.done >> lane & 1)) continue;
        int32_t count = deep_flagged;
        if (outcome.limit >> lane & 1) {
            count = frame.limit;
        } else if (outcome.escaped >> lane & 1) {
            count = static_cast<int32_t>(group.lanes.k[lane] - 1);
        }
        counts[group.lanes.pixel[lane]] = count;
        start_lane(frame, y, first, n, next, group.lanes, lane);
    }
    group.v.load(group.lanes, frame);
}

// Groups of vectors in flight at once: the step is a long chain of
// dependent operations, and independent groups fill its gaps.
constexpr int vector_groups = 3;

template <class T>
ORV_DEEP_TARGET void deep_vector_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts,
                                        DeepStats& stats) {
    DeepGroup<T> groups[vector_groups];
    int next = 0;
    for (DeepGroup<T>& group : groups) {
        for (int lane = 0; lane < T::lanes; ++lane) start_lane(frame, y, first, n, next, group.lanes, lane);
        group.v.load(group.lanes, frame);
    }
    for (;;) {
        int active = 0;
        for (DeepGroup<T>& group : groups) {
            group_skips(frame, y, first, n, next, counts, stats, group);
            active += __builtin_popcount(static_cast<unsigned>(T::bits(group.v.active)));
        }
        if (active == 0) break;
        stats.steps += active;
        StepOutcome outcomes[vector_groups];
        for (int g = 0; g < vector_groups; ++g) {
            vector_advance(frame, groups[g].v);
            outcomes[g] = vector_test(frame, groups[g].v);
        }
        for (int g = 0; g < vector_groups; ++g)
            if (outcomes[g].done != 0) group_finish(frame, y, first, n, next, counts, outcomes[g], groups[g]);
    }
}

}  // namespace
}  // namespace orv
