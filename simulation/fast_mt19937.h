// simulation/fast_mt19937.h -- GSL's default generator, mt19937, drawing the same numbers faster.
//
// GSL makes the Mersenne Twister's block of 624 words one word at a time with a branch on a
// random bit, and tempers each word as it is drawn: about half the words cost a mispredicted
// branch. This type makes the block without branches and tempers it in one pass, as a GSL
// generator type of its own, so every GSL distribution draws from it unchanged: same seeding,
// same words, same doubles, same name. tavrigen allocates its generators through
// faster_equivalent(), which hands back this type for mt19937 and any other type as it is.
#pragma once

#include <gsl/gsl_rng.h>

namespace tavrigen {

// The mt19937 type of this unit.
const gsl_rng_type* fast_mt19937_type();

// The type to allocate for a generator of type `type`: this unit's mt19937 where `type` is GSL's
// mt19937, `type` itself otherwise. Both draw the same numbers from the same seed.
const gsl_rng_type* faster_equivalent(const gsl_rng_type* type);

}  // namespace tavrigen
