// tests/fuzz/newick_fuzz.cpp -- libFuzzer target: arbitrary bytes as the tree
// text, through the Newick reader and the whole tree preparation stage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/stages.h"
#include "tests/fuzz/fuzz_support.h"
#include "tree/newick.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

// The stage's height estimate sorts and scales in time quadratic in n at
// worst; larger trees only slow the fuzzer without reaching new code.
constexpr int kMaxFuzzLeaves = 300;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavrigen::report_gsl_errors_as_values();
    fuzzsupport::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // N as the user would give it for this text: its number of leaves. A
    // reader with an empty pool only counts (it stores nothing).
    NewickReader counter;
    std::string_view body = bytes.substr(0, bytes.find('\0'));
    if (!body.empty() && body.back() == ';') body.remove_suffix(1);
    parse_newick(counter, body, 0, nullptr);
    int n = counter.leaveid;
    if (n > kMaxFuzzLeaves) return 0;
    // Texts that cannot match any N still meet the stage's checks with N 4.
    if (n < 2) n = 4;

    RunInputs in;
    in.tree_text.assign(bytes);
    in.n = n;
    in.gfs.assign(static_cast<size_t>(n), 1.0f);
    in.settings.print_tree = 1;
    in.settings.scale_tree = (size & 1) ? 0 : 1;
    PreparedTree tree;
    if (prepare_tree_stage(in, &tree) != 0) return 0;

    // What the stage accepts must be the tree the later stages expect: every
    // node's parent chain ends at leaf 0, the root (record 2n-2, the Newick
    // root, has been taken out).
    const Node* root = &tree.tree[0];
    if (root->parent != nullptr) __builtin_trap();
    for (int i = 1; i < 2 * n - 2; i++) {
        const Node* v = &tree.tree[i];
        int steps = 0;
        while (v->parent != nullptr && steps < 2 * n) {
            v = v->parent;
            steps++;
        }
        if (v != root) __builtin_trap();
    }
    return 0;
}
