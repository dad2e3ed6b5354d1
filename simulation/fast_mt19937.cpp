// simulation/fast_mt19937.cpp -- GSL's default generator, mt19937, drawing the same numbers faster.
#include "simulation/fast_mt19937.h"

#include <cmath>
#include <cstdint>

#include <gsl/gsl_randist.h>

namespace tavrigen {
namespace {

// Produces mt19937 output in blocks of 624 words and draws gamma and Poisson variates directly
// from that state. The same state also backs a GSL generator type, so calls through GSL and direct
// calls advance one sequence. Seeding marks the block as used up, and making a block resets the
// read position to its start.
constexpr int kWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;
constexpr uint32_t kMatrix = 0x9908b0dfu;

using State = Mt19937Words;

// One step of the twist: y's low bit chooses the matrix without a branch.
inline uint32_t twist(uint32_t far, uint32_t here, uint32_t after) {
    const uint32_t y = (here & kUpper) | (after & kLower);
    // Negating a low bit of 1 gives all ones, which keeps kMatrix; 0 gives 0, which drops it.
    return far ^ (y >> 1) ^ (static_cast<uint32_t>(-static_cast<int32_t>(y & 1u)) & kMatrix);
}

void make_block(State* s) {
    uint32_t* mt = s->mt;
    for (int k = 0; k < kWords - kShift; ++k) mt[k] = twist(mt[k + kShift], mt[k], mt[k + 1]);
    // From k = 227 on, k + 397 passes the end and wraps to mt[0], a word already renewed in this
    // pass; the ascending order is therefore part of the recurrence.
    for (int k = kWords - kShift; k < kWords - 1; ++k)
        mt[k] = twist(mt[k + kShift - kWords], mt[k], mt[k + 1]);
    mt[kWords - 1] = twist(mt[kShift - 1], mt[kWords - 1], mt[0]);
    // Tempered words go to their own array because the next twist needs the untempered ones.
    for (int k = 0; k < kWords; ++k) {
        uint32_t y = mt[k];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        s->tempered[k] = y;
    }
    s->next = 0;
}

// GSL's seeding of mt19937: seed 0 stands for 4357, then Knuth's multiplier fills the state.
void set(void* state, unsigned long seed) {
    auto* s = static_cast<State*>(state);
    if (seed == 0) seed = 4357;
    s->mt[0] = static_cast<uint32_t>(seed & 0xffffffffUL);
    for (int i = 1; i < kWords; ++i)
        s->mt[i] = 1812433253u * (s->mt[i - 1] ^ (s->mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
    s->next = kWords;
}

unsigned long get(void* state) { return mt19937_word(static_cast<State*>(state)); }

double get_double(void* state) { return mt19937_uniform(static_cast<State*>(state)); }

// gsl_rng_uniform_pos: (0, 1).
inline double uniform_pos(State* s) {
    double x;
    // Zero is redrawn because gamma_int takes the logarithm of the product.
    do {
        x = mt19937_uniform(s);
    } while (x == 0);
    return x;
}

// GSL's gamma_large: Ahrens' rejection from a Cauchy envelope, a > 1.
double gamma_large(State* s, const double a) {
    double sqa, x, y, v;
    sqa = std::sqrt(2 * a - 1);
    do {
        do {
            y = std::tan(M_PI * mt19937_uniform(s));
            x = sqa * y + a - 1;
        } while (x <= 0);
        v = mt19937_uniform(s);
    } while (v > (1 + y * y) * std::exp((a - 1) * std::log(x / (a - 1)) - sqa * y));
    return x;
}

// gsl_ran_gamma_int.
double gamma_int(State* s, const unsigned int a) {
    // The sum of a unit exponentials is minus the log of a product of a uniforms, which costs a
    // draws.
    if (a < 12) {
        double prod = 1;
        for (unsigned int i = 0; i < a; i++) prod *= uniform_pos(s);
        return -std::log(prod);
    }
    return gamma_large(s, static_cast<double>(a));
}

const gsl_rng_type kType = {"mt19937", 0xffffffffUL, 0, sizeof(State), &set, &get, &get_double};

}  // namespace

void mt19937_next_block(Mt19937Words* s) { make_block(s); }

// The generator r must be the one whose state is words, or the binomial draw would leave the
// sequence. While mu exceeds 10, X is the arrival time of event m. With mu = 16, m is 14: X = 12
// counts 14 events and leaves mu = 4, while X = 20 places each of the 13 earlier events below 16
// with probability 0.8.
unsigned int mt19937_poisson(Mt19937Words* words, const gsl_rng* r, double mu) {
    double emu;
    double prod = 1.0;
    unsigned int k = 0;
    while (mu > 10) {
        const unsigned int m = static_cast<unsigned int>(mu * (7.0 / 8.0));
        const double X = gamma_int(words, m);
        if (X >= mu) return k + gsl_ran_binomial(r, mu / X, m - 1);
        k += m;
        mu -= X;
    }
    emu = std::exp(-mu);
    // The factor that brings the product down to emu is counted too, hence k - 1; mu = 0 gives 0
    // after one draw.
    do {
        prod *= mt19937_uniform(words);
        k++;
    } while (prod > emu);
    return k - 1;
}

const gsl_rng_type* fast_mt19937_type() { return &kType; }

const gsl_rng_type* faster_equivalent(const gsl_rng_type* type) {
    // Other generator types come back unchanged, so their sequences stay as they were.
    return type == gsl_rng_mt19937 ? &kType : type;
}

}  // namespace tavrigen
