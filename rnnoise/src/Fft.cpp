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
                Complex x[5];
                for (int r = 0; r < radix; ++r)
                    x[r] = a[q + stride * (p + r * m)];
                for (int j = 0; j < radix; ++j)
                {
                    Complex sum = x[0];
                    for (int r = 1; r < radix; ++r)
                    {
                        const Complex t = times (x[r], twiddles[((j * r) % radix) * rootStep]);
                        sum.re += t.re;
                        sum.im += t.im;
                    }
                    b[q + stride * (radix * p + j)] = times (sum, twiddles[p * j * twiddleStep]);
                }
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
