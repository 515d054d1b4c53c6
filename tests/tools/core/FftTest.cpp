/*
 * Checks the FFT against a direct discrete Fourier transform on seeded random data of several
 * power-of-two sizes. It also checks that the transform is unnormalised, that other sizes are
 * refused without touching the output, and that repeated calls agree exactly.
 */
#include "tools/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
std::vector<FftComplex> NaiveDft(const std::vector<FftComplex>& x) {
    const std::size_t n = x.size();
    std::vector<FftComplex> out(n);
    // e^(-j 2 pi r / n) for every residue r, in long double; k * m is reduced modulo n first.
    std::vector<long double> c(n), s(n);
    for (std::size_t r = 0; r < n; ++r) {
        const long double a = -2.0L * 3.14159265358979323846264338327950288L * static_cast<long double>(r) / n;
        c[r] = std::cos(a);
        s[r] = std::sin(a);
    }
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (std::size_t m = 0; m < n; ++m) {
            // Reducing k*m modulo n lets the n-entry tables serve every product; with n 4096, k*m
            // reaches about 16.8 million but r stays below 4096.
            const std::size_t r = (k * m) % n;
            re += x[m].re * c[r] - x[m].im * s[r];
            im += x[m].re * s[r] + x[m].im * c[r];
        }
        out[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

void ExpectMatchesDft(int n) {
    // The seed depends on n, so each size gets its own input, and that input repeats from run to
    // run.
    std::mt19937 random(1234 + n);
    std::uniform_real_distribution<double> value(-1000, 1000);
    std::vector<FftComplex> in(static_cast<std::size_t>(n));
    for (auto& c : in)
        c = {value(random), value(random)};
    std::vector<FftComplex> out(static_cast<std::size_t>(n));
    ASSERT_TRUE(ComputeFft(n, in.data(), out.data()));
    const auto reference = NaiveDft(in);
    // Errors are divided by the largest reference magnitude, so a bin near zero is judged against
    // the transform's overall scale rather than its own tiny value.
    double norm = 0;
    for (const auto& c : reference)
        norm = std::max(norm, std::hypot(c.re, c.im));
    for (int k = 0; k < n; ++k) {
        const auto& a = out[static_cast<std::size_t>(k)];
        const auto& b = reference[static_cast<std::size_t>(k)];
        EXPECT_LE(std::hypot(a.re - b.re, a.im - b.im) / norm, 1e-9) << "n " << n << " bin " << k;
    }
}
} // namespace

TEST(Fft, MatchesTheDiscreteTransformForTwoPoints) {
    ExpectMatchesDft(2);
}

TEST(Fft, MatchesTheDiscreteTransformForEightPoints) {
    ExpectMatchesDft(8);
}

TEST(Fft, MatchesTheDiscreteTransformFor4096Points) {
    ExpectMatchesDft(4096);
}

TEST(Fft, IsUnnormalised) {
    // Sixteen ones transform to 16 in bin 0 and zero in every other bin.
    std::vector<double> ones(16, 1.0);
    const auto x = ComputeFftOfSamples(ones);
    ASSERT_EQ(x.size(), 16u);
    EXPECT_DOUBLE_EQ(x[0].re, 16.0);
    EXPECT_NEAR(std::hypot(x[3].re, x[3].im), 0.0, 1e-12);
}

TEST(Fft, RefusesSizesThatAreNoPowerOfTwo) {
    std::vector<FftComplex> in(6), out(6, {7, 7});
    EXPECT_FALSE(ComputeFft(6, in.data(), out.data()));
    // Size 1 is refused too, and after both refusals out keeps its fill of 7.
    EXPECT_FALSE(ComputeFft(1, in.data(), out.data()));
    EXPECT_EQ(out[0].re, 7);
}

TEST(Fft, SameResultOnEveryCall) {
    std::vector<double> samples(4096);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.01 * static_cast<double>(i * i % 977));
    const auto first = ComputeFftOfSamples(samples);
    const auto second = ComputeFftOfSamples(samples);
    for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(first[k].re, second[k].re);
        EXPECT_EQ(first[k].im, second[k].im);
    }
}
