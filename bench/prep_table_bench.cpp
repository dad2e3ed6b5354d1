// bench/prep_table_bench.cpp -- tavrigen-prep's table reader on a generated pangenome of 500
// genomes by 50000 families, as a tab matrix (50 MB) and as a comma table of gene identifiers.
#include <benchmark/benchmark.h>
#include <gsl/gsl_rng.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "prep/presence_table.h"

namespace {

constexpr int kGenomes = 500;
constexpr int kFamilies = 50000;

// Each family is present in every genome with its own probability, drawn uniformly, so the
// rows run from nearly empty to nearly full as in a real pangenome.
std::string bench_table(bool comma, std::unordered_set<std::string>* names) {
    gsl_rng* g = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(g, 3);
    std::string text = comma ? "\"Gene\",\"Non-unique Gene name\",\"Annotation\"" : "Gene";
    for (int j = 0; j < kGenomes; j++) {
        const std::string name = "genome_" + std::to_string(j);
        names->insert(name);
        text += comma ? ",\"" + name + "\"" : "\t" + name;
    }
    text += "\n";
    for (int i = 0; i < kFamilies; i++) {
        const std::string family = "fam_" + std::to_string(i);
        text += comma ? "\"" + family + "\",\"\",\"hypothetical protein, putative\"" : family;
        const double share = gsl_rng_uniform(g);
        for (int j = 0; j < kGenomes; j++) {
            const bool present = gsl_rng_uniform(g) < share;
            if (comma)
                text += present ? ",\"" + family + "_" + std::to_string(j) + "\"" : ",\"\"";
            else
                text += present ? "\t1" : "\t0";
        }
        text += "\n";
    }
    gsl_rng_free(g);
    return text;
}

void BM_PrepTable(benchmark::State& state, bool comma) {
    std::unordered_set<std::string> names;
    const std::string text = bench_table(comma, &names);
    for (auto _ : state) {
        PresenceTable table;
        std::vector<std::string> errors;
        if (!read_presence_table(text, names, &table, &errors)) state.SkipWithError("the table was refused");
        benchmark::DoNotOptimize(table.present.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(BM_PrepTable, tab_matrix_500x50000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrepTable, comma_table_500x50000, true)->Unit(benchmark::kMillisecond);
