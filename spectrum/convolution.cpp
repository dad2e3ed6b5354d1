// spectrum/convolution.cpp -- the convolution kernel: blocks of adjacent
// outputs in vector lanes, each lane summing its own terms in the plain order.
//
// At each step every lane of a group takes the same entry t of one array
// (broadcast) times its own entry m - t of the other: a vector product,
// rounded as the scalar one, then a vector addition, so that lane m forms
// and adds exactly the terms of output m, one after the other, in the order
// of the plain loop. Where the lanes of a group disagree about whether a
// term exists (the group's ragged steps), a lane without it keeps its sum
// as it was instead of adding anything: even a zero product would turn an
// infinite factor into a not-a-number. Several blocks run side by side so
// that their additions overlap; within one lane they stay a serial chain.
#include "spectrum/convolution.h"

#include <cstring>
#include <vector>

namespace tavrigen {
namespace {

typedef float F32x4 __attribute__((vector_size(16)));
typedef int I32x4 __attribute__((vector_size(16)));
typedef float F32x8 __attribute__((vector_size(32)));
typedef int I32x8 __attribute__((vector_size(32)));

// Blocks per group: four independent chains hide the latency of an
// addition; more gained little and lengthen the ragged steps.
constexpr int kBlocks = 4;
// Below this many outputs the padded copy and the ragged steps cost more
// than the lanes save, and the plain loop runs.
constexpr int kFewOutputs = 40;
// Floats of the padded copy kept on the stack; beyond, on the heap.
constexpr int kStackFloats = 4096;

// The terms of output m are t = lowest..highest of the broadcast array
// (nb entries) against entry m - t of the sliding one (ns entries).
inline int lowest_term(int m, int ns) { return m - (ns - 1) > 0 ? m - (ns - 1) : 0; }
inline int highest_term(int m, int nb) { return m < nb - 1 ? m : nb - 1; }

int scalar_convolution(const float* side1, int n1, const float* side2, int n2, int first, int top,
                       float* out) {
    for (int m = first; m <= top; ++m) {
        const int lo = lowest_term(m, n2);
        const int hi = highest_term(m, n1);
        float s = 0.0f;
        for (int i = lo; i <= hi; ++i) s = side2[m - i] * side1[i] + s;
        out[m] = s;
    }
    return top;
}

// Steps from..to (both included, taken in the group's direction) of a group
// whose lanes need not all have the term: lane l of block k adds it only
// when lo[k][l] <= t <= hi[k][l], and otherwise keeps its sum bit for bit.
// base[k * lanes + l - t] is the sliding factor of that lane at step t.
template <typename F, typename I, bool kAscending>
__attribute__((always_inline)) inline void ragged_steps(const float* broadcast, const float* base, int from,
                                                        int to, const I* lo, const I* hi, F* acc) {
    constexpr int kLanes = static_cast<int>(sizeof(F) / sizeof(float));
    for (int step = 0; step <= to - from; ++step) {
        const int t = kAscending ? from + step : to - step;
        F x;
        I at;
        for (int l = 0; l < kLanes; ++l) {
            x[l] = broadcast[t];
            at[l] = t;
        }
#pragma GCC unroll 16
        for (int k = 0; k < kBlocks; ++k) {
            F y;
            std::memcpy(&y, base + k * kLanes - t, sizeof y);
            const F sum = y * x + acc[k];
            const I keep = (lo[k] <= at) & (at <= hi[k]);
            I bits, old;
            std::memcpy(&bits, &sum, sizeof bits);
            std::memcpy(&old, &acc[k], sizeof old);
            bits = (bits & keep) | (old & ~keep);
            std::memcpy(&acc[k], &bits, sizeof bits);
        }
    }
}

// Steps from..to that every lane of the group takes.
template <typename F, bool kAscending>
__attribute__((always_inline)) inline void common_steps(const float* broadcast, const float* base, int from,
                                                        int to, F* acc) {
    constexpr int kLanes = static_cast<int>(sizeof(F) / sizeof(float));
    F a[kBlocks];
#pragma GCC unroll 16
    for (int k = 0; k < kBlocks; ++k) a[k] = acc[k];
    for (int step = 0; step <= to - from; ++step) {
        const int t = kAscending ? from + step : to - step;
        F x;
        for (int l = 0; l < kLanes; ++l) x[l] = broadcast[t];
        const float* p = base - t;
#pragma GCC unroll 16
        for (int k = 0; k < kBlocks; ++k) {
            F y;
            std::memcpy(&y, p + k * kLanes, sizeof y);
            a[k] = y * x + a[k];
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < kBlocks; ++k) acc[k] = a[k];
}

// Outputs first..top in groups of kBlocks blocks of adjacent lanes, the groups starting at
// multiples of their size (first is one): the same groups, whichever outputs are asked for. The sliding
// array is padded by pad floats on each side (padded[pad + j] = slide[j]),
// so that every lane may load its factor even at a step it does not take.
// Vectors never cross a function boundary: the 8-lane instances are inlined
// into functions built for AVX2 and nowhere else.
template <typename F, typename I, bool kAscending>
__attribute__((always_inline)) inline void vector_groups(const float* broadcast, int nb, const float* padded,
                                                         int pad, int ns, int first_output, int top,
                                                         float* out) {
    constexpr int kLanes = static_cast<int>(sizeof(F) / sizeof(float));
    constexpr int kGroup = kLanes * kBlocks;
    static_assert(kConvolutionGroup % kGroup == 0, "a part of the outputs starts where a group does");
    for (int m0 = first_output; m0 <= top; m0 += kGroup) {
        const int mlast = m0 + kGroup - 1;
        // Steps some lane takes: first..last; steps every lane takes: common_first..common_last.
        const int first = lowest_term(m0, ns);
        const int last = highest_term(mlast, nb);
        const int common_first = lowest_term(mlast, ns);
        const int common_last = highest_term(m0, nb);
        F acc[kBlocks];
        I lo[kBlocks], hi[kBlocks];
        for (int k = 0; k < kBlocks; ++k) {
            for (int l = 0; l < kLanes; ++l) {
                const int m = m0 + k * kLanes + l;
                acc[k][l] = 0.0f;
                lo[k][l] = lowest_term(m, ns);
                hi[k][l] = highest_term(m, nb);
            }
        }
        const float* base = padded + pad + m0;
        if (common_first > common_last) {
            ragged_steps<F, I, kAscending>(broadcast, base, first, last, lo, hi, acc);
        } else if (kAscending) {
            ragged_steps<F, I, kAscending>(broadcast, base, first, common_first - 1, lo, hi, acc);
            common_steps<F, kAscending>(broadcast, base, common_first, common_last, acc);
            ragged_steps<F, I, kAscending>(broadcast, base, common_last + 1, last, lo, hi, acc);
        } else {
            ragged_steps<F, I, kAscending>(broadcast, base, common_last + 1, last, lo, hi, acc);
            common_steps<F, kAscending>(broadcast, base, common_first, common_last, acc);
            ragged_steps<F, I, kAscending>(broadcast, base, first, common_first - 1, lo, hi, acc);
        }
        if (mlast <= top) {
            std::memcpy(out + m0, acc, sizeof acc);
        } else {
            float lanes[kGroup];
            std::memcpy(lanes, acc, sizeof acc);
            for (int m = m0; m <= top; ++m) out[m] = lanes[m - m0];
        }
    }
}

// Which array is broadcast: the shorter one, so that a group's ragged steps
// are confined to its ends. Output m sums over i ascending, that is over
// j = m - i descending.
struct Plan {
    const float* broadcast;
    int nb;
    const float* slide;
    int ns;
    bool ascending;
};

Plan plan_for(const float* side1, int n1, const float* side2, int n2) {
    if (n1 <= n2) return Plan{side1, n1, side2, n2, true};
    return Plan{side2, n2, side1, n1, false};
}

void groups_sse2(const Plan& p, const float* padded, int pad, int first, int top, float* out) {
    if (p.ascending)
        vector_groups<F32x4, I32x4, true>(p.broadcast, p.nb, padded, pad, p.ns, first, top, out);
    else
        vector_groups<F32x4, I32x4, false>(p.broadcast, p.nb, padded, pad, p.ns, first, top, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define TAVRIGEN_HAVE_AVX2_KERNEL 1
__attribute__((target("avx2"))) void groups_avx2(const Plan& p, const float* padded, int pad, int first,
                                                 int top, float* out) {
    if (p.ascending)
        vector_groups<F32x8, I32x8, true>(p.broadcast, p.nb, padded, pad, p.ns, first, top, out);
    else
        vector_groups<F32x8, I32x8, false>(p.broadcast, p.nb, padded, pad, p.ns, first, top, out);
}
#endif

int vector_convolution(ConvolutionIsa isa, const float* side1, int n1, const float* side2, int n2, int first,
                       int top, float* out) {
    const Plan p = plan_for(side1, n1, side2, n2);
    const bool wide = isa == ConvolutionIsa::avx2;
    const int pad = wide ? 8 * kBlocks : 4 * kBlocks;
    const int size = p.ns + 2 * pad;
    float on_stack[kStackFloats];
    std::vector<float> on_heap;
    float* padded = on_stack;
    if (size > kStackFloats) {
        on_heap.resize(static_cast<size_t>(size));
        padded = on_heap.data();
    }
    // The padding is never added into a sum; zeros keep it tidy.
    std::memset(padded, 0, sizeof(float) * static_cast<size_t>(pad));
    std::memcpy(padded + pad, p.slide, sizeof(float) * static_cast<size_t>(p.ns));
    std::memset(padded + pad + p.ns, 0, sizeof(float) * static_cast<size_t>(pad));
#ifdef TAVRIGEN_HAVE_AVX2_KERNEL
    if (wide) {
        groups_avx2(p, padded, pad, first, top, out);
        return top;
    }
#endif
    groups_sse2(p, padded, pad, first, top, out);
    return top;
}

}  // namespace

bool convolution_isa_supported(ConvolutionIsa isa) {
    if (isa != ConvolutionIsa::avx2) return true;
#ifdef TAVRIGEN_HAVE_AVX2_KERNEL
    // True only when the system also saves the wide registers.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

ConvolutionIsa convolution_isa_best() {
    return convolution_isa_supported(ConvolutionIsa::avx2) ? ConvolutionIsa::avx2 : ConvolutionIsa::sse2;
}

int convolution_top(int n1, int n2, int count) { return n1 + n2 - 2 < count ? n1 + n2 - 2 : count; }

int convolve_distributions_on(ConvolutionIsa isa, const float* side1, int n1, const float* side2, int n2,
                              int count, float* out) {
    const int top = convolution_top(n1, n2, count);
    if (top < 0) return top;
    if (isa == ConvolutionIsa::scalar) return scalar_convolution(side1, n1, side2, n2, 0, top, out);
    if (!convolution_isa_supported(isa)) isa = ConvolutionIsa::sse2;
    return vector_convolution(isa, side1, n1, side2, n2, 0, top, out);
}

int convolve_distributions(const float* side1, int n1, const float* side2, int n2, int count, float* out) {
    const ConvolutionIsa isa =
        convolution_top(n1, n2, count) < kFewOutputs ? ConvolutionIsa::scalar : convolution_isa_best();
    return convolve_distributions_on(isa, side1, n1, side2, n2, count, out);
}

void convolve_distribution_outputs(const float* side1, int n1, const float* side2, int n2, int count,
                                   int first, int last, float* out) {
    const int top = convolution_top(n1, n2, count);
    if (last > top) last = top;
    if (first > last) return;
    if (top < kFewOutputs) {
        scalar_convolution(side1, n1, side2, n2, first, last, out);
        return;
    }
    vector_convolution(convolution_isa_best(), side1, n1, side2, n2, first, last, out);
}

}  // namespace tavrigen
