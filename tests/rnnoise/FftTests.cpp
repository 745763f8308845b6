// The real 960-point transforms against a plain DFT in double, on noise and on single tones at the
// bins where the packed half-length transform is split (0, 240, 480 and their neighbours).
#include "Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// size is 960, so bins is 481: DC through Nyquist.
constexpr int size = rnn::RealFft960::size;
constexpr int bins = size / 2 + 1;
const double pi = std::acos (-1.0);

std::vector<std::pair<double, double>> naiveForward (const std::vector<float>& x)
{
    std::vector<std::pair<double, double>> out (bins);
    for (int k = 0; k < bins; ++k)
        for (int n = 0; n < size; ++n)
        {
            // k·n is reduced modulo size before scaling, so the phase stays within one turn and
            // cos/sin keep their accuracy at high bins.
            const double phase = -2.0 * pi * static_cast<double> ((static_cast<long long> (k) * n) % size) / size;
            // Dividing by size matches the 1/960 scaling of the forward transform.
            out[k].first += x[(size_t) n] * std::cos (phase) / size;
            out[k].second += x[(size_t) n] * std::sin (phase) / size;
        }
    return out;
}

std::vector<std::vector<float>> signals()
{
    std::vector<std::vector<float>> all;
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 1000.0f);
    std::vector<float> x (size);
    for (auto& v : x)
        v = noise (random);
    all.push_back (x);
    // x is fully overwritten for each tone, so the noise does not carry over.
    for (int bin : { 0, 1, 239, 240, 241, 479, 480 })
    {
        for (int n = 0; n < size; ++n)
            x[(size_t) n] = static_cast<float> (3000.0 * std::cos (2.0 * pi * bin * n / size + 0.3));
        all.push_back (x);
    }
    return all;
}
} // namespace

TEST (RnnoiseFft, ForwardMatchesTheDftAndInverseGivesTheSamplesBack)
{
    const auto& fft = rnn::RealFft960::instance();
    rnn::Complex spectrum[bins];
    float back[size];
    for (const auto& x : signals())
    {
        fft.forward (x.data(), spectrum);
        const auto expected = naiveForward (x);
        double largest = 0.0, error = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            largest = std::max ({ largest, std::abs (expected[(size_t) k].first), std::abs (expected[(size_t) k].second) });
            error = std::max ({ error, std::abs (spectrum[k].re - expected[(size_t) k].first),
                                std::abs (spectrum[k].im - expected[(size_t) k].second) });
        }
        // The error bound is relative to the largest component plus a small absolute floor, so
        // zero-valued bins do not demand exact zeros.
        EXPECT_LT (error, 1e-5 * largest + 1e-4);

        // Unnormalised inverse of the 1/960-scaled forward gives the samples back.
        fft.inverse (spectrum, back);
        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (back[n], x[(size_t) n], 0.02 + 1e-5 * std::abs (x[(size_t) n])) << "sample " << n;
    }
}

TEST (RnnoiseFft, InverseIgnoresTheImaginaryPartsOfTheEdgeBins)
{
    const auto& fft = rnn::RealFft960::instance();
    // Only DC and Nyquist are non-zero, and both carry imaginary parts that a real signal cannot
    // have.
    rnn::Complex spectrum[bins] = {};
    spectrum[0] = { 2.0f, 5.0f };
    spectrum[bins - 1] = { 1.0f, -7.0f };
    float out[size];
    fft.inverse (spectrum, out);
    for (int n = 0; n < size; ++n)
        ASSERT_NEAR (out[n], 2.0f + ((n % 2) != 0 ? -1.0f : 1.0f), 1e-5f) << "sample " << n;
}
