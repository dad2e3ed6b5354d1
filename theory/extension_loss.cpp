// theory/extension_loss.cpp -- survival and loss of genes on the extension of
// the leaf branches by a pure-death chain run epoch by epoch; the spectrum
// with that extension in logarithms.
#include "theory/extension_loss.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace tavrigen {

namespace {

// lost[k] holds P(k genes all lost in the epochs processed so far), which
// are the epochs j..population once epoch j is done. Within epoch j, of rate
// lambda = j(j-1)/2, the next event for k surviving genes is a loss with
// probability r_k = k rho/2 / (k rho/2 + lambda) = k / (k + a), a = j(j-1)/rho,
// leaving k-1 genes in the same epoch; otherwise the epoch ends with all k.
// Hence lost_j[k] = (1 - r_k) lost_{j+1}[k] + r_k lost_j[k-1]: positive
// weights only, so rounding errors never grow beyond one ulp per step. The
// order of the epochs does not matter (T is their sum), and the survival
// probability is the product of the 1 - r_k.
// Epochs are taken four at a time (a block) in one sweep over k: the four
// chains are independent from one k to the next, so their long double
// latencies overlap, and lost[] is loaded and stored once per four epochs.
// The survival of a block is ((s0 s1)(s2 s3)) times what it was, the epochs
// left over after the last whole block one at a time: that grouping fixes
// the bits of notlost.
constexpr size_t kBlock = 4;
// Blocks whose survival factors are applied in one pass over k, each
// notlost[k] held in a register across them (the same products in the same
// order as block by block).
constexpr size_t kBlocksPerPass = 4;

// The weights of epoch j in double (one rounding each; the divisions
// pipeline): stay = 1 - r_k and go = r_k for k = 1..size-1. Two k at a time
// in the SSE2 registers every x86-64 processor has: the same correctly rounded
// operations, so the same values, at half the divisions' cost.
typedef double TwoDoubles __attribute__((vector_size(16)));
typedef double FourDoubles __attribute__((vector_size(32)));

double epoch_a(uint64_t j, float rho) {
    return static_cast<double>(j) * static_cast<double>(j - 1) / static_cast<double>(rho);
}

void epoch_weights(uint64_t j, float rho, size_t size, double* stay, double* go) {
    const double a = epoch_a(j, rho);
    size_t k = 1;
    const TwoDoubles av = {a, a};
    for (; k + 1 < size; k += 2) {
        const TwoDoubles kv = {static_cast<double>(k), static_cast<double>(k + 1)};
        const TwoDoubles inv = TwoDoubles{1.0, 1.0} / (kv + av);
        const TwoDoubles s = av * inv;
        const TwoDoubles g = kv * inv;
        __builtin_memcpy(stay + k, &s, sizeof s);
        __builtin_memcpy(go + k, &g, sizeof g);
    }
    for (; k < size; ++k) {
        const double inv = 1.0 / (static_cast<double>(k) + a);
        stay[k] = a * inv;
        go[k] = static_cast<double>(k) * inv;
    }
}

// The weights of a block (epochs j, j-1, j-2, j-3) side by side: entry 4k + b
// of stay and go belongs to epoch j - b, for k = 1..size-1. The four epochs'
// weights at one k are one vector division, the same correctly rounded
// operations as epoch_weights.
void block_a(uint64_t j, float rho, double a[kBlock]) {
    for (size_t b = 0; b < kBlock; ++b) a[b] = epoch_a(j - b, rho);
}

// The weights of a block at one k: one division of four lanes with AVX (kWide), two of two
// lanes without (a 32-byte vector split by the compiler goes through memory).
template <bool kWide>
inline __attribute__((always_inline)) void weights_at(size_t k, const double a[kBlock], double* stay,
                                                      double* go) {
    const double kd = static_cast<double>(k);
    if constexpr (kWide) {
        FourDoubles av;
        __builtin_memcpy(&av, a, sizeof av);
        const FourDoubles kv = {kd, kd, kd, kd};
        const FourDoubles inv = FourDoubles{1.0, 1.0, 1.0, 1.0} / (kv + av);
        const FourDoubles s = av * inv;
        const FourDoubles g = kv * inv;
        __builtin_memcpy(stay + kBlock * k, &s, sizeof s);
        __builtin_memcpy(go + kBlock * k, &g, sizeof g);
    } else {
        for (size_t h = 0; h < kBlock; h += 2) {
            TwoDoubles av;
            __builtin_memcpy(&av, a + h, sizeof av);
            const TwoDoubles kv = {kd, kd};
            const TwoDoubles inv = TwoDoubles{1.0, 1.0} / (kv + av);
            const TwoDoubles s = av * inv;
            const TwoDoubles g = kv * inv;
            __builtin_memcpy(stay + kBlock * k + h, &s, sizeof s);
            __builtin_memcpy(go + kBlock * k + h, &g, sizeof g);
        }
    }
}

template <bool kWide>
inline __attribute__((always_inline)) void block_weights_body(const double a[kBlock], size_t size,
                                                              double* stay, double* go) {
    for (size_t k = 1; k < size; ++k) weights_at<kWide>(k, a, stay, go);
}

// One sweep of a block's four chains over k, and in the same loop the weights
// of the next block (next_a): the divisions run beside the long double
// products instead of after them.
template <bool kWide>
inline __attribute__((always_inline)) void sweep_block_body(size_t size, const double* stay, const double* go,
                                                            long double* lost, const double next_a[kBlock],
                                                            double* next_stay, double* next_go) {
    // lost[k-1] of each of the four epochs, kept out of memory.
    long double p0 = 1.0L, p1 = 1.0L, p2 = 1.0L, p3 = 1.0L;
    for (size_t k = 1; k < size; ++k) {
        const double* s = stay + kBlock * k;
        const double* g = go + kBlock * k;
        p0 = static_cast<long double>(s[0]) * lost[k] + static_cast<long double>(g[0]) * p0;
        p1 = static_cast<long double>(s[1]) * p0 + static_cast<long double>(g[1]) * p1;
        p2 = static_cast<long double>(s[2]) * p1 + static_cast<long double>(g[2]) * p2;
        p3 = static_cast<long double>(s[3]) * p2 + static_cast<long double>(g[3]) * p3;
        lost[k] = p3;
        weights_at<kWide>(k, next_a, next_stay, next_go);
    }
}

// The same code twice: with AVX the four divisions are one instruction, without it two.
__attribute__((target("avx"))) void block_weights_avx(const double a[kBlock], size_t size, double* stay,
                                                      double* go) {
    block_weights_body<true>(a, size, stay, go);
}
void block_weights_sse2(const double a[kBlock], size_t size, double* stay, double* go) {
    block_weights_body<false>(a, size, stay, go);
}
__attribute__((target("avx"))) void sweep_block_avx(size_t size, const double* stay, const double* go,
                                                    long double* lost, const double next_a[kBlock],
                                                    double* next_stay, double* next_go) {
    sweep_block_body<true>(size, stay, go, lost, next_a, next_stay, next_go);
}
void sweep_block_sse2(size_t size, const double* stay, const double* go, long double* lost,
                      const double next_a[kBlock], double* next_stay, double* next_go) {
    sweep_block_body<false>(size, stay, go, lost, next_a, next_stay, next_go);
}

// notlost[k] times the survival factors of `blocks` blocks in their order.
void survival_pass(size_t blocks, size_t size, const double* const* stay, long double* notlost) {
    for (size_t k = 1; k < size; ++k) {
        long double x = notlost[k];
        for (size_t b = 0; b < blocks; ++b) {
            const double* s = stay[b] + kBlock * k;
            x = ((static_cast<long double>(s[0]) * static_cast<long double>(s[1])) *
                 (static_cast<long double>(s[2]) * static_cast<long double>(s[3]))) *
                x;
        }
        notlost[k] = x;
    }
}

}  // namespace

