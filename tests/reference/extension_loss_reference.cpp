// tests/reference/extension_loss_reference.cpp -- the loss chain on the extension epoch by
// epoch, one division at a time.
#include "reference/extension_loss_reference.h"

#include <cstddef>
#include <vector>

namespace reference {

// Walks the epochs j from population down to n + 1 and folds each into lost and notlost, in blocks
// of four while at least four remain. Population 10 with n = 3 takes 10 to 7 as a block, then 6, 5
// and 4 singly. With no epoch to walk, or rho not above zero, the starting arrays come back.
tavrigen::ExtensionChain extension_chain(int n, float rho, uint64_t population) {
    const size_t size = static_cast<size_t>(n < 0 ? 0 : n) + 1;
    tavrigen::ExtensionChain c{std::vector<long double>(size, 1.0L), std::vector<long double>(size, 0.0L)};
    c.lost[0] = 1.0L;
    // Written as a negation so that a NaN rho returns here too.
    if (n <= 0 || !(rho > 0.0f) || population <= static_cast<uint64_t>(n)) return c;
    std::vector<std::vector<double>> stay(4, std::vector<double>(size));
    std::vector<std::vector<double>> go(4, std::vector<double>(size));
    uint64_t j = population;
    const uint64_t last = static_cast<uint64_t>(n);
    while (j > last) {
        const size_t epochs = j - last >= 4 ? 4 : 1;
        for (size_t b = 0; b < epochs; ++b) {
            const uint64_t e = j - b;
            const double a = static_cast<double>(e) * static_cast<double>(e - 1) / static_cast<double>(rho);
            for (size_t k = 1; k < size; ++k) {
                const double inv = 1.0 / (static_cast<double>(k) + a);
                stay[b][k] = a * inv;
                go[b][k] = static_cast<double>(k) * inv;
            }
            // previous carries lost[k - 1] already updated for this epoch, while c.lost[k] on the
            // right is still the last epoch's value, so k has to rise.
            long double previous = 1.0L;
            for (size_t k = 1; k < size; ++k) {
                previous = static_cast<long double>(stay[b][k]) * c.lost[k] +
                           static_cast<long double>(go[b][k]) * previous;
                c.lost[k] = previous;
            }
        }
        for (size_t k = 1; k < size; ++k) {
            if (epochs == 4) {
                // Pairs first, the old value last: another grouping could round differently.
                c.notlost[k] =
                    ((static_cast<long double>(stay[0][k]) * static_cast<long double>(stay[1][k])) *
                     (static_cast<long double>(stay[2][k]) * static_cast<long double>(stay[3][k]))) *
                    c.notlost[k];
            } else {
                c.notlost[k] = static_cast<long double>(stay[0][k]) * c.notlost[k];
            }
        }
        j -= epochs;
    }
    return c;
}

}  // namespace reference
