// theory/extension_loss.cpp -- survival and loss of genes on the extension of
// the leaf branches by a pure-death chain run epoch by epoch; the spectrum
// with that extension in logarithms.
#include "theory/extension_loss.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace tavrigen {

namespace {

// Long double values for both probabilities, index i for i = 0..n (entry 0
// is 1 and 0 respectively and serves the recursion).
struct Chain {
    std::vector<long double> notlost;
    std::vector<long double> lost;
};

// lost[k] holds P(k genes all lost in the epochs processed so far), which
// are the epochs j..population once epoch j is done. Within epoch j, of rate
// lambda = j(j-1)/2, the next event for k surviving genes is a loss with
// probability r_k = k rho/2 / (k rho/2 + lambda) = k / (k + a), a = j(j-1)/rho,
// leaving k-1 genes in the same epoch; otherwise the epoch ends with all k.
// Hence lost_j[k] = (1 - r_k) lost_{j+1}[k] + r_k lost_j[k-1]: positive
// weights only, so rounding errors never grow beyond one ulp per step. The
// order of the epochs does not matter (T is their sum), and the survival
// probability is the product of the 1 - r_k.
// Epochs are taken four at a time in one sweep over k: the four chains are
// independent from one k to the next, so their long double latencies
// overlap, and lost[] is loaded and stored once per four epochs.
constexpr size_t kBlock = 4;

// The weights of epoch j in double (one rounding each; the divisions
// pipeline): stay = 1 - r_k and go = r_k for k = 1..size-1. Two k at a time
// in the SSE2 registers every x86-64 processor has: the same correctly rounded
// operations, so the same values, at half the divisions' cost.
typedef double TwoDoubles __attribute__((vector_size(16)));

void epoch_weights(uint64_t j, float rho, size_t size, double* stay, double* go) {
    const double a = static_cast<double>(j) * static_cast<double>(j - 1) / static_cast<double>(rho);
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

Chain run_chain(int n, float rho, uint64_t population) {
    const size_t size = static_cast<size_t>(n) + 1;
    Chain c{std::vector<long double>(size, 1.0L), std::vector<long double>(size, 0.0L)};
    c.lost[0] = 1.0L;
    if (!(rho > 0.0f) || population <= static_cast<uint64_t>(n)) return c;
    // The probabilities stay in long double for its range: flost_n falls far
    // below 1e-308 for large n and small rho.
    std::vector<double> stay(kBlock * size), go(kBlock * size);
    long double* notlost = c.notlost.data();
    long double* lost = c.lost.data();
    uint64_t j = population;
    const uint64_t last = static_cast<uint64_t>(n);
    for (; j >= last + kBlock; j -= kBlock) {
        for (size_t b = 0; b < kBlock; ++b) epoch_weights(j - b, rho, size, &stay[b * size], &go[b * size]);
        const double* s0 = &stay[0];
        const double* s1 = &stay[size];
        const double* s2 = &stay[2 * size];
        const double* s3 = &stay[3 * size];
        const double* g0 = &go[0];
        const double* g1 = &go[size];
        const double* g2 = &go[2 * size];
        const double* g3 = &go[3 * size];
        // lost[k-1] of each of the four epochs, kept out of memory.
        long double p0 = 1.0L, p1 = 1.0L, p2 = 1.0L, p3 = 1.0L;
        for (size_t k = 1; k < size; ++k) {
            p0 = static_cast<long double>(s0[k]) * lost[k] + static_cast<long double>(g0[k]) * p0;
            p1 = static_cast<long double>(s1[k]) * p0 + static_cast<long double>(g1[k]) * p1;
            p2 = static_cast<long double>(s2[k]) * p1 + static_cast<long double>(g2[k]) * p2;
            p3 = static_cast<long double>(s3[k]) * p2 + static_cast<long double>(g3[k]) * p3;
            lost[k] = p3;
            notlost[k] = ((static_cast<long double>(s0[k]) * static_cast<long double>(s1[k])) *
                          (static_cast<long double>(s2[k]) * static_cast<long double>(s3[k]))) *
                         notlost[k];
        }
    }
    for (; j > last; --j) {
        epoch_weights(j, rho, size, stay.data(), go.data());
        long double previous = 1.0L;
        for (size_t k = 1; k < size; ++k) {
            previous =
                static_cast<long double>(stay[k]) * lost[k] + static_cast<long double>(go[k]) * previous;
            lost[k] = previous;
            notlost[k] = static_cast<long double>(stay[k]) * notlost[k];
        }
    }
    return c;
}

double log_or_minus_infinity(long double x) {
    if (!(x > 0.0L)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(std::log(x));
}

}  // namespace

ExtensionLoss extension_loss(int n, float rho, uint64_t population) {
    ExtensionLoss out;
    if (n <= 0) return out;
    const Chain c = run_chain(n, rho, population);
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
    const Chain c = run_chain(n, rho, population);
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
