// tree/print.cpp -- prints the current rooting of a pool for people to read.
#include "tree/print.h"

#include <cstdio>
#include <vector>

#include "tree/node.h"

namespace {

// For parent, child1 and child2 in turn, the first slot holding that relative
// (an empty relative matches the first empty slot), or -1. Prints the
// warnings of the lookups; every printer repeats them.
void findslots(const Node* node, int slot[3]) {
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
        if (slot[k] < 0) std::printf("%s", kNotNeighbor[k]);
    }
    if (covered != 7 && node->child1 && node->child2) std::printf("WARNING: relatives != neighbors\n");
}

// Prints one value line: the slot values of parent, child1 and child2 (0
// where the relative is in no slot) after the column label.
void printslotline(const Node* node, const float values[3], const char* format) {
    int slot[3];
    findslots(node, slot);
    double v[3];
    for (int k = 0; k < 3; k++) v[k] = slot[k] < 0 ? 0.0 : static_cast<double>(values[slot[k]]);
    std::printf(format, node->id, static_cast<double>(node->dist), v[0], v[1], v[2]);
}

}  // namespace

void print_loss_line(Node* node) {
    printslotline(node, node->lossp,
                  "id: \t %d \t dist: %.2f \t lossp: \t %.2f  \t lossp: \t %.2f  \t lossp: \t %.2f \n");
}

void print_length_line(Node* node) {
    printslotline(node, node->length,
                  "id: \t %d \t dist: %.2f \t length: \t %.2f  \t length: \t %.2f  \t length: \t %.2f \n");
}

void print_symmetric_loss_line(Node* node) {
    int slot[3];
    findslots(node, slot);
    std::printf("id: \t %d \t dist: %.2f \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n", node->id,
                static_cast<double>(node->dist));
}

void print_rooted_tree(Node* node) {
    // Pre-order, iteratively: down child1 links, child2 sides kept pending.
    std::vector<Node*> pending;
    for (Node* v = node;;) {
        for (; v; v = v->child1) {
            std::printf("id: \t %d \t marked: %d \t parent: \t %d  \t child1: \t %d  \t child2: \t %d \n",
                        v->id, v->marked, v->parent ? v->parent->id : -1, v->child1 ? v->child1->id : -1,
                        v->child2 ? v->child2->id : -1);
            print_loss_line(v);
            print_length_line(v);
            print_symmetric_loss_line(v);
            std::printf("\n");
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
}
