// tests/reference/expected_spectrum_reference.h -- the coalescent spectrum
// with every logarithm taken where the formula uses it, to check the one
// that takes them once against.
#pragma once

namespace reference {

// Same contract as expected_spectrum in theory/expected_spectrum.h.
void expected_spectrum(float* out, int count, float theta, float rho, float core);

}  // namespace reference
