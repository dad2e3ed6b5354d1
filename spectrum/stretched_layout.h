// spectrum/stretched_layout.h -- the distributions of a deep tree made twice, in stretches from
// saves: the layout both spectrum recursions (float and long double) take where keeping every
// distribution would take too much memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrigen {

// Nodes 0..nodes-1 in an order that puts every node before its children (child1(i), child2(i):
// their positions, -1 for none); entries(i) is the size of node i's distribution. The order is
// cut into stretches of about `stretch` entries, counted from its end. A first pass makes the
// distributions stretch by stretch from the last node back, saving after each stretch those that
// wait for a parent in an earlier one; then each stretch, first to last, is made again from the
// save after it, gain(i, distribution) is called for its nodes in order, and it is let go.
// make(i, at) makes node i into at(i) from its children's at(child); false (a value is not
// finite) stops the layout, which returns false before any gain of the stretch it was in. Twice
// the work, every distribution made by the same steps and the gains in the same order: the
// numbers of keeping them all, in memory of about the stretch plus the saves.
template <class T, class Child1, class Child2, class Entries, class Make, class Gain>
bool make_in_stretches(int nodes, Child1 child1, Child2 child2, Entries entries, double stretch, Make& make,
                       Gain& gain) {
    std::vector<int> bounds(1, nodes);
    double made = 0.0;
    for (int i = nodes - 1; i >= 1; --i) {
        made += static_cast<double>(entries(i));
        if (made >= stretch) {
            bounds.push_back(i);
            made = 0.0;
        }
    }
    bounds.push_back(0);
    std::reverse(bounds.begin(), bounds.end());  // 0 = b_0 < b_1 < ... < b_S = nodes
    const size_t stretches = bounds.size() - 1;

    using Distribution = std::vector<T>;
    std::vector<Distribution> live(static_cast<size_t>(nodes));
    auto at = [&live](int i) { return live[static_cast<size_t>(i)].data(); };
    auto let_go = [&live](int i) { Distribution().swap(live[static_cast<size_t>(i)]); };
    auto made_into_live = [&](int i) {
        live[static_cast<size_t>(i)].resize(static_cast<size_t>(entries(i)));
        return make(i, at);
    };
    // saves[j]: the distributions made from b_j on that wait for a parent before b_j.
    std::vector<std::vector<std::pair<int, Distribution>>> saves(stretches + 1);
    std::vector<int> waiting;  // nodes with a distribution in `live`
    std::vector<size_t> slot(static_cast<size_t>(nodes), 0);
    auto consumed = [&](int c) {
        if (c < 0) return;
        let_go(c);
        const size_t w = slot[static_cast<size_t>(c)];
        waiting[w] = waiting.back();
        slot[static_cast<size_t>(waiting[w])] = w;
        waiting.pop_back();
    };
    for (size_t j = stretches; j-- > 1;) {
        for (int i = bounds[j + 1]; i-- > bounds[j];) {
            if (!made_into_live(i)) return false;
            consumed(child1(i));
            consumed(child2(i));
            slot[static_cast<size_t>(i)] = waiting.size();
            waiting.push_back(i);
        }
        for (int i : waiting) saves[j].emplace_back(i, live[static_cast<size_t>(i)]);
    }
    for (int i : waiting) let_go(i);
    for (size_t j = 0; j < stretches; ++j) {
        std::vector<std::pair<int, Distribution>>& save = saves[j + 1];
        for (auto& saved : save) live[static_cast<size_t>(saved.first)].swap(saved.second);
        for (int i = bounds[j + 1]; i-- > bounds[j];) {
            if (!made_into_live(i)) return false;
        }
        for (int i = bounds[j]; i < bounds[j + 1]; ++i) gain(i, static_cast<const T*>(at(i)));
        for (int i = bounds[j]; i < bounds[j + 1]; ++i) let_go(i);
        for (auto& saved : save) let_go(saved.first);
        std::vector<std::pair<int, Distribution>>().swap(save);
    }
    return true;
}

}  // namespace tavrigen
