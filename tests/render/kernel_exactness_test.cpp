// Every registered kernel against the straightforward x87 reference, count for
// count, and the AVX2 and AVX-512 steps against the x87 step, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/escape.h"
#include "render/kernel_avx2.h"
#include "render/kernel_avx512.h"
#include "render/kernel_scalar.h"
#include "render/kernels.h"

namespace orv {
namespace {

// Holds the registered kernels to the reference count for count, and the vector steps to
// escape_step bit for bit. Counts are reached through the kernel registry, single steps and escape
// screens through the hooks listed in vector_isas. Both parameterised suites skip what this CPU
// cannot run, so a pass on one machine says nothing of the instruction sets it skipped. Points are
// formed with the same chain of rounded additions for both sides, since one changed bit in c can
// change a count. The last tests tie the registry to the table of fast kernels, so that a new
// kernel cannot go without tests.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// NaN results need only both be NaN; everything else must match bit for bit.
bool same_result(double expected, double actual) {
    // Just the expected value is asked: a NaN that was not expected goes on to the bit comparison
    // and fails there.
    if (std::isnan(expected)) return std::isnan(actual);
    // Bits rather than ==, so that 0.0 and -0.0 count as different.
    return same_bits(expected, actual);
}

const char* test_name(EscapeTest test) { return test == EscapeTest::square ? "square" : "sum"; }

// The columns and rows of a 640 x 480 view as the raster scan forms them.
struct View {
    double c_re[640];
    // Imaginary part of row 0, 240 steps below the centre; later rows are reached from it by
    // adding step.
    double first_c_im;
    double step;
};

// Size 3 around -0.5 gives a step of about 0.00625 and a first column at about -2.5, 320 steps
// left of the centre.
View make_view(double centre_re, double centre_im, double size) {
    View view{};
    // Divided in long double and rounded to double once; the lines below work from this rounded
    // step, not from the exact quotient.
    view.step = static_cast<double>(static_cast<long double>(size) / 480.0L);
    view.c_re[0] = static_cast<double>(static_cast<long double>(centre_re) - 320.0L * view.step);
    // Each column starts from the stored one before it, so rounding errors add up along the row.
    // Working out centre + (i - 320) * step afresh would give other last bits in places, and so
    // other points.
    for (int i = 1; i < 640; ++i) view.c_re[i] = extended_add(view.c_re[i - 1], view.step);
    view.first_c_im = static_cast<double>(static_cast<long double>(centre_im) - 240.0L * view.step);
    return view;
}

// Tests the build rather than a kernel: compiler options that change how floating point is
// evaluated would break the exactness all the other tests rest on.
TEST(ExtendedEvaluation, BuildKeepsX87RoundingAndNoContraction) {
    // 1 + 2^-53 + 2^-66: in 64 bits the 2^-66 goes and 1 + 2^-53 is a tie
    // that rounds to 1; in double alone the sum is above the tie.
    volatile long double tiny = 0x1.0008p-53L;
    // volatile keeps the compiler from folding the sums in advance, where the rounding need not be
    // that of the running code.
    volatile double tiny_double = 0x1.0008p-53;
    EXPECT_EQ(static_cast<double>(1.0L + tiny), 1.0);
    // In double the sum lies above the midpoint between 1 and 1 + 2^-52, so it rounds up.
    EXPECT_NE(1.0 + tiny_double, 1.0);
    // a*b - c must not become fma(a, b, -c).
    volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = 1.0;
    // The exact product is 1 - 2^-60, which double rounds to 1. A fused operation, or 64-bit
    // intermediates, would keep the small term and leave -2^-60.
    EXPECT_EQ(a * b - c, 0.0);
}

// One point with its expected count under each escape test.
struct CountCase {
    double c_re, c_im;
    int16_t max_iter;
    int16_t sum, square;
};

TEST(KernelCounts, DescribedExamplesForEveryKernel) {
    // c = 0.5 shows the two tests part: z runs 0.75, 1.0625, 1.6289, 3.15. The square 2.65 of the
    // third is past 2, so square counts 3, while sum still finds 1.6289 below 2 and counts 4.
    // Limits of 0 and -5 give 1, as a step is taken before the limit is looked at. For c = -2 the
    // first step lands on 2 exactly, which is already outside.
    const CountCase cases[] = {
        {0.0, 0.0, 250, 250, 250}, {-1.0, 0.0, 250, 250, 250},   {-2.0, 0.0, 250, 1, 1},   {0.0, 1.0, 250, 1, 1},
        {3.0, 0.0, 250, 1, 1},     {0.5, 0.0, 250, 4, 3},        {-1.5, 0.0, 250, 250, 6}, {0.3, 0.0, 250, 11, 11},
        {-0.75, 0.1, 250, 31, 29}, {0.25, 0.0, 250, 250, 250},   {0.0, 0.0, 1, 1, 1},      {0.25, 0.0, 0, 1, 1},
        {-0.75, 0.1, -5, 1, 1},    {0.0, 0.0, 2500, 2500, 2500},
    };
    // Starts at 0, so the reference itself is held to these numbers too.
    for (int k = 0; k < kernel_count(); ++k) {
        const RowKernel& kernel = kernel_at(k);
        for (const CountCase& example : cases) {
            for (EscapeTest test : {EscapeTest::sum, EscapeTest::square}) {
                // No count is negative, so a kernel that writes nothing fails. The point is passed
                // as a row of length 1.
                int16_t count = -1;
                kernel.counts(&example.c_re, 1, example.c_im, example.max_iter, test, &count);
                EXPECT_EQ(count, test == EscapeTest::sum ? example.sum : example.square)
                    << kernel.name << " " << test_name(test) << " c=" << example.c_re << "+" << example.c_im
                    << "i max_iter=" << example.max_iter;
            }
        }
    }
}

// Points where plain double arithmetic (no 64-bit intermediates) gives a
// different count, found by search; the kernels must give the extended one.
struct DivergentPoint {
    double c_re, c_im;
    EscapeTest test;
    int16_t max_iter, count;
};

// The loop in 53-bit arithmetic alone, the wrong answer the points below are chosen to expose. It
// starts from z = c and returns at least 1.
int16_t plain_double_count(double c_re, double c_im, EscapeTest test, int16_t max_iter) {
    // volatile makes each z a stored double, so no extra precision is carried from one step to the
    // next.
    volatile double zr = c_re, zi = c_im;
    int16_t count = 0;
    for (;;) {
        // Both parts are worked out from the old z before either is overwritten.
        double re = zr * zr - zi * zi;
        double im = zr * zi * 2.0;
        zr = re + c_re;
        zi = im + c_im;
        // The limit comes before the escape test, so a point that leaves on the very last step
        // still counts as max_iter.
        if (++count >= max_iter) return count;
        // Phrased as staying inside, so that a NaN, which fails both comparisons, ends the loop.
        bool inside = test == EscapeTest::square ? zr * zr + zi * zi < 2.0 : 2.0 > std::fabs(zr) + std::fabs(zi);
        if (!inside) return count;
    }
}

TEST(KernelCounts, PointsWherePlainDoubleArithmeticDiffers) {
    // Hex literals name the exact doubles; a shortened decimal would move a point to a neighbour
    // where the two counts may agree.
    const DivergentPoint points[] = {
        {-0x1.6c3043489369ap-1, 0x1.d38c39aa3fd8cp-3, EscapeTest::sum, 2500, 1519},
        {-0x1.1855ea9c3a5acp+0, 0x1.dee784dbbf30cp-3, EscapeTest::sum, 2500, 1889},
        {-0x1.7cbeed71e6917p-1, 0x1.0dfaf9959bb04p-3, EscapeTest::square, 2500, 678},
        {-0x1.7cbeef33e2a5dp-1, 0x1.0dfacbb141829p-3, EscapeTest::sum, 2500, 1353},
        {-0x1.7cbee43ad3c2fp-1, 0x1.0dfabd5529f88p-3, EscapeTest::sum, 2500, 1228},
        {-0x1.7cbee43dcb5c2p-1, 0x1.0dfabd5b363cbp-3, EscapeTest::square, 2500, 1445},
        {-0x1.7cbee43d63a8bp-1, 0x1.0dfabd5a9f20ep-3, EscapeTest::square, 2500, 2426},
        {-0x1.7cbee43d63eaap-1, 0x1.0dfabd5a9f2a5p-3, EscapeTest::square, 2500, 2491},
        {-0x1.433673f894c9ap+0, 0x1.4e37536da65cdp-5, EscapeTest::sum, 2500, 584},
        {-0x1.3fa124e568c0fp+0, -0x1.1be0a94aa5be8p-5, EscapeTest::sum, 2500, 2414},
    };
    for (const DivergentPoint& point : points) {
        // Proves that the point still tells the arithmetics apart. If plain double gave the same
        // count here, the kernel checks below would show nothing about extended rounding.
        ASSERT_NE(plain_double_count(point.c_re, point.c_im, point.test, point.max_iter), point.count);
        for (int k = 0; k < kernel_count(); ++k) {
            int16_t count = -1;
            kernel_at(k).counts(&point.c_re, 1, point.c_im, point.max_iter, point.test, &count);
            EXPECT_EQ(count, point.count)
                << kernel_at(k).name << " " << std::hexfloat << point.c_re << " " << point.c_im;
        }
    }
}

// The fast kernels, each tested on its own; those this CPU cannot run are
// skipped, with the reason.
struct FastKernel {
    // Must match the registry's name letter for letter, as find_kernel looks it up by that.
    const char* name;
    const char* missing;  // why it may be absent
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const FastKernel& kernel, std::ostream* out) { *out << kernel.name; }

// Names rather than kernels, so that one this CPU lacks still appears as a skipped test. A
// registered kernel other than the reference must have an entry here, or
// EveryFastKernelHasItsOwnTests fails.
const FastKernel fast_kernels[] = {
    {"scalar-cycle", "always built in"},
    {"avx2", "no AVX2 and FMA on this CPU"},
    {"avx2-cycle", "no AVX2 and FMA on this CPU"},
    {"avx512", "no AVX-512 F, DQ and VL on this CPU"},
    {"avx512-cycle", "no AVX-512 F, DQ and VL on this CPU"},
};

const RowKernel* find_kernel(const char* name) {
    for (int k = 0; k < kernel_count(); ++k)
        if (std::strcmp(kernel_at(k).name, name) == 0) return &kernel_at(k);
    // Null is an ordinary answer here, which SetUp turns into a skip.
    return nullptr;
}

// Looks up the kernel under test before each test, so the bodies can use kernel_ without checking
// it for null.
class FastKernelCounts : public ::testing::TestWithParam<FastKernel> {
protected:
    void SetUp() override {
        kernel_ = find_kernel(GetParam().name);
        // A skip in SetUp keeps GoogleTest from running the test body, which would otherwise
        // follow a null kernel_.
        if (!kernel_) GTEST_SKIP() << GetParam().name << " not tested: " << GetParam().missing;
    }
    const RowKernel* kernel_ = nullptr;
};

// The counts of a kernel's row, through `counts` or, for a kernel with cycle
// checks, through the variant without them or the one with them that says
// what they spared (returned; -1 for the others).
enum class Variant { counts, unchecked, checked };

// The caller must know that the kernel has the variant asked for: unchecked and checked can be
// null, and they are called here without a look.
int64_t variant_counts(const RowKernel& kernel, Variant variant, const double* c_re, int n, double c_im,
                       int16_t max_iter, EscapeTest test, int16_t* counts) {
    if (variant == Variant::checked) return kernel.checked(c_re, n, c_im, max_iter, test, counts);
    (variant == Variant::unchecked ? kernel.unchecked : kernel.counts)(c_re, n, c_im, max_iter, test, counts);
    // Cannot be taken for a number of spared steps, which is 0 or more.
    return -1;
}

// Whole rows of several views, both tests, both common limits: the picture
// itself, including the tails where lanes run dry and rows shorter than a
// vector group, through every variant of the kernel. The steps the cycle
// checks say they spared are at most those of the points at the limit, and
// inside the set there are some.
TEST_P(FastKernelCounts, WholeRowsMatchTheReference) {
    struct ViewCase {
        double centre_re, centre_im, size;
    };
    const ViewCase views[] = {
        {-0.5, 0.0, 3.0},
        {-0.743643887037151, 0.131825904205330, 1e-9},
        {-0.743643887037151, 0.131825904205330, 1e-13},
        {-0.2, 0.0, 0.5},
        {-1.25, 0.0, 0.02},
        // A minibrot of period 78: its orbits repeat mostly only after 2500 steps.
        {-0.74364417201296329, 0.1318253973950327, 1e-6},
        // Orbits that become periodic late, after 500 to 8000 steps.
        {-1.7686, 0.0, 0.004},
    };
    // Row 240 is the centre row, so in the views centred on 0 it runs along or right beside the
    // real axis, with a neighbour on each side; 0 and 479 are the edges of the picture.
    const int rows[] = {0, 97, 239, 240, 241, 479};
    std::vector<Variant> variants{Variant::counts};
    // A kernel without cycle checks is tested through counts alone.
    if (kernel_->checked != nullptr && kernel_->unchecked != nullptr) {
        variants.push_back(Variant::unchecked);
        variants.push_back(Variant::checked);
    }
    std::vector<int16_t> expected(640), actual(640);
    int64_t spared_inside = 0;
    for (const ViewCase& view_case : views) {
        View view = make_view(view_case.centre_re, view_case.centre_im, view_case.size);
        // The row sequence, every row index reached by repeated addition.
        std::vector<double> row_im(480);
        row_im[0] = view.first_c_im;
        for (int r = 1; r < 480; ++r) row_im[r] = extended_add(row_im[r - 1], view.step);
        for (EscapeTest test : {EscapeTest::sum, EscapeTest::square}) {
            for (int16_t max_iter : {int16_t{250}, int16_t{2500}}) {
                for (int row : rows) {
                    // Filled once for the full row. A point's count does not depend on its
                    // neighbours, so the five-point runs below are held to the first five of
                    // these.
                    reference_kernel().counts(view.c_re, 640, row_im[row], max_iter, test, expected.data());
                    for (Variant variant : variants) {
                        // Five is one full group of four lanes and one point over, and less than a
                        // single group of eight.
                        for (int n : {640, 5}) {
                            // The -1 marks serve twice: inside the row they show a count never
                            // written, beyond n a write past the end.
                            std::fill(actual.begin(), actual.end(), int16_t{-1});
                            const int64_t spared = variant_counts(*kernel_, variant, view.c_re, n, row_im[row],
                                                                  max_iter, test, actual.data());
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ(actual[i], expected[i])
                                    << test_name(test) << " size " << view_case.size << " max_iter " << max_iter
                                    << " row " << row << " column " << i << " variant " << static_cast<int>(variant);
                            for (int i = n; i < 640; ++i) ASSERT_EQ(actual[i], -1) << "wrote past the row";
                            if (variant != Variant::checked) continue;
                            const auto at_limit = std::count(actual.begin(), actual.begin() + n, max_iter);
                            ASSERT_GE(spared, 0);
                            // A point at the limit has taken at least one step, so it can be
                            // spared max_iter - 1 at most: three such points at limit 250 allow
                            // 747. Escaping points must add nothing.
                            ASSERT_LE(spared, at_limit * (max_iter - 1)) << "row " << row;
                            // The view of size 0.5 around -0.2 lies inside the set, where orbits
                            // settle early. The comparison is exact because the size is the same
                            // literal.
                            if (view_case.size == 0.5) spared_inside += spared;
                        }
                    }
                }
            }
        }
    }
    // The bounds above also accept 0, so a kernel whose checks never found a cycle would pass
    // without this.
    if (variants.size() > 1) {
        EXPECT_GT(spared_inside, 0);
    }
}

// Random points scattered over windows from the whole set down to 1e-13
// around a boundary point, each point its own one-point row and also packed
// into long rows sharing c_im.
TEST_P(FastKernelCounts, RandomPointsAcrossDeepWindows) {
    // A fixed seed, so a failure comes back with the same points on the next run.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    const double sizes[] = {3.0, 1e-3, 1e-6, 1e-9, 1e-11, 1e-13};
    std::vector<double> c_re(64);
    std::vector<int16_t> expected(64), actual(64);
    for (double size : sizes) {
        for (int trial = 0; trial < 60; ++trial) {
            double c_im = 0.131825904205330 + unit(random) * size;
            // Windows are 4/3 as wide as they are high, like the 640 x 480 screen.
            for (double& re : c_re) re = -0.743643887037151 + unit(random) * size * 4.0 / 3.0;
            // The remainders by 2 and by 3 run through each pairing of test and limit once in six
            // trials, so the 60 trials give ten of each.
            EscapeTest test = trial % 2 ? EscapeTest::square : EscapeTest::sum;
            int16_t max_iter = trial % 3 ? 2500 : 250;
            reference_kernel().counts(c_re.data(), 64, c_im, max_iter, test, expected.data());
            kernel_->counts(c_re.data(), 64, c_im, max_iter, test, actual.data());
            ASSERT_EQ(actual, expected) << "size " << size << " trial " << trial;
        }
    }
}

// Rows on and just off the real axis, across the set: zero imaginary parts,
// parts so far apart that the smaller counts as 0, parts 2^19 to 2^34 apart
// that only the x87 step takes (from the first step on, where c itself is
// like that), and a tiny c_im.
TEST_P(FastKernelCounts, RowsOnAndNearTheRealAxis) {
    std::vector<double> c_re(640);
    // The step 2.5 / 640 is 2^-8, so the columns are exact doubles and land on -2, -1, 0 and 0.25
    // themselves, not merely near them. The last is 0.49609375.
    for (int i = 0; i < 640; ++i) c_re[i] = -2.0 + i * (2.5 / 640);
    // 0.0 and -0.0 are listed apart because a step works with the sign of zero, and small values
    // come with both signs.
    const double rows[] = {0.0, -0.0, 0x1.44ep-48, -0x1.44ep-48, 3e-8, 1e-6, 1e-300};
    std::vector<int16_t> expected(640), actual(640);
    for (double c_im : rows)
        for (EscapeTest test : {EscapeTest::sum, EscapeTest::square})
            for (int16_t max_iter : {int16_t{250}, int16_t{2500}}) {
                reference_kernel().counts(c_re.data(), 640, c_im, max_iter, test, expected.data());
                kernel_->counts(c_re.data(), 640, c_im, max_iter, test, actual.data());
                ASSERT_EQ(actual, expected) << test_name(test) << " c_im " << c_im << " max_iter " << max_iter;
            }
}

// GoogleTest takes letters, digits and underscores in a parameter's name, so avx2-cycle becomes
// avx2_cycle.
std::string kernel_test_name(const ::testing::TestParamInfo<FastKernel>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastKernelCounts, ::testing::ValuesIn(fast_kernels), kernel_test_name);

// Calls the per-point functions directly, with no row or lane handling in between that could hide
// or cause a difference.
TEST(ScalarCycleKernel, ExactCyclesEndAtTheLimitAndEscapesAreKept) {
    // Fixed point, 2-cycle, a slowly converging interior point and points
    // that escape late: counts as the reference's, found in far fewer steps.
    const double points[][2] = {{0.0, 0.0}, {-1.0, 0.0}, {-0.1, 0.65}, {-0.75, 0.0}, {0.26, 0.0}, {-0.12, 0.75}};
    // The small limits put the repeat at the edge: from z = -1 with c = -1 the orbit goes 0, -1,
    // back at its start after two steps, which is the whole of limit 2 and just inside limit 3.
    for (const auto& point : points)
        for (EscapeTest test : {EscapeTest::sum, EscapeTest::square})
            for (int16_t max_iter : {int16_t{2}, int16_t{3}, int16_t{250}, int16_t{2500}})
                EXPECT_EQ(escape_count_with_cycles(test, point[0], point[1], max_iter),
                          escape_count(test, point[0], point[1], max_iter))
                    << point[0] << "+" << point[1] << "i " << test_name(test) << " " << max_iter;
}

// One step from z with the given c. No expected result is stored, since the test takes it from
// escape_step.
struct StepCase {
    const char* what;
    Orbit z;
    double c_re, c_im;
    bool vector_must_take;  // the fast arithmetic, not the x87 fallback, must handle it
};

// Single steps where the two roundings matter or the arithmetic is at an edge.
const StepCase hard_steps[] = {
    {"product tie at 64 bits, to even (down)", {1.0 + 0x1p-31, 1.0 + 0x1p-33}, 0.25, 0.125, true},
    {"product tie at 64 bits, to even (up)", {1.0 + 0x1p-31, 1.0 + 0x1p-32 + 0x1p-33}, 0.25, 0.125, true},
    {"product rounds to a 53-bit midpoint, then down",
     {0x1.ffffffffbff8p-2, -0x1.fdfffffffep-1},
     -0x1.0000011ffffp-2,
     -0x1.ffffffdffep-3,
     true},
    {"product rounds to a 53-bit midpoint, then up",
     {0x1.7ffffbfep-1, 0x1.e00000000000ap-1},
     -0x1.ffffffffffp-2,
     0x1p-1,
     true},
    {"difference rounds to a midpoint, then up",
     {-0x1.ffffffffff8p-1, -0x1.0000004002p-1},
     0x1.fffeffffffff8p-3,
     -0x1.0000000001p-1,
     true},
    {"difference rounds to a midpoint, then down",
     {-0x1.100000200001p+0, -0x1.00001ffffff8p-1},
     -0x1.000006002p-2,
     0x1.fp-3,
     true},
    {"rounded squares decide the difference (up)",
     {-0x1.00000000004p+0, -0x1.ffffffffdp-1},
     -0x1.ffffffffffcp-3,
     -0x1.fffffffffffp-3,
     true},
    {"rounded squares decide the difference (down)",
     {-0x1p-1, -0x1.00000000007ffp-1},
     0x1.fffffffep-2,
     0x1.0000000000002p-1,
     true},
    {"real sum rounds to a midpoint, then up", {0x1p-1, 0x1.fffff7fep-2}, 0x1.fffbf008p-2, 0x1.00000000808p-2, true},
    {"real sum rounds to a midpoint, then down",
     {0x1.fffffffdffc1p-2, 0x1.fffffffffffffp-2},
     0x1.01p-1,
     0x1.3fffdf8p-2,
     true},
    {"imaginary sum rounds to a midpoint, then up", {0x1p-1, 0x1.0000000000001p+0}, 0.25, 0x1.fff8p-54, true},
    {"imaginary sum rounds to a midpoint, then down", {0x1p-1, 0x1p+0}, 0.25, 0x1.0008p-53, true},
    {"square just below 2", {0x1.6a09e667f3bccp0, 0.5}, -1.0, 0.0, true},
    {"square just above 2", {0x1.6a09e667f3bcdp0, 0.5}, -1.0, 0.0, true},
    {"square just below 1", {1.0 - 0x1p-53, 0.75}, 0.0, 0.0, true},
    {"power-of-two parts", {0.5, -0.25}, 0.125, -0.0625, true},
    {"zr = zi", {0.7071, 0.7071}, 0.1, 0.2, true},
    {"zr = -zi", {-0.3, 0.3}, -0.3, 0.0, true},
    {"zr = zi, c cancels", {0.6, 0.6}, -0.0, -0.72, true},
    {"zero imaginary part", {-1.25, 0.0}, -1.25, 0.0, true},
    {"negative zero imaginary part", {-1.25, -0.0}, -1.25, -0.0, true},
    {"zero real part", {0.0, 0.8}, 0.1, 0.8, true},
    {"negative zero real part, negative zero c_im", {-0.0, 0.8}, 0.1, -0.0, true},
    {"sum is exactly zero", {1.0, 0.0}, -1.0, 0.0, true},
    {"z = 0", {0.0, 0.0}, -1.0, 0.0, false},
    {"z = -0", {-0.0, -0.0}, 0.0, -0.0, false},
    {"tiny imaginary part", {0.5, 0x1p-600}, -0.5, 0.0, false},
    {"subnormal imaginary part", {0.5, 0x1p-1070}, -0.5, 0.0, false},
    {"subnormal both", {0x1p-1060, -0x1p-1065}, 0.0, 0.0, false},
    {"parts far apart", {1.5, 0x1p-40}, -1.5, 0x1p-41, true},
    {"parts 2^19 apart", {0.75, 0.75 * 0x1p-19}, -0.5, 0.25, true},
    {"parts just over 2^19 apart", {0.75, 0x1.7fffffffffffp-21}, -0.5, 0.25, false},
    {"parts 2^34 apart", {1.0, 0x1p-34}, -0.5, 0.25, false},
    {"parts just over 2^34 apart", {1.0, 0x1.fffffffffffffp-35}, -0.5, 0.25, true},
    {"lopsided, tiny square below the grid of a power of two", {1.0, 0x1p-40}, 0.0, 0.0, true},
    {"lopsided, tiny square below the grid of a power of two, negative", {-1.0, -0x1p-40}, -0.0, -0.0, true},
    {"lopsided, the real part the smaller", {0x1p-50, -1.25}, 0.1, 0.3, true},
    {"lopsided, a row just off the real axis", {-1.1, 0x1.44ep-48}, -1.2, 0x1.44ep-48, true},
    {"lopsided, imaginary sum cancels", {0.5, 0x1p-60}, -0.25, -0x1p-60, true},
    {"tiny c", {0.5, 0.25}, 0x1p-1074, -0x1p-1000, true},
    {"huge parts near overflow", {0x1p511, -0x1p511}, 0.0, 0.0, false},
    {"overflowing square", {1e200, 1e200}, 1.0, 1.0, false},
    {"infinite part", {INFINITY, 1.0}, 0.0, 0.0, false},
    {"NaN part", {NAN, 1.0}, 0.0, 0.0, false},
    {"NaN c", {0.5, 0.5}, NAN, 0.0, false},
};

// The vector steps of each instruction set, through their test hooks.
struct VectorIsa {
    const char* name;
    // Must be asked before the two hooks are called, as they run instructions the CPU may not
    // have.
    bool (*supported)();
    const char* missing;
    // States handled by one call, at most max_lanes.
    int lanes;
    // Writes two results per lane, quick from the kernels' own step and exact from the
    // twice-rounded one. The returned masks hold lane l in bit l; a lane marked declined is not
    // compared by the tests.
    VectorStepLanes (*step)(const Orbit* in, const double* c_re, const double* c_im, Orbit* quick, Orbit* exact);
    // Returns a mask with lane l in bit l. It may name lanes that have not escaped, but must not
    // miss one that has.
    int (*escape_candidates)(EscapeTest test, const Orbit* in);
};

void PrintTo(const VectorIsa& isa, std::ostream* out) { *out << isa.name; }

const VectorIsa vector_isas[] = {
    {"avx2", avx2_supported, "no AVX2 and FMA on this CPU", 4, avx2_step_four, avx2_escape_candidates_four},
    {"avx512", avx512_supported, "no AVX-512 F, DQ and VL on this CPU", 8, avx512_step_eight,
     avx512_escape_candidates_eight},
};

// The tests size their arrays by this and the hooks fill as many entries as they have lanes, so a
// wider instruction set in vector_isas needs a larger value.
constexpr int max_lanes = 8;

class VectorStepTest : public ::testing::TestWithParam<VectorIsa> {
protected:
    void SetUp() override {
        // Skipping here keeps the body from reaching an instruction that would stop the whole test
        // program.
        if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " step not tested: " << GetParam().missing;
    }
};

// Hexadecimal shows each bit; at the stream's usual six digits two results one unit apart would
// print alike.
std::string hex(const Orbit& z) {
    std::ostringstream text;
    text << std::hexfloat << z.zr << ", " << z.zi;
    return text.str();
}

// Both the twice-rounded step and the kernels' step must give the x87 step
// in every lane they accept.
::testing::AssertionResult lane_matches(const Orbit& expected, const Orbit& quick, const Orbit& exact) {
    // Goes through same_result, so two NaNs agree whatever their bits.
    if (!same_result(expected.zr, exact.zr) || !same_result(expected.zi, exact.zi))
        return ::testing::AssertionFailure() << "twice-rounded step gives " << hex(exact) << " for " << hex(expected);
    if (!same_result(expected.zr, quick.zr) || !same_result(expected.zi, quick.zi))
        return ::testing::AssertionFailure() << "kernels' step gives " << hex(quick) << " for " << hex(expected);
    return ::testing::AssertionSuccess();
}

TEST_P(VectorStepTest, HardSingleStepsMatchTheX87Step) {
    const int lanes = GetParam().lanes;
    for (const StepCase& step : hard_steps) {
        // The case in every lane position, next to ordinary neighbours.
        for (int lane = 0; lane < lanes; ++lane) {
            Orbit in[max_lanes], quick[max_lanes], exact[max_lanes];
            double c_re[max_lanes], c_im[max_lanes];
            for (int l = 0; l < lanes; ++l) {
                // An ordinary state that the vector step must take, so a declined neighbour means
                // the hard lane has leaked into the others.
                in[l] = {0.3, -0.4};
                c_re[l] = -0.7;
                c_im[l] = 0.2;
            }
            in[lane] = step.z;
            c_re[lane] = step.c_re;
            c_im[lane] = step.c_im;
            VectorStepLanes result = GetParam().step(in, c_re, c_im, quick, exact);
            for (int l = 0; l < lanes; ++l) {
                // The shift binds before the &, so this reads bit l of the mask.
                bool lane_declined = result.declined >> l & 1;
                // Neighbours must be accepted in any case, the hard lane only where the table says
                // so. Where it says false the lane may be declined or taken, but if taken it must
                // be right.
                if (step.vector_must_take || l != lane) {
                    EXPECT_FALSE(lane_declined) << step.what << " lane " << l;
                }
                if (lane_declined) continue;
                EXPECT_TRUE(lane_matches(escape_step(in[l], c_re[l], c_im[l]), quick[l], exact[l]))
                    << step.what << " lane " << l;
            }
        }
    }
}

TEST_P(VectorStepTest, RandomStatesMatchTheX87Step) {
    const int lanes = GetParam().lanes;
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> plane(-2.0, 2.0), window(-0.5, 0.5);
    // Few-bit numbers make ties and midpoints common.
    auto few_bits = [&] {
        // 1 plus or minus three powers of two from 2^-1 to 2^-62, then scaled by 0.5 or -1. So few
        // set bits often leave a product or sum on a midpoint or right beside one, which evenly
        // spread numbers hardly ever do.
        double value = 1.0;
        for (int term = 0; term < 3; ++term)
            value += (random() & 1 ? 1 : -1) * std::ldexp(1.0, -1 - static_cast<int>(random() % 62));
        return value * (random() & 1 ? 0.5 : -1.0);
    };
    long declined_count = 0, doubted_count = 0, plain_lanes = 0, lopsided_declined = 0;
    // The same 2400000 states for each instruction set: 600000 calls of four lanes or 300000 of
    // eight.
    const int calls = 2400000 / lanes;
    for (int call = 0; call < calls; ++call) {
        Orbit in[max_lanes], quick[max_lanes], exact[max_lanes];
        double c_re[max_lanes], c_im[max_lanes];
        // The kind is chosen per call, so the lanes of one group are all of one kind and each kind
        // gets 600000 states.
        int kind = call % 4;
        for (int l = 0; l < lanes; ++l) {
            if (kind == 0) {  // anywhere in the bounded region
                in[l] = {plane(random), plane(random)};
                c_re[l] = plane(random);
                c_im[l] = plane(random);
            } else if (kind == 1) {  // ties and midpoints
                in[l] = {few_bits(), few_bits()};
                c_re[l] = few_bits() * 0.5;
                c_im[l] = few_bits() * 0.5;
            } else if (kind == 2) {  // a deep window: c almost equal across lanes, z anywhere
                double size = std::ldexp(1.0, -static_cast<int>(random() % 44));
                c_re[l] = -0.743643887037151 + window(random) * size;
                c_im[l] = 0.131825904205330 + window(random) * size;
                in[l] = {plane(random) * 0.7, plane(random) * 0.7};
            } else {  // lopsided: one part 2^-35 to 2^-75 of the other, either way round
                // large lies between -0.7 and 2.1. plane can reach 2 in size, so an exponent of
                // -36 or lower keeps the ratio at 2^-35 or less, past the gap of 2^-34 beyond
                // which the table above expects the fast step to take lopsided parts.
                double large = plane(random) * 0.7 + 0.7,
                       small = large * std::ldexp(plane(random), -36 - static_cast<int>(random() % 40));
                in[l] = random() & 1 ? Orbit{large, small} : Orbit{small, large};
                c_re[l] = plane(random);
                // Half the time c_im is of the small part's size, as in a row just off the real
                // axis, where the imaginary sum can nearly cancel.
                c_im[l] = random() & 1 ? plane(random) : small * plane(random);
            }
        }
        VectorStepLanes result = GetParam().step(in, c_re, c_im, quick, exact);
        for (int l = 0; l < lanes; ++l) {
            if (kind == 0) ++plain_lanes;
            if (result.declined >> l & 1) {
                if (kind == 0) ++declined_count;
                if (kind == 3) ++lopsided_declined;
                continue;
            }
            // A doubted lane is counted but still compared; a declined one has left the loop
            // above.
            if (kind == 0 && (result.doubted >> l & 1)) ++doubted_count;
            Orbit expected = escape_step(in[l], c_re[l], c_im[l]);
            // Plain bit equality, without the allowance for NaN: these states are finite and
            // small, so no NaN can arise.
            ASSERT_TRUE(same_bits(expected.zr, exact[l].zr) && same_bits(expected.zi, exact[l].zi) &&
                        same_bits(expected.zr, quick[l].zr) && same_bits(expected.zi, quick[l].zi))
                << lane_matches(expected, quick[l], exact[l]).message() << " at z " << hex(in[l]) << " c "
                << hex(Orbit{c_re[l], c_im[l]});
        }
    }
    // The fast paths must really be the ones under test.
    EXPECT_LT(declined_count, plain_lanes / 100);
    // plain_lanes comes to 600000, so fewer than 6000 lanes may be doubted.
    EXPECT_LT(doubted_count, plain_lanes / 100);
    // All the lopsided states lie beyond the gap the fast step declines, so not one may fall back.
    EXPECT_EQ(lopsided_declined, 0);
}

// The check runs one way. 1.5 and 0.5 - 2^-54 add up to just under 2, which plain double rounds to
// 2, so a screen in double may flag that lane though it is inside; a missed escape would let a
// point run on.
TEST_P(VectorStepTest, EscapeScreenCatchesEveryEscape) {
    const int lanes = GetParam().lanes;
    // The largest double below 2, as doubles in [1, 2) lie 2^-52 apart.
    const double below_two = 2.0 - 0x1p-52;
    const Orbit states[] = {
        {1.0, 1.0},
        {-1.0, 1.0},
        {1.0, 1.0 - 0x1p-53},
        {1.5, 0.5 - 0x1p-54},
        {1.5, 0.5 - 0x1p-66},
        {1.5, -0.5 + 0x1p-65},
        {2.0, 0.0},
        {below_two, 0.0},
        {-below_two, 0.0},
        {2.0 + 0x1p-51, 0.0},
        {0x1.6a09e667f3bccp0, 0.0},
        {0x1.6a09e667f3bcdp0, 0.0},
        {1.0, 1.0 - 0x1p-60},
        {0.0, -0x1.6a09e667f3bcdp0},
        {1e300, 1.0},
        {INFINITY, 0.0},
        {NAN, 0.0},
        {0.5, NAN},
    };
    constexpr int state_count = sizeof states / sizeof states[0];
    for (EscapeTest test : {EscapeTest::sum, EscapeTest::square}) {
        for (int first = 0; first < state_count; first += lanes) {
            // Zeroed, because 18 states do not fill the last group: with four or eight lanes two
            // are left over, and the other lanes hold z = 0, which has not escaped.
            Orbit in[max_lanes] = {};
            for (int l = 0; l < lanes && first + l < state_count; ++l) in[l] = states[first + l];
            int candidates = GetParam().escape_candidates(test, in);
            for (int l = 0; l < lanes; ++l)
                if (escapes(test, in[l])) {
                    EXPECT_TRUE(candidates >> l & 1)
                        << test_name(test) << std::hexfloat << " " << in[l].zr << " " << in[l].zi;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, VectorStepTest, ::testing::ValuesIn(vector_isas),
                         [](const ::testing::TestParamInfo<VectorIsa>& info) { return std::string(info.param.name); });

TEST(KernelRegistry, ReferenceFirstNamesUniqueAndOverrideByName) {
    // At least the reference and scalar-cycle, which needs no special CPU.
    ASSERT_GE(kernel_count(), 2);
    EXPECT_STREQ(kernel_at(0).name, "reference");
    // Addresses are compared, so this is the very same entry and not one of equal name.
    EXPECT_EQ(&reference_kernel(), &kernel_at(0));
    for (int i = 0; i < kernel_count(); ++i)
        for (int j = i + 1; j < kernel_count(); ++j) EXPECT_STRNE(kernel_at(i).name, kernel_at(j).name);
    EXPECT_STREQ(fastest_kernel().name, avx512_supported() ? "avx512-cycle"
                                        : avx2_supported() ? "avx2-cycle"
                                                           : "scalar-cycle");
    // The fastest kernel is the last entry, so a new kernel's place in the registry matters.
    EXPECT_EQ(&fastest_kernel(), &kernel_at(kernel_count() - 1));
    for (int i = 0; i < kernel_count(); ++i) EXPECT_EQ(kernel_named(kernel_at(i).name), &kernel_at(i));
    // An unknown name gives null rather than some default kernel, and so does an empty one.
    EXPECT_EQ(kernel_named("no-such-kernel"), nullptr);
    EXPECT_EQ(kernel_named(""), nullptr);
}

TEST(KernelRegistry, EveryFastKernelHasItsOwnTests) {
    // Starts at 1 because the reference is the yardstick. The check runs from registry to table
    // alone: an entry whose kernel is not registered here is fine and shows up as a skip.
    for (int k = 1; k < kernel_count(); ++k) {
        bool listed = std::any_of(std::begin(fast_kernels), std::end(fast_kernels), [&](const FastKernel& fast) {
            return std::strcmp(fast.name, kernel_at(k).name) == 0;
        });
        EXPECT_TRUE(listed) << kernel_at(k).name << " is missing from fast_kernels";
    }
}

}  // namespace
}  // namespace orv
