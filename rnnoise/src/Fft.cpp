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

// One decimation-in-frequency pass: a length-n transform (n = radix * m), repeated `stride` times
// interleaved, becomes `radix` transforms of length m, their outputs turned by the pass's twiddles.
// The butterflies are written out per radix so the roots are constants.
template <int radix>
void pass (const Complex* a, Complex* b, const Complex* twiddles, int m, int stride)
{
    for (int p = 0; p < m; ++p)
    {
        const Complex* w = twiddles + p * (radix - 1);
        for (int q = 0; q < stride; ++q)
        {
            Complex x[radix], y[radix];
            for (int r = 0; r < radix; ++r)
                x[r] = a[q + stride * (p + r * m)];
            if constexpr (radix == 2)
            {
                y[0] = x[0] + x[1];
                y[1] = x[0] - x[1];
            }
            else if constexpr (radix == 3)
            {
                const float s = 0.86602540378443865f; // sin (2 pi / 3)
                const Complex t1 = x[1] + x[2];
                const Complex t2 = scaled (timesMinusI (x[1] - x[2]), s);
                const Complex mid = x[0] - scaled (t1, 0.5f);
                y[0] = x[0] + t1;
                y[1] = mid + t2;
                y[2] = mid - t2;
            }
            else if constexpr (radix == 4)
            {
                const Complex s02 = x[0] + x[2], d02 = x[0] - x[2];
                const Complex s13 = x[1] + x[3], d13 = timesMinusI (x[1] - x[3]);
                y[0] = s02 + s13;
                y[1] = d02 + d13;
                y[2] = s02 - s13;
                y[3] = d02 - d13;
            }
            else
            {
                static_assert (radix == 5);
                const float c1 = 0.30901699437494742f, c2 = -0.80901699437494742f; // cos (2 pi / 5), cos (4 pi / 5)
                const float s1 = 0.95105651629515357f, s2 = 0.58778525229247313f; // sin (2 pi / 5), sin (4 pi / 5)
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
            b[q + stride * radix * p] = y[0];
            for (int j = 1; j < radix; ++j)
                b[q + stride * (radix * p + j)] = y[j] * w[j - 1];
        }
    }
}
} // namespace

const RealFft960& RealFft960::instance()
{
    static const RealFft960 fft;
    return fft;
}

RealFft960::RealFft960()
{
    int n = half;
    for (int i = 0; i < passCount; ++i)
    {
        const int radix = radices[i];
        const int m = n / radix;
        for (int p = 0; p < m; ++p)
            for (int j = 1; j < radix; ++j)
                passTwiddles[i][p * (radix - 1) + j - 1] = root (-static_cast<double> (p * j) / n);
        n = m;
    }
    for (int k = 0; k <= half; ++k)
        halfTwiddles[k] = root (-static_cast<double> (k) / size);
}

RNN_VECTORISED void RealFft960::complexForward (Complex* data, Complex* work) const
{
    Complex* a = data;
    Complex* b = work;
    int n = half;
    int stride = 1;
    for (int i = 0; i < passCount; ++i)
    {
        const int radix = radices[i];
        const int m = n / radix;
        switch (radix)
        {
            case 2: pass<2> (a, b, passTwiddles[i], m, stride); break;
            case 3: pass<3> (a, b, passTwiddles[i], m, stride); break;
            case 4: pass<4> (a, b, passTwiddles[i], m, stride); break;
            default: pass<5> (a, b, passTwiddles[i], m, stride); break;
        }
        n = m;
        stride *= radix;
        Complex* t = a;
        a = b;
        b = t;
    }
    if (a != data)
        for (int i = 0; i < half; ++i)
            data[i] = a[i];
}

RNN_VECTORISED void RealFft960::forward (const float* in, Complex* out, Complex* work) const
{
    // Even samples as real parts, odd ones as imaginary parts: one half-length complex transform.
    Complex* packed = out;
    for (int n = 0; n < half; ++n)
        packed[n] = { in[2 * n], in[2 * n + 1] };
    complexForward (packed, work);

    // Split it: bin k = E + W^k O, where E and O are the transforms of the even and odd samples.
    const float scale = 0.5f / size;
    for (int k = 0; k < half; ++k)
        work[k] = packed[k];
    for (int k = 0; k <= half; ++k)
    {
        const Complex a = work[k % half];
        const Complex b = conj (work[(half - k) % half]);
        const Complex even = a + b;
        const Complex odd = timesMinusI (a - b);
        out[k] = scaled (even + halfTwiddles[k] * odd, scale);
    }
}

RNN_VECTORISED void RealFft960::inverse (const Complex* in, float* out, Complex* work) const
{
    // The conjugate of the packed spectrum (even + i odd), so that a forward transform inverts it.
    Complex packed[half];
    for (int k = 0; k < half; ++k)
    {
        const Complex y = k == 0 ? Complex { in[0].re, 0.0f } : in[k];
        const Complex mirror = k == 0 ? Complex { in[half].re, 0.0f } : conj (in[half - k]);
        const Complex sum = y + mirror;
        const Complex difference = y - mirror;
        packed[k] = conj (sum) + timesMinusI (halfTwiddles[k] * conj (difference));
    }
    complexForward (packed, work);
    for (int n = 0; n < half; ++n)
    {
        out[2 * n] = packed[n].re;
        out[2 * n + 1] = -packed[n].im;
    }
}
} // namespace rnn
