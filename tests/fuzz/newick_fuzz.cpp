// tests/fuzz/newick_fuzz.cpp -- libFuzzer target: arbitrary bytes as Newick
// text for a pool of four leaves, then the tree walks on what the driver
// would accept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "tree/heights.h"
#include "tree/newick.h"
#include "tree/node.h"
#include "tree/print.h"
#include "tree/rooting.h"

namespace {

const int kLeaves = 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's and the walks' messages would only flood the terminal.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Node> pool = make_pool(kLeaves);
    NewickReader reader;
    parsenewick(reader, std::string_view(reinterpret_cast<const char*>(data), size), 2 * kLeaves - 1,
                pool.data());
    if (reader.unbalanced || reader.leaveid != kLeaves || reader.innerid != kLeaves - 1) return 0;

    // The driver's check must be enough for everything after it: a complete
    // binary tree that every walk can take apart.
    removeroot(&pool[2 * kLeaves - 2]);
    rootTree(pool.data(), nullptr);
    for (int i = 0; i < 2 * kLeaves - 2; i++) {
        Node* v = &pool[static_cast<size_t>(i)];
        int steps = 0;
        while (v->parent && steps < 2 * kLeaves) v = v->parent, steps++;
        if (v != pool.data()) __builtin_trap();
    }
    treeheight(pool.data(), kLeaves);
    std::vector<float> buffer(kLeaves - 1);
    estimate_treeheight_short(pool.data(), kLeaves, buffer.data(), 1);
    const int all[kLeaves] = {3, 1, 0, 2};
    marksubtree(all, kLeaves, pool.data());
    unprob(pool.data());
    printrootedTree(pool.data());
    return 0;
}
