// theory/pangenome.cpp -- expected pangenome sizes under the coalescent: the
// harmonic-type sum, the tail sum and the persistent pangenome.
#include "theory/pangenome.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

namespace tavrigen {

namespace {

// From this many genomes on, the sum is taken from digamma values instead of
// term by term: the loop would cost minutes to hours for an effective
// population size of 10^9 and more.
constexpr uint64_t kDigammaFrom = 100000000ULL;

// The asymptotic series of digamma is used from this argument on; below it
// the argument is raised by the recurrence, i.e. the first terms of the sum
// are added directly.
constexpr long double kSeriesFrom = 20.0L;

// Up to this many terms of a negative rho are added one by one.
constexpr uint64_t kDirectTerms = 1000000ULL;

void report(const ProgressCallback* progress, ProgressEvent event) {
    if (progress && *progress) (*progress)(event);
}

// psi(x + M) - psi(x) for x >= kSeriesFrom, from
// psi(y) ~ ln y - 1/(2y) - sum_k B_2k / (2k y^2k), taken as differences so
// that nothing cancels when M is small against x.
long double digammadifference(long double x, long double M) {
    // B_2k / (2k) for k = 1..8; the next term is below 1e-23 for x >= 20.
    static const long double c[8] = {1.0L / 12.0L,  -1.0L / 120.0L,     1.0L / 252.0L, -1.0L / 240.0L,
                                     1.0L / 132.0L, -691.0L / 32760.0L, 1.0L / 12.0L,  -3617.0L / 8160.0L};
    const long double y = x + M;
    const long double zx = 1.0L / (x * x);
    const long double zy = 1.0L / (y * y);
    long double px = 0.0L;
    long double py = 0.0L;
    for (int k = 7; k >= 0; --k) {
        px = (px + c[k]) * zx;
        py = (py + c[k]) * zy;
    }
    return log1pl(M / x) + (0.5L / x - 0.5L / y) + (px - py);
}

struct WorkspaceFree {
    void operator()(gsl_integration_workspace* w) const { gsl_integration_workspace_free(w); }
};
struct QawsTableFree {
    void operator()(gsl_integration_qaws_table* t) const { gsl_integration_qaws_table_free(t); }
};

double reciprocal(double x, void* /*unused*/) { return 1.0 / x; }

// integral_eps^1 x^-1 (1-x)^(rho-1) dx for 0 < rho < 1 and 0 < eps < 1, by
// the adaptive rule for algebraic end-point singularities, with the weight
// (1-x)^(rho-1) taken exactly.
double persistentintegral(float rho, float eps) {
    constexpr size_t kLimit = 1000;
    std::unique_ptr<gsl_integration_workspace, WorkspaceFree> work(gsl_integration_workspace_alloc(kLimit));
    std::unique_ptr<gsl_integration_qaws_table, QawsTableFree> table(
        gsl_integration_qaws_table_alloc(0.0, static_cast<double>(rho) - 1.0, 0, 0));
    gsl_function f;
    f.function = &reciprocal;
    f.params = nullptr;
    double result = 0.0;
    double abserr = 0.0;
    // The rule reports a tolerance it cannot reach as an error (a value: see
    // tavrigen/gsl_errors.h); its best estimate is still far better than needed.
    gsl_integration_qaws(&f, static_cast<double>(eps), 1.0, table.get(), 0.0, 1e-10, kLimit, work.get(),
                         &result, &abserr);
    return result;
}

}  // namespace

long double pangenome_sum_terms(long double rho, uint64_t N, const ProgressCallback* progress) {
    const uint64_t d = N / 50 > 0 ? N / 50 : 1;
    long double sum = 0.0L;
    for (uint64_t i = 0; i < N; ++i) {
        sum = 1.0L / (static_cast<long double>(i) + rho) + sum;
        if (progress && i % d == 0) report(progress, ProgressEvent::kStep);
    }
    return sum;
}

long double pangenome_sum_digamma(long double rho, uint64_t N) {
    // sum_{i<N} 1/(rho+i) = psi(rho+N) - psi(rho); the first m terms are
    // added one by one (this also keeps the poles at rho = 0, -1, ... and the
    // signs of negative rho exactly as the loop has them), the rest is
    // psi(rho+N) - psi(rho+m) with rho+m >= kSeriesFrom.
    if (std::isinf(rho)) return 0.0L;  // every term is 0
    uint64_t m = 0;
    if (rho < kSeriesFrom) {
        const long double need = ceill(kSeriesFrom - rho);
        m = need >= static_cast<long double>(N) ? N : static_cast<uint64_t>(need);
    }
    // A very negative rho would leave up to N terms to add one by one (a
    // hang for N near 2^64). Those with rho + i <= -kSeriesFrom are
    // -1/u, -1/(u+1), ... read backwards, u = -rho - (k-1) >= kSeriesFrom:
    // digamma again, once there are more than kDirectTerms of them.
    uint64_t k = 0;
    if (rho <= -kSeriesFrom) {
        const long double below = floorl(-kSeriesFrom - rho) + 1.0L;
        k = below >= static_cast<long double>(m) ? m : static_cast<uint64_t>(below);
    }
    long double sum = 0.0L;
    if (k > kDirectTerms) {
        const long double u = -rho - static_cast<long double>(k - 1);
        sum = -digammadifference(u, static_cast<long double>(k));
        for (uint64_t i = k; i < m; ++i) sum = 1.0L / (static_cast<long double>(i) + rho) + sum;
    } else {
        sum = pangenome_sum_terms(rho, m, nullptr);
    }
    if (m == N) return sum;
    const long double x = rho + static_cast<long double>(m);
    return digammadifference(x, static_cast<long double>(N - m)) + sum;
}

float pangenome_size(float theta, long double rho, uint64_t N, float core, const ProgressCallback* progress) {
    const bool display = N > 10000;
    if (!display) progress = nullptr;
    report(progress, ProgressEvent::kStart);
    long double sum = 0.0L;
    if (N >= kDigammaFrom) {
        sum = pangenome_sum_digamma(rho, N);
        // The dots the loop would print, one for every i that is a multiple
        // of N/50: 50 when N is a multiple of 50, else 51.
        const uint64_t d = N / 50;
        for (uint64_t dot = 0; dot <= (N - 1) / d; ++dot) report(progress, ProgressEvent::kStep);
    } else {
        sum = pangenome_sum_terms(rho, N, progress);
    }
    report(progress, ProgressEvent::kEnd);
    return static_cast<float>(static_cast<long double>(theta) * sum + static_cast<long double>(core));
}

float genes_in_at_most(float theta, float rho, uint64_t N, uint64_t K) {
    long double A = 0.0L;
    long double B = 0.0L;
    long double S = 0.0L;
    for (uint64_t i = 1; i <= K; ++i) {
        A = A + logl(static_cast<long double>(static_cast<double>(N - i) + 1.0));
        B = B + logl(static_cast<long double>(static_cast<float>(N - i) + rho));
        // exp(A - B) / i is E_i(N) / theta, the spectrum entry for N genomes.
        S = S + expl(A - B) / static_cast<long double>(i);
    }
    return static_cast<float>(static_cast<long double>(theta) * S);
}

float persistent_pangenome_size(float theta, float rho, float eps, Threads threads) {
    float I = 0.0f;
    if (rho > 0.0f && rho < 1.0f && eps > 0.0f && eps < 1.0f) {
        // The persistent_integrand is infinite at x = 1 here (an integrable singularity),
        // so the trapezoid rule's end point would make the result infinite.
        I = static_cast<float>(persistentintegral(rho, eps));
    } else {
        I = trapezoid_integral_on_threads(persistent_integrand, eps, 1.0f, 1000000, rho, threads);
    }
    return static_cast<float>(static_cast<long double>(theta) * static_cast<long double>(I));
}

float trapezoid_integral(float (*f)(float, float), float a, float b, int steps, float param) {
    const float h = (b - a) / static_cast<float>(steps);
    const float fa = f(a, param);
    const float fb = f(b, param);
    double S = static_cast<double>(fb + fa) * 0.5;
    for (int i = 1; i < steps; ++i) {
        const float x =
            static_cast<float>(static_cast<double>(i) * static_cast<double>(h) + static_cast<double>(a));
        S = static_cast<double>(f(x, param)) + S;
    }
    return static_cast<float>(S * static_cast<double>(h));
}

float trapezoid_integral_on_threads(float (*f)(float, float), float a, float b, int steps, float param,
                                    Threads threads) {
    if (threads.usable() <= 1 || steps < 2) return trapezoid_integral(f, a, b, steps, param);
    const float h = (b - a) / static_cast<float>(steps);
    const float fa = f(a, param);
    const float fb = f(b, param);
    // values[i - 1] = f(x_i) for the interior points i = 1..steps-1, x_i made as the serial rule
    // makes it; a float holds the value exactly as the serial sum would take it.
    std::vector<float> values(static_cast<size_t>(steps - 1));
    constexpr size_t kPiece = 16384;
    const size_t pieces = (values.size() + kPiece - 1) / kPiece;
    with_thread_team(threads, [&](ThreadTeam* team) {
        auto piece = [&](size_t p) {
            const size_t end = (p + 1) * kPiece < values.size() ? (p + 1) * kPiece : values.size();
            for (size_t k = p * kPiece; k < end; ++k) {
                const double i = static_cast<double>(k + 1);
                const float x = static_cast<float>(i * static_cast<double>(h) + static_cast<double>(a));
                values[k] = f(x, param);
            }
        };
        if (team != nullptr) {
            team->share(pieces, piece);
        } else {
            for (size_t p = 0; p < pieces; ++p) piece(p);
        }
    });
    double S = static_cast<double>(fb + fa) * 0.5;
    for (const float v : values) S = static_cast<double>(v) + S;
    return static_cast<float>(S * static_cast<double>(h));
}

float persistent_integrand(float x, float rho) {
    const float exponent = 1.0f - rho;
    return static_cast<float>(1.0 / (static_cast<double>(x) *
                                     std::pow(1.0 - static_cast<double>(x), static_cast<double>(exponent))));
}

}  // namespace tavrigen
