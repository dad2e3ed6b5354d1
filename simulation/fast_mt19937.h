// simulation/fast_mt19937.h -- GSL's default generator, mt19937, drawing the same numbers faster.
//
// GSL makes the Mersenne Twister's block of 624 words one word at a time with a branch on a
// random bit, and tempers each word as it is drawn: about half the words cost a mispredicted
// branch. This type makes the block without branches and tempers it in one pass, as a GSL
// generator type of its own, so every GSL distribution draws from it unchanged: same seeding,
// same words, same doubles, same name. tavrigen allocates its generators through
// faster_equivalent(), which hands back this type for mt19937 and any other type as it is.
//
// The simulations' own draws (uniforms, Poisson counts) read the words straight from the state,
// without a call through the type, and the Poisson draw follows GSL's algorithm operation for
// operation: the same numbers as gsl_ran_flat(r, 0, 1) and gsl_ran_poisson(r, mean).
#pragma once

#include <cstdint>

#include <gsl/gsl_rng.h>

namespace tavrigen {

// The mt19937 type of this unit.
const gsl_rng_type* fast_mt19937_type();

// The type to allocate for a generator of type `type`: this unit's mt19937 where `type` is GSL's
// mt19937, `type` itself otherwise. Both draw the same numbers from the same seed.
const gsl_rng_type* faster_equivalent(const gsl_rng_type* type);

// The state of a generator of fast_mt19937_type().
struct Mt19937Words {
    uint32_t mt[624];
    uint32_t tempered[624];  // the words of the current block as they are handed out
    int next;                // the next word of `tempered`; 624: the block is used up
};

// The state of `r` where it is of this unit's type, else null.
inline Mt19937Words* fast_mt19937_words(const gsl_rng* r) {
    return r->type == fast_mt19937_type() ? static_cast<Mt19937Words*>(r->state) : nullptr;
}

void mt19937_next_block(Mt19937Words* s);

inline uint32_t mt19937_word(Mt19937Words* s) {
    if (s->next >= 624) mt19937_next_block(s);
    return s->tempered[s->next++];
}

// gsl_rng_uniform: [0, 1). gsl_ran_flat(r, 0.0, 1.0) is the same number (0 (1 - u) + 1 u = u).
inline double mt19937_uniform(Mt19937Words* s) { return mt19937_word(s) / 4294967296.0; }

// gsl_ran_poisson(r, mean), drawn from `words`, the state of `r` (which draws the binomial
// GSL's algorithm sometimes ends with).
unsigned int mt19937_poisson(Mt19937Words* words, const gsl_rng* r, double mean);

}  // namespace tavrigen
