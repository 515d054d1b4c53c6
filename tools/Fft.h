#pragma once
// The frequency test's discrete Fourier transform: recursive radix-2 decimation in time with
// two alternating buffers, unnormalised, X[k] = sum x[m] e^(-j 2 pi k m / n).
#include <vector>

// A plain aggregate, so the scratch array costs no initialisation: {} gives zeros.
struct FftComplex {
    double re;
    double im;
};

// n a power of two of at least 2; input and output hold n values each and must not overlap.
// Allocates one scratch array of n values for the call. Other n leave output untouched and
// answer false.
bool ComputeFft(int n, const FftComplex* input, FftComplex* output);

// One recursion level: the n points in[offset + i * stride] transformed into out at the same
// places, with tmp as the other buffer.
void FftRadix2Step(int n, int offset, int stride, const FftComplex* in, FftComplex* out, FftComplex* tmp);

// The transform of real samples.
std::vector<FftComplex> ComputeFftOfSamples(const std::vector<double>& samples);
