#include "Fft.h"

#include "Vectorised.h"

#include <cmath>

namespace rnn
{
namespace
{
constexpr double pi = 3.14159265358979323846;

inline Complex operator+ (Complex a, Complex b) { return { a.re + b.re, a.im + b.im }; }
inline Complex operator- (Complex a, Complex b) { return { a.re - b.re, a.im - b.im }; }
inline Complex operator* (Complex a, Complex b) { return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re }; }
inline Complex scaled (Complex a, float s) { return { a.re * s, a.im * s }; }
inline Complex conj (Complex a) { return { a.re, -a.im }; }
inline Complex timesMinusI (Complex a) { return { a.im, -a.re }; }

Complex root (double turns) { return { static_cast<float> (std::cos (2.0 * pi * turns)), static_cast<float> (std::sin (2.0 * pi * turns)) }; }

// The butterflies' DFTs of 3, 4 and 5 points, y = DFT(x), with the roots as constants.
inline void dft3 (const Complex* x, Complex* y)
{
    const float s = 0.86602540378443865f; // sin (2 pi / 3)
    const Complex t1 = x[1] + x[2];
    const Complex t2 = scaled (timesMinusI (x[1] - x[2]), s);
    const Complex mid = x[0] - scaled (t1, 0.5f);
    y[0] = x[0] + t1;
    y[1] = mid + t2;
    y[2] = mid - t2;
}

inline void dft4 (const Complex* x, Complex* y)
{
    const Complex s02 = x[0] + x[2], d02 = x[0] - x[2];
    const Complex s13 = x[1] + x[3], d13 = timesMinusI (x[1] - x[3]);
    y[0] = s02 + s13;
    y[1] = d02 + d13;
    y[2] = s02 - s13;
    y[3] = d02 - d13;
}

inline void dft5 (const Complex* x, Complex* y)
{
    const float c1 = 0.30901699437494742f, c2 = -0.80901699437494742f; // cos (2 pi / 5), cos (4 pi / 5)
    const float s1 = 0.95105651629515357f, s2 = 0.58778525229247313f;  // sin (2 pi / 5), sin (4 pi / 5)
    const Complex a1 = x[1] + x[4], b1 = x[1] - x[4];
    const Complex a2 = x[2] + x[3], b2 = x[2] - x[3];
    const Complex r1 = x[0] + scaled (a1, c1) + scaled (a2, c2);
    const Complex r2 = x[0] + scaled (a1, c2) + scaled (a2, c1);
    const Complex i1 = timesMinusI (scaled (b1, s1) + scaled (b2, s2));
    const Complex i2 = timesMinusI (scaled (b1, s2) - scaled (b2, s1));
    y[0] = x[0] + a1 + a2;
    y[1] = r1 + i1;
    y[4] = r1 - i1;
    y[2] = r2 + i2;
    y[3] = r2 - i2;
}

// One decimation-in-frequency pass over every sub-transform of length n = radix * m: butterfly p
// takes the points p + r * m and leaves output j, turned by e^(-2 pi i p j / n), at p + j * m. The
// inner loop runs over p on contiguous samples, from one buffer to the other.
template <int radix>
void pass (const float* __restrict aRe, const float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
           const float (*wRe)[96], const float (*wIm)[96], int n)
{
    const int m = n / radix;
    for (int base = 0; base < RealFft960::half; base += n)
        for (int p = 0; p < m; ++p)
        {
            Complex x[radix], y[radix];
            for (int r = 0; r < radix; ++r)
                x[r] = { aRe[base + p + r * m], aIm[base + p + r * m] };
            if constexpr (radix == 3)
                dft3 (x, y);
            else if constexpr (radix == 4)
                dft4 (x, y);
            else
                dft5 (x, y);
            bRe[base + p] = y[0].re;
            bIm[base + p] = y[0].im;
            for (int j = 1; j < radix; ++j)
            {
                const Complex t = y[j] * Complex { wRe[j - 1][p], wIm[j - 1][p] };
                bRe[base + p + j * m] = t.re;
                bIm[base + p + j * m] = t.im;
            }
        }
}
} // namespace

const RealFft960& RealFft960::instance()
{
    static const RealFft960 fft;
    return fft;
}

