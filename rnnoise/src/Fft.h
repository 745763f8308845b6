// The 960-point transforms of real frames, through one 480-point complex FFT each.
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

    // out[k] = (1/960) * sum over n of in[n] * e^(-2 pi i k n / 960), k = 0..480.
    void forward (const float* in, Complex* out) const;

    // out[n] = Re in[0] + Re in[480] * (-1)^n + 2 * sum over 0 < k < 480 of Re (in[k] * e^(2 pi i k n / 960)),
    // n = 0..959, unnormalised; the imaginary parts of bins 0 and 480 are ignored.
    void inverse (const Complex* in, float* out) const;

private:
    RealFft960();

    // Unnormalised forward complex transform of (re, im)[480], in natural order; both arrays are
    // overwritten (they are the passes' work space).
    void complexForward (float* re, float* im, float* outRe, float* outIm) const;

    // 480 = 5 * 3 * 4 * 8: three decimation-in-frequency passes over long contiguous runs (so they
    // become vector code), then 60 eight-point transforms that write straight to natural order.
    static constexpr int passCount = 3;
    static constexpr int radices[passCount] = { 5, 3, 4 };
    static constexpr int blocks = 60;

    // Per pass, for output j = 1..radix-1 and butterfly p < m: e^(-2 pi i p j / n), n the pass's length.
    float twiddleRe[passCount][4][96];
    float twiddleIm[passCount][4][96];
    int blockFirstBin[blocks]; // the lowest bin each eight-point block produces; its bins step by 60
    Complex halfTwiddles[half + 1]; // e^(-2 pi i k / 960): splits the packed transform into the real one
};
} // namespace rnn