ExtensionChain extension_chain(int n, float rho, uint64_t population, bool wide) {
    const size_t size = static_cast<size_t>(n < 0 ? 0 : n) + 1;
    ExtensionChain c{std::vector<long double>(size, 1.0L), std::vector<long double>(size, 0.0L)};
    c.lost[0] = 1.0L;
    if (n <= 0 || !(rho > 0.0f) || population <= static_cast<uint64_t>(n)) return c;
    wide = wide && __builtin_cpu_supports("avx");
    // The probabilities stay in long double for its range: flost_n falls far
    // below 1e-308 for large n and small rho.
    long double* notlost = c.notlost.data();
    long double* lost = c.lost.data();
    const uint64_t last = static_cast<uint64_t>(n);
    uint64_t j = population;
    size_t blocks = static_cast<size_t>((population - last) / kBlock);
    // The weights of a pass's blocks, and of the block after them, in a ring of slots.
    constexpr size_t kSlots = kBlocksPerPass + 1;
    const size_t slot_size = kBlock * size;
    std::vector<double> stay(kSlots * slot_size), go(kSlots * slot_size);
    size_t slot = 0;
    double a[kBlock];
    if (blocks > 0) {
        block_a(j, rho, a);
        (wide ? block_weights_avx : block_weights_sse2)(a, size, stay.data(), go.data());
    }
    while (blocks > 0) {
        const size_t pass = blocks < kBlocksPerPass ? blocks : kBlocksPerPass;
        const double* pass_stay[kBlocksPerPass];
        for (size_t b = 0; b < pass; ++b) {
            const size_t next = (slot + 1) % kSlots;
            // After the last block the next weights are of no use; a = 0 keeps them finite.
            const uint64_t next_j = j - kBlock * (b + 1);
            if (blocks - b > 1) {
                block_a(next_j, rho, a);
            } else {
                for (double& x : a) x = 0.0;
            }
            (wide ? sweep_block_avx : sweep_block_sse2)(size, &stay[slot * slot_size], &go[slot * slot_size],
                                                        lost, a, &stay[next * slot_size],
                                                        &go[next * slot_size]);
            pass_stay[b] = &stay[slot * slot_size];
            slot = next;
        }
        survival_pass(pass, size, pass_stay, notlost);
        j -= kBlock * pass;
        blocks -= pass;
    }
    std::vector<double> stay1(size), go1(size);
    for (; j > last; --j) {
        epoch_weights(j, rho, size, stay1.data(), go1.data());
        long double previous = 1.0L;
        for (size_t k = 1; k < size; ++k) {
            previous =
                static_cast<long double>(stay1[k]) * lost[k] + static_cast<long double>(go1[k]) * previous;
            lost[k] = previous;
            notlost[k] = static_cast<long double>(stay1[k]) * notlost[k];
        }
    }
    return c;
}