RealFft960::RealFft960() : twiddleRe {}, twiddleIm {}
{
    int n = half;
    for (int i = 0; i < passCount; ++i)
    {
        const int m = n / radices[i];
        for (int j = 1; j < radices[i]; ++j)
            for (int p = 0; p < m; ++p)
            {
                const Complex w = root (-static_cast<double> (p * j) / n);
                twiddleRe[i][j - 1][p] = w.re;
                twiddleIm[i][j - 1][p] = w.im;
            }
        n = m;
    }
    // Block b of eight holds the sub-transform whose frequency digits from the three passes are
    // (b / 12, b / 4 % 3, b % 4): its bins are that sum plus multiples of 60.
    for (int b = 0; b < blocks; ++b)
        blockFirstBin[b] = b / 12 + 5 * (b / 4 % 3) + 15 * (b % 4);
    for (int k = 0; k <= half; ++k)
        halfTwiddles[k] = root (-static_cast<double> (k) / size);
}

void RealFft960::complexForward (float* re, float* im, float* outRe, float* outIm) const
{
    pass<5> (re, im, outRe, outIm, twiddleRe[0], twiddleIm[0], 480);
    pass<3> (outRe, outIm, re, im, twiddleRe[1], twiddleIm[1], 96);
    pass<4> (re, im, outRe, outIm, twiddleRe[2], twiddleIm[2], 32);
    for (int i = 0; i < half; ++i)
    {
        re[i] = outRe[i];
        im[i] = outIm[i];
    }

    // Eight points, as two halves of four; the odd half turned by e^(-2 pi i j / 8).
    const float c = 0.70710678118654752f;
    for (int b = 0; b < blocks; ++b)
    {
        Complex x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = { re[8 * b + r], im[8 * b + r] };
        Complex even[4], odd[4], y[4];
        for (int r = 0; r < 4; ++r)
        {
            even[r] = x[r] + x[r + 4];
            odd[r] = x[r] - x[r + 4];
        }
        odd[1] = Complex { c * (odd[1].re + odd[1].im), c * (odd[1].im - odd[1].re) };
        odd[2] = timesMinusI (odd[2]);
        odd[3] = Complex { c * (odd[3].im - odd[3].re), -c * (odd[3].re + odd[3].im) };
        const int first = blockFirstBin[b];
        dft4 (even, y);
        for (int k = 0; k < 4; ++k)
        {
            outRe[first + 60 * 2 * k] = y[k].re;
            outIm[first + 60 * 2 * k] = y[k].im;
        }
        dft4 (odd, y);
        for (int k = 0; k < 4; ++k)
        {
            outRe[first + 60 * (2 * k + 1)] = y[k].re;
            outIm[first + 60 * (2 * k + 1)] = y[k].im;
        }
    }
}

RNN_VECTORISED void RealFft960::forward (const float* in, Complex* out) const
{
    // Even samples as real parts, odd ones as imaginary parts: one half-length complex transform.
    float re[half], im[half], cRe[half], cIm[half];
    for (int n = 0; n < half; ++n)
    {
        re[n] = in[2 * n];
        im[n] = in[2 * n + 1];
    }
    complexForward (re, im, cRe, cIm);

    // Split it: bin k = E + W^k O, where E and O are the transforms of the even and odd samples.
    const float scale = 0.5f / size;
    auto split = [&] (int k, int i, int mirror)
    {
        const Complex a { cRe[i], cIm[i] };
        const Complex b { cRe[mirror], -cIm[mirror] };
        out[k] = scaled ((a + b) + halfTwiddles[k] * timesMinusI (a - b), scale);
    };
    split (0, 0, 0);
    for (int k = 1; k < half; ++k)
        split (k, k, half - k);
    split (half, 0, 0);
}

RNN_VECTORISED void RealFft960::inverse (const Complex* in, float* out) const
{
    // The conjugate of the packed spectrum (even + i odd), so that a forward transform inverts it.
    float re[half], im[half], cRe[half], cIm[half];
    auto pack = [&] (int k, Complex y, Complex mirror)
    {
        const Complex packed = conj (y + mirror) + timesMinusI (halfTwiddles[k] * conj (y - mirror));
        re[k] = packed.re;
        im[k] = packed.im;
    };
    pack (0, { in[0].re, 0.0f }, { in[half].re, 0.0f });
    for (int k = 1; k < half; ++k)
        pack (k, in[k], conj (in[half - k]));
    complexForward (re, im, cRe, cIm);
    for (int n = 0; n < half; ++n)
    {
        out[2 * n] = cRe[n];
        out[2 * n + 1] = -cIm[n];
    }
}
} // namespace rnn
