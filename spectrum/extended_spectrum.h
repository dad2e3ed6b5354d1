// spectrum/extended_spectrum.h -- the spectrum given a tree in long double, for the points where
// the single-precision one is not finite.
//
// In float, exp(-rho L / 2) and the products of many such factors underflow to 0 on long
// branches at large rho (class n-1 of 100 genomes needs a gene to survive on nearly every
// branch), and a class the tree then gives no weight turns its Poisson term into 0 * log(0) or
// log(0). The model's likelihood is finite there; long double holds such weights down to about
// 1e-4951, and the likelihood over these means treats a class without genes as the mean alone.
#pragma once

#include <cstddef>
#include <vector>

#include "parallel/thread_pool.h"
#include "tree/tree.h"

namespace tavrigen {

// The spectrum given the tree for loss rate rho, per unit of theta/rho, into out (n entries,
// class k at k-1), by the recursion of tree_spectrum in long double, the gains added in
// breadth-first order. The tree must be rooted at leaf 0; it is only read. With threads to use,
// the largest convolutions are shared among them, each output summed by one of them as by one
// thread; the result is the same. A tree whose distributions hold more than most_kept_entries
// entries in all (a deep one: n^2 / 2 for a caterpillar) is done twice over in stretches
// (spectrum/stretched_layout.h), with memory for about the square root of that times n, and the
// same result.
inline constexpr size_t kMostKeptLongDoubleEntries = size_t{1} << 24;  // 256 MiB

// Whether the spectrum of a tree of this many genomes shares its work out when it has threads;
// below that it is made on the calling thread alone.
bool extended_spectrum_shared(int leaves);
void tree_spectrum_extended(const Tree& tree, long double rho, std::vector<long double>* out,
                            Threads threads = {}, size_t most_kept_entries = kMostKeptLongDoubleEntries);

}  // namespace tavrigen
