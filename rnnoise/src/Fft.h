// A 960-point complex FFT (960 = 4 * 4 * 4 * 3 * 5), Stockham order so no bit reversal is needed.
#pragma once

namespace rnn
{
struct Complex
{
    float re, im;
};

class Fft960
{
public:
    static constexpr int size = 960;

    // Fills the twiddle table; call once before use.
    void initialise();

    // out[k] = sum over n of in[n] * e^(-2 pi i k n / 960), unnormalised. work holds 960 values;
    // out may be in or work.
    void forward (const Complex* in, Complex* out, Complex* work) const;

private:
    Complex twiddles[size]; // e^(-2 pi i k / 960)
};
} // namespace rnn
