// estimation/params.h -- the block that carries the data to the objective of
// the fit.
#pragma once

#include <vector>

struct Node;

struct Params {
    int n = 0;               // number of genomes
    Node* tree = nullptr;    // pool entry 0 of the prepared input tree
    std::vector<float> gfs;  // copy of the observed spectrum, class k at k-1
};

// g_includecoreflag: 1 when the likelihood includes class n (option -z).
extern int g_includecoreflag;
