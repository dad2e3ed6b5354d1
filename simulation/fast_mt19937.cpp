// simulation/fast_mt19937.cpp -- GSL's default generator, mt19937, drawing the same numbers faster.
#include "simulation/fast_mt19937.h"

#include <cstdint>

namespace tavrigen {
namespace {

constexpr int kWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;
constexpr uint32_t kMatrix = 0x9908b0dfu;

struct State {
    uint32_t mt[kWords];
    uint32_t tempered[kWords];  // the words of the current block as they are handed out
    int next;                   // the next word of `tempered`; kWords: the block is used up
};

// One step of the twist: y's low bit chooses the matrix without a branch.
inline uint32_t twist(uint32_t far, uint32_t here, uint32_t after) {
    const uint32_t y = (here & kUpper) | (after & kLower);
    return far ^ (y >> 1) ^ (static_cast<uint32_t>(-static_cast<int32_t>(y & 1u)) & kMatrix);
}

void next_block(State* s) {
    uint32_t* mt = s->mt;
    for (int k = 0; k < kWords - kShift; ++k) mt[k] = twist(mt[k + kShift], mt[k], mt[k + 1]);
    for (int k = kWords - kShift; k < kWords - 1; ++k)
        mt[k] = twist(mt[k + kShift - kWords], mt[k], mt[k + 1]);
    mt[kWords - 1] = twist(mt[kShift - 1], mt[kWords - 1], mt[0]);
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

inline uint32_t draw(State* s) {
    if (s->next >= kWords) next_block(s);
    return s->tempered[s->next++];
}

unsigned long get(void* state) { return draw(static_cast<State*>(state)); }

double get_double(void* state) { return draw(static_cast<State*>(state)) / 4294967296.0; }

const gsl_rng_type kType = {"mt19937", 0xffffffffUL, 0, sizeof(State), &set, &get, &get_double};

}  // namespace

const gsl_rng_type* fast_mt19937_type() { return &kType; }

const gsl_rng_type* faster_equivalent(const gsl_rng_type* type) {
    return type == gsl_rng_mt19937 ? &kType : type;
}

}  // namespace tavrigen