namespace {

double log_or_minus_infinity(long double x) {
    if (!(x > 0.0L)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(std::log(x));
}

}  // namespace

ExtensionLoss extension_loss(int n, float rho, uint64_t population) {
    ExtensionLoss out;
    if (n <= 0) return out;
    const ExtensionChain c = extension_chain(n, rho, population);
    out.log_notlost.resize(static_cast<size_t>(n));
    out.log_lost.resize(static_cast<size_t>(n));
    for (size_t i = 1; i <= static_cast<size_t>(n); ++i) {
        out.log_notlost[i - 1] = log_or_minus_infinity(c.notlost[i]);
        out.log_lost[i - 1] = log_or_minus_infinity(c.lost[i]);
    }
    return out;
}

void extension_loss_probabilities(int n, float rho, uint64_t population, float* notlost, float* lost) {
    if (n <= 0) return;
    const ExtensionChain c = extension_chain(n, rho, population);
    for (size_t i = 1; i <= static_cast<size_t>(n); ++i) {
        if (notlost) notlost[i - 1] = static_cast<float>(c.notlost[i]);
        if (lost) lost[i - 1] = static_cast<float>(c.lost[i]);
    }
}

void extension_biased_spectrum(int n, const float* gfs, float theta, float rho, float core,
                               uint64_t population, float* out) {
    extension_biased_spectrum(n, gfs, theta, rho, core, extension_loss(n, rho, population), out);
}

void extension_biased_spectrum(int n, const float* gfs, float theta, float rho, float core,
                               const ExtensionLoss& loss, float* out) {
    if (n <= 0) return;
    const size_t nn = static_cast<size_t>(n);
    const double minus_inf = -std::numeric_limits<double>::infinity();

    // log m! for m = 0..n, summed in long double: about 1e-14 absolute at m = 100000.
    std::vector<double> log_factorial(nn + 1, 0.0);
    long double acc = 0.0L;
    for (size_t m = 2; m <= nn; ++m) {
        acc += std::log(static_cast<long double>(m));
        log_factorial[m] = static_cast<double>(acc);
    }
    std::vector<double> log_gfs(nn);
    for (size_t m = 0; m < nn; ++m)
        log_gfs[m] = gfs[m] > 0.0f ? std::log(static_cast<double>(gfs[m])) : minus_inf;

    // flost_d falls with d; past the last d it is 0 in long double and the
    // terms vanish (without an extension at once, which keeps large n cheap).
    size_t last = 0;
    while (last < loss.log_lost.size() && loss.log_lost[last] > minus_inf) ++last;

    // Terms of the bracket of class k: index 0 is E_k, index d is the family
    // of m = k + d genomes that loses d of them.
    std::vector<double> term(nn);
    for (size_t k = 1; k <= nn; ++k) {
        term[0] = log_gfs[k - 1];
        double top = term[0];
        const size_t end = k + last < nn ? k + last : nn;
        for (size_t m = k + 1; m <= end; ++m) {
            const size_t d = m - k;
            const double t = log_gfs[m - 1] + (log_factorial[m] - log_factorial[k] - log_factorial[d]) +
                             loss.log_lost[d - 1];
            term[d] = t;
            if (t > top) top = t;
        }
        double value = 0.0;
        if (top > minus_inf && loss.log_notlost[k - 1] > minus_inf) {
            // Terms more than e^-700 below the largest cannot reach a double's precision.
            double sum = 0.0;
            for (size_t d = 0; d + k <= end; ++d) {
                const double x = term[d] - top;
                if (x > -700.0) sum += std::exp(x);
            }
            value = std::exp(loss.log_notlost[k - 1] + top + std::log(sum));
        }
        if (k == 1) {
            // Genes gained on the n extensions themselves are singletons; 1 - fnotlost_1 = flost_1.
            value += std::exp(loss.log_lost[0]) * static_cast<double>(n) * static_cast<double>(theta) /
                     static_cast<double>(rho);
        }
        if (k == nn) value += static_cast<double>(core);
        out[k - 1] = static_cast<float>(value);
    }
}

}  // namespace tavrigen
