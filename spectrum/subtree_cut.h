// spectrum/subtree_cut.h -- a tree cut into subtrees of about equal work, which threads make
// side by side: the cut both spectrum recursions (float and long double) take on threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavrigen {

// Cuts the tree below `root` (nodes numbered 0..nodes-1; child1(v), child2(v): -1 for none;
// work(v): the work of v's subtree, growing with its genomes squared) for `threads` threads:
// the subtree of most work is replaced by its children's while it holds more than an eighth of
// a thread's share and there are fewer than 64 pieces a thread. Returns the pieces, most work
// first; above[v] is set (above must hold `nodes` zeros) for the nodes cut through, which are
// made after the pieces, children first. Where the cut falls changes no number: each node's
// distribution is made from its children's alone.
template <class Child1, class Child2, class Work>
std::vector<int> cut_into_subtrees(int root, Child1 child1, Child2 child2, Work work, int threads,
                                   std::vector<char>* above) {
    const double enough = work(root) / (8.0 * threads);
    std::vector<int> pieces(1, root);
    while (pieces.size() < static_cast<size_t>(64 * threads)) {
        size_t largest = 0;
        for (size_t i = 1; i < pieces.size(); ++i) {
            if (work(pieces[i]) > work(pieces[largest])) largest = i;
        }
        const int v = pieces[largest];
        const int c1 = child1(v);
        const int c2 = child2(v);
        if (work(v) < enough || (c1 < 0 && c2 < 0)) break;
        (*above)[static_cast<size_t>(v)] = 1;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(largest));
        if (c1 >= 0) pieces.push_back(c1);
        if (c2 >= 0) pieces.push_back(c2);
    }
    std::sort(pieces.begin(), pieces.end(), [&](int x, int y) { return work(x) > work(y); });
    return pieces;
}

}  // namespace tavrigen
