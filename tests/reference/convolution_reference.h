// tests/reference/convolution_reference.h -- the convolution of two distributions
// as the plain loop, one output at a time, to check the vector kernel against.
#pragma once

namespace reference {

// Same contract as tavrigen::convolve_distributions (spectrum/convolution.h).
int convolve_distributions(const float* side1, int n1, const float* side2, int n2, int count, float* out);

}  // namespace reference
