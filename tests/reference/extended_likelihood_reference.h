// tests/reference/extended_likelihood_reference.h -- the long double spectrum given a tree
// written as plainly as possible (a vector per node, every product added straight into its
// output), to check the fast one against.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace reference {

// Same contract as tavrigen::tree_spectrum_extended.
void tree_spectrum_extended(const tavrigen::Tree& tree, long double rho, std::vector<long double>* out);

}  // namespace reference
