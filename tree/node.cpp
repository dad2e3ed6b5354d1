// tree/node.cpp -- creates empty node pools.
#include "tree/node.h"

#include <cstddef>

std::vector<Node> make_pool(int n) { return std::vector<Node>(static_cast<std::size_t>(2 * n - 1)); }
