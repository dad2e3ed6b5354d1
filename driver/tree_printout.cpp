// driver/tree_printout.cpp -- the current rooting of a tree as text for people to read.
#include "driver/tree_printout.h"

#include <cstdio>
#include <vector>

namespace tavrigen {

namespace {

std::string formatted(const char* format, int id, double dist, double a, double b, double c) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, id, dist, a, b, c);
    return buffer;
}

// For parent, child1 and child2 in turn, the first slot holding that relative (an empty
// relative matches the first empty slot), or -1; appends the lookups' warnings to *text.
void findslots(const Node* node, int slot[3], std::string* text) {
    static const char* const kNotNeighbor[3] = {"WARNING: parent is not a neighbor\n",
                                                "WARNING: child1 is not a neighbor\n",
                                                "WARNING: child2 is not a neighbor\n"};
    const Node* relatives[3] = {node->parent, node->child1, node->child2};
    int covered = 0;
    for (int k = 0; k < 3; k++) {
        slot[k] = -1;
        for (int s = 0; s < 3; s++) {
            if (node->relative[s] == relatives[k]) {
                slot[k] = s;
                covered |= 1 << s;
                break;
            }
        }
        if (slot[k] < 0) *text += kNotNeighbor[k];
    }
    if (covered != 7 && node->child1 && node->child2) *text += "WARNING: relatives != neighbors\n";
}

// One value line: the slot values of parent, child1 and child2 (0 where the relative is in no
// slot) after the column label, preceded by the lookups' warnings.
std::string slotline(const Node* node, const float values[3], const char* format) {
    std::string text;
    int slot[3];
    findslots(node, slot, &text);
    double v[3];
    for (int k = 0; k < 3; k++) v[k] = slot[k] < 0 || !values ? 0.0 : static_cast<double>(values[slot[k]]);
    return text + formatted(format, node->id, static_cast<double>(node->dist), v[0], v[1], v[2]);
}

}  // namespace

std::string loss_line(const Node* node) {
    return slotline(node, nullptr,
                    "id: \t %d \t dist: %.2f \t lossp: \t %.2f  \t lossp: \t %.2f  \t lossp: \t %.2f \n");
}

std::string length_line(const Node* node) {
    return slotline(node, node->length,
                    "id: \t %d \t dist: %.2f \t length: \t %.2f  \t length: \t %.2f  \t length: \t %.2f \n");
}

std::string symmetric_loss_line(const Node* node) {
    std::string text;
    int slot[3];
    findslots(node, slot, &text);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "id: \t %d \t dist: %.2f \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n", node->id,
                  static_cast<double>(node->dist));
    return text + buffer;
}

std::string rooted_tree_printout(const Node* node) {
    // Pre-order, iteratively: down child1 links, child2 sides kept pending.
    std::string text;
    std::vector<const Node*> pending;
    for (const Node* v = node;;) {
        for (; v; v = v->child1) {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer,
                          "id: \t %d \t marked: %d \t parent: \t %d  \t child1: \t %d  \t child2: \t %d \n",
                          v->id, 0, v->parent ? v->parent->id : -1, v->child1 ? v->child1->id : -1,
                          v->child2 ? v->child2->id : -1);
            text += buffer;
            text += loss_line(v);
            text += length_line(v);
            text += symmetric_loss_line(v);
            text += "\n";
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
    return text;
}

}  // namespace tavrigen
