// The 960-point transforms of real frames, through one 480-point complex FFT each
// (480 = 4 * 4 * 2 * 3 * 5, Stockham order so no bit reversal is needed).
#pragma once

namespace rnn
{
struct Complex
{
    float re, im;
};

class RealFft960
{
public:
    static constexpr int size = 960;
    static constexpr int half = size / 2;

    // The process-wide tables; the first call builds them (not on the audio thread: rnnoise_create
    // makes it).
    static const RealFft960& instance();

    // out[k] = (1/960) * sum over n of in[n] * e^(-2 pi i k n / 960), k = 0..480. work holds 480 values.
    void forward (const float* in, Complex* out, Complex* work) const;

    // out[n] = Re in[0] + Re in[480] * (-1)^n + 2 * sum over 0 < k < 480 of Re (in[k] * e^(2 pi i k n / 960)),
    // n = 0..959, unnormalised; the imaginary parts of bins 0 and 480 are ignored. work holds 480 values.
    void inverse (const Complex* in, float* out, Complex* work) const;

private:
    RealFft960();

    // Unnormalised forward complex transform of data[480], using work[480]; the result ends in data.
    void complexForward (Complex* data, Complex* work) const;

    static constexpr int passCount = 5;
    static constexpr int radices[passCount] = { 4, 4, 2, 3, 5 };

    // Per pass, for each butterfly p and output j = 1..radix-1: e^(-2 pi i p j / n), n the pass's length.
    Complex passTwiddles[passCount][half];
    Complex halfTwiddles[half + 1]; // e^(-2 pi i k / 960): splits the packed transform into the real one
};
} // namespace rnn
