/*
 * Transforms n points by splitting each level into its even- and odd-indexed points through a
 * doubled stride, recursing on both halves and combining them with twiddle factors cached per
 * thread and level size. ComputeFft supplies one scratch buffer, and FftRadix2Step swaps the roles
 * of that buffer and the output at each level, so nothing is copied. ComputeFftOfSamples wraps
 * real samples as complex values and gives an empty vector for sizes ComputeFft refuses.
 */
#include "Fft.h"

#include <cmath>
#include <memory>

namespace {
constexpr double TwoPi = 6.283185307179586;

bool IsPowerOfTwo(int n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

struct Twiddles {
    std::vector<double> cosines;
    std::vector<double> sines;
};

// cos and sin of i * 2pi / n for one level size n, computed once per thread and size with the
// very expression the uncached step used, so the results stay bit for bit the same.
const Twiddles& TwiddlesFor(int n) {
    // There is one slot per power of two, and because the table is thread_local, each thread fills
    // its own without locking. For the powers of two ComputeFft admits, level is log2 n: n 8 gives
    // level 3.
    thread_local std::vector<Twiddles> bySize(32);
    int level = 0;
    while ((1 << level) < n)
        ++level;
    Twiddles& t = bySize[static_cast<std::size_t>(level)];
    if (t.cosines.empty()) {
        const int h = n / 2;
        t.cosines.resize(static_cast<std::size_t>(h));
        t.sines.resize(static_cast<std::size_t>(h));
        for (int i = 0; i < h; ++i) {
            const double angle = i * TwoPi / n;
            t.cosines[static_cast<std::size_t>(i)] = std::cos(angle);
            t.sines[static_cast<std::size_t>(i)] = std::sin(angle);
        }
    }
    return t;
}
} // namespace

void FftRadix2Step(int n, int offset, int stride, const FftComplex* in, FftComplex* out, FftComplex* tmp) {
    if (n == 2) {
        const FftComplex a = in[offset];
        const FftComplex b = in[offset + stride];
        out[offset] = {a.re + b.re, a.im + b.im};
        out[offset + stride] = {a.re - b.re, a.im - b.im};
        return;
    }
    const int h = n / 2;
    // The halves land in tmp, with out lent to them as scratch, so the combine below reads tmp and
    // writes out without overwriting values it still needs.
    FftRadix2Step(h, offset, 2 * stride, in, tmp, out);
    FftRadix2Step(h, offset + stride, 2 * stride, in, tmp, out);
    const Twiddles& tw = TwiddlesFor(n);
    for (int i = 0; i < h; ++i) {
        const double wr = tw.cosines[static_cast<std::size_t>(i)];
        // The twiddle is e^(-j 2pi i / n), hence the negated sine. t is the twiddle times the odd
        // value; it is added for bin i and subtracted for bin i + h.
        const double wi = -tw.sines[static_cast<std::size_t>(i)];
        const FftComplex e = tmp[offset + 2 * i * stride];
        const FftComplex o = tmp[offset + stride + 2 * i * stride];
        const FftComplex t{wr * o.re - wi * o.im, wr * o.im + wi * o.re};
        out[offset + i * stride] = {e.re + t.re, e.im + t.im};
        out[offset + (i + h) * stride] = {e.re - t.re, e.im - t.im};
    }
}

bool ComputeFft(int n, const FftComplex* input, FftComplex* output) {
    if (!IsPowerOfTwo(n) || !input || !output)
        return false;
    std::unique_ptr<FftComplex[]> scratch(new FftComplex[static_cast<std::size_t>(n)]);
    FftRadix2Step(n, 0, 1, input, output, scratch.get());
    return true;
}

std::vector<FftComplex> ComputeFftOfSamples(const std::vector<double>& samples) {
    std::vector<FftComplex> in(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        in[i] = {samples[i], 0.0};
    std::vector<FftComplex> out(samples.size());
    if (!ComputeFft(static_cast<int>(samples.size()), in.data(), out.data()))
        return {};
    return out;
}
