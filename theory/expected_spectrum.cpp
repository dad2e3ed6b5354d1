// theory/expected_spectrum.cpp -- the coalescent expectation of the gene
// frequency spectrum of n genomes.
#include "theory/expected_spectrum.h"

#include <cmath>
#include <vector>

namespace tavrigen {

namespace {

// Classes from which the expectation, some n^2 additions, is worth a team.
constexpr int kThreadedClasses = 1000;

}  // namespace

void expected_spectrum(float* out, int count, float theta, float rho, float core, Threads threads) {
    const int n = count;
    if (n < 1) return;
    // Every class takes the same logarithms: of n, n-1, ... in the numerator,
    // and of the same float sequence of denominator factors n-1+rho,
    // n-2+rho, ... (each one less than the last, in float). Taking them once
    // leaves every sum as it is and saves n^2 logarithms.
    std::vector<double> log_factor(static_cast<size_t>(n) + 1);
    for (int j = 1; j <= n; ++j) log_factor[static_cast<size_t>(j)] = std::log(static_cast<double>(j));
    // The counter keeps the factors at exactly k even where d - 1 rounds
    // back to d (rho + n of 2^24 or more).
    std::vector<double> log_inverse_denominator(static_cast<size_t>(n));
    float d = static_cast<float>(static_cast<double>(rho) + static_cast<double>(n - 1));
    for (int f = 0; f < n; ++f) {
        log_inverse_denominator[static_cast<size_t>(f)] = std::log(1.0 / static_cast<double>(d));
        d = d - 1.0f;
    }
    // In logarithms, so that the falling factorials of large n do not
    // overflow; each double logarithm is added and rounded to float. Class k
    // takes k numerator terms from j = n down, then k denominator terms from
    // f = 0 up. Eight classes k0..k0+7 go side by side: their first k0 terms
    // of each kind are the same logarithms, and each class then adds its own
    // few more, so every class makes exactly its own additions in its own
    // order, but eight independent chains run at once instead of one.
    const double* lf = log_factor.data();
    const double* lid = log_inverse_denominator.data();
    constexpr int kSide = 8;
    auto block = [&](int k0) {
        float a[kSide];
        for (int l = 0; l < kSide; ++l) a[l] = logf(theta / static_cast<float>(k0 + l));
        for (int t = 0; t < k0; ++t) {
            const double x = lf[n - t];
            for (int l = 0; l < kSide; ++l) a[l] = static_cast<float>(static_cast<double>(a[l]) + x);
        }
        for (int l = 1; l < kSide; ++l)
            for (int t = k0; t < k0 + l; ++t)
                a[l] = static_cast<float>(static_cast<double>(a[l]) + lf[n - t]);
        for (int f = 0; f < k0; ++f) {
            const double x = lid[f];
            for (int l = 0; l < kSide; ++l) a[l] = static_cast<float>(static_cast<double>(a[l]) + x);
        }
        for (int l = 1; l < kSide; ++l)
            for (int f = k0; f < k0 + l; ++f) a[l] = static_cast<float>(static_cast<double>(a[l]) + lid[f]);
        for (int l = 0; l < kSide; ++l) out[k0 + l - 1] = expf(a[l]);
    };
    // Each block writes its own classes: on threads the blocks go out largest first.
    const int blocks = n / kSide;
    const Threads usable = n >= kThreadedClasses ? threads : Threads{};
    with_thread_team(usable, [&](ThreadTeam* team) {
        if (!team) {
            for (int b = 0; b < blocks; ++b) block(1 + b * kSide);
            return;
        }
        team->share(static_cast<size_t>(blocks),
                    [&](size_t p) { block(1 + (blocks - 1 - static_cast<int>(p)) * kSide); });
    });
    const int k0 = 1 + blocks * kSide;
    for (int k = k0; k <= n; ++k) {
        float a = logf(theta / static_cast<float>(k));
        for (int j = n; j >= n - k + 1; --j)
            a = static_cast<float>(static_cast<double>(a) + log_factor[static_cast<size_t>(j)]);
        for (int f = 0; f < k; ++f)
            a = static_cast<float>(static_cast<double>(a) + log_inverse_denominator[static_cast<size_t>(f)]);
        out[k - 1] = expf(a);
    }
    out[n - 1] = out[n - 1] + core;
}

}  // namespace tavrigen
