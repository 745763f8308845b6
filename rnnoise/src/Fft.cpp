#include "Fft.h"

#include <cmath>

namespace rnn
{
namespace
{
constexpr int radices[] = { 4, 4, 4, 3, 5 };

inline Complex times (Complex a, Complex b) { return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re }; }
} // namespace

void Fft960::initialise()
{
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < size; ++k)
    {
        const double phase = -2.0 * pi * k / size;
        twiddles[k] = { static_cast<float> (std::cos (phase)), static_cast<float> (std::sin (phase)) };
    }
}

void Fft960::forward (const Complex* in, Complex* out, Complex* work) const
{
    // Each pass splits a length-n transform into `radix` interleaved ones of length n / radix
    // (decimation in frequency), ping-ponging between the two buffers.
    Complex* a = out;
    Complex* b = work;
    if (in != out)
        for (int i = 0; i < size; ++i)
            a[i] = in[i];

    int n = size;
    int stride = 1;
    for (int radix : radices)
    {
        const int m = n / radix;
        const int rootStep = size / radix;
        const int twiddleStep = size / n;
        for (int p = 0; p < m; ++p)
        {
            for (int q = 0; q < stride; ++q)
            {
                Complex x[5] {}, y[5] {};
                for (int r = 0; r < radix; ++r)
                    x[r] = a[q + stride * (p + r * m)];
                if (radix == 4)
                {
                    // The roots of a 4-point transform are +-1 and +-i: no multiplications.
                    const Complex s02 { x[0].re + x[2].re, x[0].im + x[2].im };
                    const Complex d02 { x[0].re - x[2].re, x[0].im - x[2].im };
                    const Complex s13 { x[1].re + x[3].re, x[1].im + x[3].im };
                    const Complex d13 { x[1].re - x[3].re, x[1].im - x[3].im };
                    y[0] = { s02.re + s13.re, s02.im + s13.im };
                    y[1] = { d02.re + d13.im, d02.im - d13.re };
                    y[2] = { s02.re - s13.re, s02.im - s13.im };
                    y[3] = { d02.re - d13.im, d02.im + d13.re };
                }
                else
                {
                    for (int j = 0; j < radix; ++j)
                    {
                        Complex sum = x[0];
                        for (int r = 1, root = j; r < radix; ++r, root += j)
                        {
                            const Complex t = times (x[r], twiddles[(root % radix) * rootStep]);
                            sum.re += t.re;
                            sum.im += t.im;
                        }
                        y[j] = sum;
                    }
                }
                b[q + stride * radix * p] = y[0];
                for (int j = 1; j < radix; ++j)
                    b[q + stride * (radix * p + j)] = times (y[j], twiddles[p * j * twiddleStep]);
            }
        }
        n = m;
        stride *= radix;
        Complex* t = a;
        a = b;
        b = t;
    }
    if (a != out)
        for (int i = 0; i < size; ++i)
            out[i] = a[i];
}
} // namespace rnn
