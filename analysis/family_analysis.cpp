// analysis/family_analysis.cpp -- the families' patterns read under the model, and fitted.
#include "analysis/family_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "estimation/goodness_of_fit.h"
#include "families/pattern_intensity.h"

namespace tavrigen {

// Reads each gene family's presence pattern on the tree under a model of one or two rate classes
// plus a core. family_run builds the model and the request, and analyse_families turns the tree
// into a gain tree, then fills one row per branch and one per family in the order given. The
// rates, spans and log intensities computed early feed the gains, the class shares, the
// single-gain scores and finally the optional fits to the patterns.
FamilyRun family_run(double theta, double rho, double core, bool fit, const GeneClass* two, double two_core,
                     bool two_classes_asked, bool include_core, bool scaled, const gsl_rng_type* rng_type,
                     unsigned long run_seed) {
    FamilyRun run;
    if (two != nullptr) {
        for (int c = 0; c < 2; ++c) run.model.classes.push_back({two[c].theta, two[c].rho});
        run.model.core = two_core;
        // The spectrum's two-class rates become the first start of the two-class fit to the
        // patterns.
        run.request.two_class_starts.emplace_back(two[0].rho, two[1].rho);
    } else {
        run.model.classes.push_back({theta, rho});
        run.model.core = core;
    }
    run.request.fit = fit;
    run.request.two_classes = two_classes_asked;
    run.request.one_class_rho0 = rho;
    run.request.include_core = include_core;
    run.request.time_scale_estimated = scaled;
    run.request.rng_type = rng_type;
    run.request.seed = bootstrap_stream_seed(run_seed, BootstrapStream::kFamilyScore);
    return run;
}

// The max calls keep the divisor above 0. With 10000 genomes and 100 sizes the budget is 3e8 / 2e6
// = 150 draws; 1000 genomes and 100 sizes give 1500, cut to 999.
int default_score_draws(int n, int sizes) {
    // About 3e8 node visits in all (a draw and its intensity visit some 2n nodes at most).
    const double budget = 3e8 / (2.0 * std::max(n, 1) * std::max(sizes, 1));
    return static_cast<int>(std::clamp(std::floor(budget), 99.0, 999.0));
}

FamilyAnalysis analyse_families(const Tree& tree, const std::vector<std::vector<int>>& leaves,
                                const FamilyModel& model, const FamilyRequest& request) {
    FamilyAnalysis out;
    const GainTree gain = make_gain_tree(tree);
    const int n = gain.leaves;
    std::vector<int> scratch;
    std::vector<FamilySpan> spans;
    spans.reserve(leaves.size());
    for (const std::vector<int>& f : leaves) spans.push_back(family_span(gain, f, &scratch));

    std::vector<PatternRates> rates;
    for (const ScoreClass& c : model.classes) rates.push_back(pattern_rates(gain, c.rho));
    const double core = std::max(model.core, 0.0);
    double all_genomes = 0.0;  // the model's families of all n genomes, core aside
    for (size_t c = 0; c < model.classes.size(); ++c)
        all_genomes += model.classes[c].theta * all_genomes_intensity(gain, rates[c]);

    // The branches and what the model gains on them.
    out.branches.resize(static_cast<size_t>(gain.node_count()));
    for (int v = 0; v < gain.node_count(); ++v) {
        BranchRow& b = out.branches[static_cast<size_t>(v)];
        b.parent = gain.parent[static_cast<size_t>(v)];
        // A negative record marks an inner node, which gets genome -1.
        const int record = gain.leaf_record[static_cast<size_t>(v)];
        b.genome = record >= 0 ? tree[record].id : -1;
        b.genomes = gain.leaves_below[static_cast<size_t>(v)];
        b.length = gain.length[static_cast<size_t>(v)];
    }
    for (size_t c = 0; c < model.classes.size(); ++c) {
        const std::vector<double> g = gains_reaching_genomes(gain, rates[c]);
        for (size_t v = 0; v < g.size(); ++v) out.branches[v].gains_model += model.classes[c].theta * g[v];
    }
    // Core genes are counted at node 0, the root, as the core share of the families is below.
    out.branches[0].gains_model += core;

    // Each family: its classes' shares, its origins, its most likely gain.
    out.families.resize(spans.size());
    std::vector<double> log_class(model.classes.size());
    for (size_t f = 0; f < spans.size(); ++f) {
        const FamilySpan& s = spans[f];
        FamilyRow& row = out.families[f];
        row.genomes = s.genomes;
        // The largest logarithm is taken out before exp, as the intensities can be too small for a
        // double. With logs -1000 and -1001 both exponentials would be 0; relative to the top they
        // sum to 1 + 0.368, and log_model is about -999.69.
        double top = -std::numeric_limits<double>::infinity();
        for (size_t c = 0; c < model.classes.size(); ++c) {
            log_class[c] = std::log(model.classes[c].theta) + log_pattern_intensity(rates[c], s);
            top = std::max(top, log_class[c]);
        }
        double model_sum = 0.0;
        for (const double l : log_class) model_sum += std::exp(l - top);
        const double log_model = top + std::log(model_sum);
        const bool everywhere = s.genomes == n;
        // Only a family present in all genomes can be core. With a core of 30 and 10 such families
        // from the classes, the probability is 30 / 40 = 0.75.
        row.core_probability = everywhere && core > 0.0 ? core / (core + all_genomes) : 0.0;
        row.log_intensity = everywhere && core > 0.0 ? std::log(core + all_genomes) : log_model;
        if (model.classes.size() > 1)
            for (const double l : log_class) row.class_probability.push_back(std::exp(l - log_model));
        // The origins: each class's posterior over the path, weighted by the class's share.
        std::vector<double> origin;
        std::vector<int> nodes;
        for (size_t c = 0; c < model.classes.size(); ++c) {
            // Over the classes the weights sum to 1 less the core probability, so adding the core
            // share at the root brings the origins to 1 in all.
            const double weight = (1.0 - row.core_probability) * std::exp(log_class[c] - log_model);
            const std::vector<OriginProbability> o = origin_probabilities(gain, rates[c], s);
            // The first class sets the list of nodes; the later ones are added by index, which
            // relies on the same path for every class.
            if (origin.empty()) {
                origin.assign(o.size(), 0.0);
                for (const OriginProbability& p : o) nodes.push_back(p.node);
            }
            for (size_t i = 0; i < o.size(); ++i) origin[i] += weight * o[i].probability;
        }
        if (!origin.empty()) origin.back() += row.core_probability;  // the root comes last
        size_t best = 0;
        for (size_t i = 0; i < origin.size(); ++i) {
            out.branches[static_cast<size_t>(nodes[i])].gains_families += origin[i];
            // Strictly greater, so of equal probabilities the earlier node on the path wins, and
            // the root only if it beats all others.
            if (origin[i] > origin[best]) best = i;
        }
        row.gain_branch = nodes.empty() ? 0 : nodes[best];
        row.gain_probability = origin.empty() ? 0.0 : origin[best];
    }

    // The single-gain score.
    std::set<int> sizes;
    // A set, because the draws are shared out per size: families of 4, 4 and 7 genomes count as
    // two sizes.
    for (const FamilySpan& s : spans) sizes.insert(s.genomes);
    out.score_draws = request.score_draws > 0 ? request.score_draws
                                              : default_score_draws(n, static_cast<int>(sizes.size()));
    const SingleGainScores scores = single_gain_scores(gain, model.classes, spans, out.score_draws,
                                                       request.rng_type, request.seed, request.threads);
    out.scores_computed = scores.computed;
    for (size_t f = 0; f < spans.size(); ++f) out.families[f].single_gain_p = scores.p[f];

    // The fits to the patterns.
    if (request.fit && !model.classes.empty()) {
        const PatternFitData data =
            pattern_fit_data(gain, spans, request.include_core, request.time_scale_estimated);
        out.one = fit_patterns_one_class(data, request.one_class_rho0);
        out.fit_ran = true;
        if (request.two_classes) {
            std::vector<std::pair<double, double>> starts = request.two_class_starts;
            // Adds a start around the one-class rate, the faster first: a rho of 2 gives 20 and
            // 0.2. Without a fit there is no rate to start from.
            if (out.one.fitted)
                starts.emplace_back(out.one.classes[0].rho * 10.0, out.one.classes[0].rho / 10.0);
            out.two = fit_patterns_two_classes(data, starts);
            out.two_ran = true;
        }
    }
    return out;
}

}  // namespace tavrigen
