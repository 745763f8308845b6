#include "Pitch.h"

#include "Vectorised.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rnn
{
namespace
{
constexpr int halfSize = pitchBufferSize / 2; // 864
constexpr int halfFrame = frameSize;          // newest half-rate frame: 480 samples
constexpr int halfHistory = maxPeriod / 2;    // 384 samples of half-rate history
constexpr int coarseLags = 147;
constexpr int fineLags = 294;

// Several partial sums, so the products run in parallel lanes.
float dot (const float* a, const float* b, int n)
{
    constexpr int lanes = 32;
    float partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
            partial[k] += a[i + k] * b[i + k];
    // Halving folds, so the partial sums combine in a few vector steps, not a long chain.
    for (int width = lanes / 2; width > 0; width /= 2)
        for (int k = 0; k < width; ++k)
            partial[k] += partial[k + width];
    float sum = partial[0];
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// out[i] = sum over j < length of x[j] * y[i + j] for a block of 32 lags held in registers; even
// and odd j go to separate sums, so two chains of additions run side by side.
void correlateBlock (float* out, const float* x, const float* y, int length)
{
    constexpr int block = 32;
    float even[block] = {}, odd[block] = {};
    int j = 0;
    for (; j + 2 <= length; j += 2)
        for (int i = 0; i < block; ++i)
        {
            even[i] += x[j] * y[i + j];
            odd[i] += x[j + 1] * y[i + j + 1];
        }
    for (; j < length; ++j)
        for (int i = 0; i < block; ++i)
            even[i] += x[j] * y[i + j];
    for (int i = 0; i < block; ++i)
        out[i] = even[i] + odd[i];
}

// out[i] = sum over j < length of x[j] * y[i + j], for i < lags rounded up to a multiple of 32
// (out and y must have room for that).
void correlate (float* out, const float* x, const float* y, int length, int lags)
{
    for (int i = 0; i < lags; i += 32)
        correlateBlock (out + i, x, y + i, length);
}

// Halves the rate with a [1/4 1/2 1/4] smoother.
void downsample (const float* in, float* out)
{
    out[0] = 0.5f * (0.5f * in[1] + in[0]);
    for (int i = 1; i < halfSize; ++i)
        out[i] = 0.5f * (0.5f * (in[2 * i - 1] + in[2 * i + 1]) + in[2 * i]);
}

// Whitens the signal with a fourth-order LPC inverse filter plus a zero at 0.8.
void whiten (const float* d, float* e)
{
    float ac[5];
    for (int k = 0; k <= 4; ++k)
        ac[k] = dot (d + k, d, halfSize - k);
    ac[0] *= 1.0001f;
    for (int k = 1; k <= 4; ++k)
    {
        const float lag = 0.008f * static_cast<float> (k);
        ac[k] -= ac[k] * lag * lag;
    }

    float lpc[4] = {};
    float error = ac[0];
    if (ac[0] != 0.0f)
    {
        for (int i = 0; i < 4; ++i)
        {
            float rr = 0.0f;
            for (int j = 0; j < i; ++j)
                rr += lpc[j] * ac[i - j];
            rr += ac[i + 1];
            const float r = -rr / error;
            lpc[i] = r;
            for (int j = 0; j < (i + 1) / 2; ++j)
            {
                const float a = lpc[j];
                const float b = lpc[i - 1 - j];
                lpc[j] = a + r * b;
                lpc[i - 1 - j] = b + r * a;
            }
            error -= r * r * error;
            if (error < 0.001f * ac[0])
                break;
        }
    }
    float factor = 1.0f;
    for (float& c : lpc)
    {
        factor *= 0.9f;
        c *= factor;
    }
    const float c1 = 0.8f;
    const float taps[5] = { lpc[0] + c1, lpc[1] + c1 * lpc[0], lpc[2] + c1 * lpc[1], lpc[3] + c1 * lpc[2], c1 * lpc[3] };
    for (int n = 0; n < 5; ++n)
    {
        float sum = d[n];
        for (int m = 0; m < n; ++m)
            sum += taps[m] * d[n - 1 - m];
        e[n] = sum;
    }
    for (int n = 5; n < halfSize; ++n)
        e[n] = d[n] + taps[0] * d[n - 1] + taps[1] * d[n - 2] + taps[2] * d[n - 3] + taps[3] * d[n - 4] + taps[4] * d[n - 5];
}

// The two lags with the highest normalised correlation; (0, 1) when none is positive.
void bestTwo (const float* correlation, int lags, const float* y, int length, int& best, int& second)
{
    float bestNum = -1.0f, bestDen = 0.0f;
    float secondNum = -1.0f, secondDen = 0.0f;
    best = 0;
    second = 1;
    float energy = 1.0f + dot (y, y, length);
    for (int i = 0; i < lags; ++i)
    {
        if (correlation[i] > 0.0f)
        {
            float c = correlation[i] * 1e-12f;
            const float num = c * c;
            if (num * secondDen > secondNum * energy)
            {
                if (num * bestDen > bestNum * energy)
                {
                    secondNum = bestNum;
                    secondDen = bestDen;
                    second = best;
                    bestNum = num;
                    bestDen = energy;
                    best = i;
                }
                else
                {
                    secondNum = num;
                    secondDen = energy;
                    second = i;
                }
            }
        }
        energy += y[i + length] * y[i + length] - y[i] * y[i];
        energy = std::max (1.0f, energy);
    }
}

// Parabolic-style choice of -1, 0 or +1 from three neighbouring correlations.
int refinementOffset (float a, float m, float c)
{
    if ((c - a) > 0.7f * (m - a))
        return 1;
    if ((a - c) > 0.7f * (m - c))
        return -1;
    return 0;
}

float pitchGain (float xy, float xx, float yy)
{
    return static_cast<float> (xy / std::sqrt (static_cast<double> (1.0f + xx * yy)));
}

// Checks whether a submultiple of the period explains the frame as well, so octave errors
// (doubled periods) are not kept. x points at the newest half-rate frame, with history before it.
int removeDoubling (const float* x, int period, PitchMemory& memory, float* delayedEnergy)
{
    static constexpr int secondCheck[16] = { 0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2 };
    int t0 = period / 2;
    if (t0 >= halfHistory)
        t0 = halfHistory - 1;
    const int previous = memory.lastPeriod / 2;

    const float xx = dot (x, x, halfFrame);
    float xy = dot (x, x - t0, halfFrame);
    delayedEnergy[0] = xx;
    float running = xx;
    for (int i = 1; i <= halfHistory; ++i)
    {
        running += x[-i] * x[-i] - x[halfFrame - i] * x[halfFrame - i];
        delayedEnergy[i] = std::max (0.0f, running);
    }

    const float g0 = pitchGain (xy, xx, delayedEnergy[t0]);
    int bestPeriod = t0;
    float bestXy = xy, bestYy = delayedEnergy[t0], bestGain = g0;
    for (int k = 2; k <= 15; ++k)
    {
        const int t1 = (2 * t0 + k) / (2 * k);
        if (t1 < 30)
            break;
        int t1b;
        if (k == 2)
            t1b = t1 + t0 > halfHistory ? t0 : t0 + t1;
        else
            t1b = (2 * secondCheck[k] * t0 + k) / (2 * k);
        const float xy1 = 0.5f * (dot (x, x - t1, halfFrame) + dot (x, x - t1b, halfFrame));
        const float yy1 = 0.5f * (delayedEnergy[t1] + delayedEnergy[t1b]);
        const float g1 = pitchGain (xy1, xx, yy1);
        float continuity = 0.0f;
        if (std::abs (t1 - previous) <= 1)
            continuity = memory.lastGain;
        else if (std::abs (t1 - previous) <= 2 && 5 * k * k < t0)
            continuity = 0.5f * memory.lastGain;
        float threshold = std::max (0.3f, 0.7f * g0 - continuity);
        if (t1 < 90)
            threshold = std::max (0.4f, 0.85f * g0 - continuity);
        if (g1 > threshold)
        {
            bestXy = xy1;
            bestYy = yy1;
            bestPeriod = t1;
            bestGain = g1;
        }
    }

    const float positiveXy = std::max (0.0f, bestXy);
    float gain = bestYy <= positiveXy ? 1.0f : positiveXy / (bestYy + 1.0f);
    gain = std::min (gain, bestGain);

    float around[3];
    for (int m = 0; m < 3; ++m)
        around[m] = dot (x, x - (bestPeriod + m - 1), halfFrame);
    const int offset = refinementOffset (around[0], around[1], around[2]);
    const int newPeriod = std::max (minPeriod, 2 * bestPeriod + offset);

    memory.lastPeriod = newPeriod;
    memory.lastGain = gain;
    return newPeriod;
}
} // namespace

RNN_VECTORISED int findPitch (const float* pitchBuffer, PitchMemory& memory, PitchScratch& scratch)
{
    float* e = scratch.whitened;
    downsample (pitchBuffer, scratch.downsampled);
    whiten (scratch.downsampled, e);

    // Coarse search at a quarter of the rate, over the quarter-rate sequence e[2j].
    const float* frame = e + halfHistory;
    float quarter[halfSize / 2];
    float quarterFrame[frameSize / 2];
    for (int j = 0; j < halfSize / 2; ++j)
        quarter[j] = e[2 * j];
    for (int j = 0; j < frameSize / 2; ++j)
        quarterFrame[j] = frame[2 * j];
    correlate (scratch.coarse, quarterFrame, quarter, frameSize / 2, coarseLags);
    int coarseBest, coarseSecond;
    bestTwo (scratch.coarse, coarseLags, quarter, frameSize / 2, coarseBest, coarseSecond);

    // Fine search at half the rate around the two coarse winners.
    for (int i = 0; i < fineLags; ++i)
    {
        scratch.fine[i] = 0.0f;
        if (std::abs (i - 2 * coarseBest) > 2 && std::abs (i - 2 * coarseSecond) > 2)
            continue;
        scratch.fine[i] = std::max (-1.0f, dot (frame, e + i, frameSize));
    }
    int fineBest, fineSecond;
    bestTwo (scratch.fine, fineLags, e, frameSize, fineBest, fineSecond);

    int offset = 0;
    if (fineBest > 0 && fineBest < fineLags - 1)
        offset = refinementOffset (scratch.fine[fineBest - 1], scratch.fine[fineBest], scratch.fine[fineBest + 1]);
    const int period = maxPeriod - (2 * fineBest - offset);

    return removeDoubling (frame, period, memory, scratch.delayedEnergy);
}
} // namespace rnn
