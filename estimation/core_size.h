// estimation/core_size.h -- the core: the gene families in all n genomes beyond what the
// dispensable genes put there.
#pragma once

namespace tavrigen {

// The core for rates theta and rho: observed_in_all (class n of the spectrum) less the mean of
// dispensable genes there, theta/rho times the spectrum given the tree's class n per unit of
// theta/rho (tree_in_all). In float, as the program prints it; negative where the model puts more
// genes in all genomes than were observed.
inline float core_size(float observed_in_all, float tree_in_all, float theta, float rho) {
    return observed_in_all - (theta * tree_in_all) / rho;
}

}  // namespace tavrigen
