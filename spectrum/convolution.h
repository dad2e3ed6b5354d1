// spectrum/convolution.h -- the convolution of two distributions of gene copies,
// many outputs at once in vector lanes, bit for bit the float sum term by term.
//
// For m = 0..top, with top = min(n1 + n2 - 2, count):
//   out[m] = sum over i = lo..hi of side2[m - i] * side1[i],
//   lo = max(0, m - (n2 - 1)), hi = min(m, n1 - 1),
// summed in float from s = 0.0f as s = side2[m - i] * side1[i] + s with i
// from lo upward: each product rounded to float, then each addition. Only
// the terms inside both arrays are formed, so an infinite or not-a-number
// input reaches exactly the outputs it reaches in that loop, and signed
// zeros come out as there. The result is the same on every instruction set
// below; which not-a-number (sign, payload) an output holds may differ, as
// it may between two compilations of the plain loop.
#pragma once

namespace tavrigen {

// The instruction sets the kernel is built for. sse2 is the 4-lane kernel
// that every x86-64 processor runs; avx2 the 8-lane one, taken when the
// processor has it.
enum class ConvolutionIsa { scalar, sse2, avx2 };

// Whether this processor can run the kernel for isa (scalar and sse2 always).
[[nodiscard]] bool convolution_isa_supported(ConvolutionIsa isa);

// The widest kernel this processor runs; what convolve_distributions uses.
[[nodiscard]] ConvolutionIsa convolution_isa_best();

// The last index written: min(n1 + n2 - 2, count). Needs n1, n2 >= 1.
[[nodiscard]] int convolution_top(int n1, int n2, int count);

// Writes out[0..top] as above and returns top (see convolution_top); out
// must hold top + 1 floats and must not overlap the inputs. Needs n1 >= 1,
// n2 >= 1 (side1 holds n1 floats, side2 n2); a negative count writes
// nothing. Runs the widest kernel, or the scalar loop for fewer than 40
// outputs. Allocates only when the longer side has more than about 4000
// entries (a padded copy of it); safe to call from several threads.
int convolve_distributions(const float* side1, int n1, const float* side2, int n2, int count, float* out);

// Outputs first..last of convolve_distributions' (last beyond top: up to top), the same bits
// as the whole call writes there, so that threads may share one convolution's outputs. first
// must be a multiple of kConvolutionGroup, where the kernel's groups of outputs start; every
// other output of out is left as it is.
inline constexpr int kConvolutionGroup = 32;
void convolve_distribution_outputs(const float* side1, int n1, const float* side2, int n2, int count,
                                   int first, int last, float* out);

// The same on the given kernel at every size, for tests and benchmarks; an
// isa this processor lacks falls back to sse2.
int convolve_distributions_on(ConvolutionIsa isa, const float* side1, int n1, const float* side2, int n2,
                              int count, float* out);

}  // namespace tavrigen
