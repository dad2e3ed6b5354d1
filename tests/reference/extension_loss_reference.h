// tests/reference/extension_loss_reference.h -- the loss chain on the extension epoch by epoch,
// one division at a time, to check the blocked one against bit for bit.
#pragma once

#include <cstdint>

#include "theory/extension_loss.h"

namespace reference {

// tavrigen::extension_chain done the plain way: for every epoch j from population down to
// n + 1 its weights a / (k + a) and k / (k + a), a = j(j-1)/rho, and the sweep
// lost[k] = stay lost[k] + go lost[k-1] over k; the survival multiplied in per four epochs,
// ((s_j s_{j-1})(s_{j-2} s_{j-3})), and one epoch at a time for those left after the last four.
tavrigen::ExtensionChain extension_chain(int n, float rho, uint64_t population);

}  // namespace reference
