// estimation/bootstrap.cpp -- the parametric bootstrap on the given tree.
#include "estimation/bootstrap.h"

#include "parallel/run_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimation/core_size.h"
#include "estimation/time_scale.h"
#include "simulation/chisquare.h"
#include "simulation/random.h"
#include "spectrum/tree_conditional.h"

namespace tavrigen {

namespace {

// One step of the SplitMix64 generator from state x.
uint64_t splitmix64(uint64_t x) { return splitmix64_finalise(x + 0x9e3779b97f4a7c15ULL); }

// The core as the program computes it: class n beyond the fitted mean there.
float core_of(const FitData& data, float theta, float rho) {
    std::vector<float> S(static_cast<size_t>(data.n));
    SpectrumWorkspace ws;
    tree_spectrum(*data.tree, rho, ws, S.data());
    const size_t all = static_cast<size_t>(data.n - 1);
    return core_size(data.gfs[all], S[all], theta, rho);
}

// The core's row: its interval is formed from the dispensable genes in class n (see the header).
constexpr size_t kCoreRow = 2;

// Replicate e's value of the core for the core's interval. m is the data's dispensable mean in
// class n (class n less the core), e's own is its class n less its core, and e's draw of
// class n strays from its mean by noise. The fit's error of m is relative (the fitted over the
// true mean has nearly the same spread whatever the mean), so the truth's mean is m divided by
// e's ratio of its mean to m, and class n's Poisson noise about that mean is e's noise times the
// square root of the same ratio inverted. Where either mean is not positive, or e's class n is
// not known, the ratio is not defined and e's core reflected about the estimate stands in.
double core_interval_value(const BootstrapSetup& setup, const BootstrapEstimate& e) {
    const double core = static_cast<double>(setup.core);
    const double reflected = 2.0 * core - static_cast<double>(e.core);
    if (!std::isfinite(e.in_all) || setup.data->gfs.empty()) return reflected;
    const double in_all = static_cast<double>(setup.data->gfs.back());
    const double m = in_all - core;
    const double m_replicate = static_cast<double>(e.in_all) - static_cast<double>(e.core);
    if (!(m > 0.0) || !(m_replicate > 0.0)) return reflected;
    const double ratio = m_replicate / m;
    const double noise = static_cast<double>(e.in_all) - core - m;
    return in_all - m / ratio - noise / std::sqrt(ratio);
}

}  // namespace

BootstrapSetup make_bootstrap_setup(const FitData& data, float theta, float rho, float core,
                                    const gsl_rng_type* rng_type, unsigned long seed) {
    BootstrapSetup setup;
    setup.data = &data;
    setup.theta = theta;
    setup.rho = rho;
    setup.core = core;
    setup.rng_type = rng_type;
    setup.seed = seed;
    std::vector<float> S(static_cast<size_t>(data.n));
    SpectrumWorkspace ws;
    tree_spectrum(*data.tree, rho, ws, S.data());
    setup.means.resize(S.size());
    for (size_t k = 0; k < S.size(); ++k) setup.means[k] = (theta * S[k]) / rho;
    return setup;
}

unsigned long replicate_seed(unsigned long seed, int replicate) {
    const uint64_t mixed =
        splitmix64(splitmix64(static_cast<uint64_t>(seed)) ^ static_cast<uint64_t>(replicate));
    // GSL takes seed 0 for its default seed: keep replicates apart from that.
    const unsigned long s = static_cast<unsigned long>(mixed & 0xffffffffULL);
    return s == 0 ? 1 : s;
}

std::vector<float> bootstrap_spectrum(const BootstrapSetup& setup, int replicate) {
    // A generator of the replicate's own, seeded from the run's seed and the replicate.
    const size_t n = setup.means.size();
    for (const float mean : setup.means)
        if (static_cast<double>(mean) > kLargestDrawableMean) return {};
    Random random(setup.rng_type, replicate_seed(setup.seed, replicate));
    std::vector<float> gfs(n);
    for (size_t k = 0; k < n; ++k) {
        const float mean = setup.means[k];
        gfs[k] = mean > 0.0f && std::isfinite(mean)
                     ? static_cast<float>(random.poisson(static_cast<double>(mean)))
                     : 0.0f;
    }
    // Added as it is, even when negative: the core is class n less the fitted mean there, and
    // only a shift by exactly the core keeps that difference's spread the one of the data.
    gfs[n - 1] = gfs[n - 1] + setup.core;
    return gfs;
}

BootstrapEstimate bootstrap_replicate(const BootstrapSetup& setup, int replicate) {
    FitData data;
    data.n = setup.data->n;
    data.tree = setup.data->tree;
    data.include_core = setup.data->include_core;
    data.gfs = bootstrap_spectrum(setup, replicate);
    BootstrapEstimate e;
    if (data.gfs.empty()) return e;
    SearchedFit fit = fit_profile_from(data, FitModel::kOnTree, setup.rho);
    if (!fit.estimated) fit = fit_and_search(data, FitModel::kOnTree);
    if (!fit.estimated) return e;
    e.fitted = true;
    e.theta = fit.theta;
    e.rho = fit.rho;
    e.core = core_of(data, fit.theta, fit.rho);
    e.in_all = data.gfs.back();
    if (setup.time_scale_estimated)
        e.time_unit_ratio = time_unit_ratio_draw(data.n, setup.rng_type, setup.seed, replicate);
    return e;
}

double percentile_of_sorted(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const size_t lo = static_cast<size_t>(std::floor(h));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

BootstrapIntervals bootstrap_intervals_from(const BootstrapSetup& setup,
                                            const std::vector<BootstrapEstimate>& estimates) {
    BootstrapIntervals out;
    out.replicates = static_cast<int>(estimates.size());
    // The quantities as the report forms them from theta, rho and core.
    // theta and rho on the true time scale: divided by the replicate's error of the unit.
    auto quantities = [](float theta, float rho, float core, double unit) {
        return std::vector<double>{static_cast<double>(theta) / unit, static_cast<double>(rho) / unit,
                                   static_cast<double>(core), static_cast<double>(theta / rho),
                                   static_cast<double>(theta / rho + core)};
    };
    const char* names[] = {"theta", "rho", "core", "theta_over_rho", "genes_per_genome"};
    std::vector<std::vector<double>> values(5);
    for (const BootstrapEstimate& e : estimates) {
        if (!e.fitted) {
            ++out.failed;
            continue;
        }
        std::vector<double> q = quantities(e.theta, e.rho, e.core, e.time_unit_ratio);
        q[kCoreRow] = core_interval_value(setup, e);
        for (size_t i = 0; i < q.size(); ++i) values[i].push_back(q[i]);
    }
    const std::vector<double> at = quantities(setup.theta, setup.rho, setup.core, 1.0);
    for (size_t i = 0; i < values.size(); ++i) {
        std::sort(values[i].begin(), values[i].end());
        out.rows.push_back({names[i], at[i], percentile_of_sorted(values[i], 0.025),
                            percentile_of_sorted(values[i], 0.975)});
    }
    return out;
}

BootstrapIntervals bootstrap_intervals(const BootstrapSetup& setup, int count) {
    return bootstrap_intervals(setup, count, 1);
}

void run_replicates(int count, int threads, const std::function<void(int replicate)>& replicate) {
    // Each replicate is independent of the others: the pool runs them in any order, each into
    // its own place, and nothing needs handing over in order.
    const RunPool pool(worker_count(threads), 1);
    pool.run(
        0, count, [&](int r, int, int) { replicate(r); }, [](int, int) { return true; });
}

ReplicateValues replicate_values(int count, int threads,
                                 const std::function<bool(int replicate, double* value)>& replicate) {
    const size_t size = static_cast<size_t>(count > 0 ? count : 0);
    std::vector<double> values(size, 0.0);
    std::vector<char> done(size, 0);
    run_replicates(count, threads, [&](int r) {
        const size_t i = static_cast<size_t>(r);
        done[i] = replicate(r, &values[i]) ? 1 : 0;
    });
    ReplicateValues out;
    for (size_t i = 0; i < size; ++i) {
        if (done[i]) {
            out.values.push_back(values[i]);
        } else {
            ++out.failed;
        }
    }
    return out;
}

BootstrapIntervals bootstrap_intervals(const BootstrapSetup& setup, int count, int threads) {
    std::vector<BootstrapEstimate> estimates(static_cast<size_t>(count > 0 ? count : 0));
    run_replicates(count, threads,
                   [&](int r) { estimates[static_cast<size_t>(r)] = bootstrap_replicate(setup, r); });
    return bootstrap_intervals_from(setup, estimates);
}

}  // namespace tavrigen
