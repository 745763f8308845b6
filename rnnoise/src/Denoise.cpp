// The noise suppressor: spectral analysis in 22 bands, pitch analysis and filtering, the recurrent
// network's band gains, and overlap-add synthesis, one 480-sample frame at a time.
#include "DenoiseState.h"
#include "Vectorised.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <new>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

using namespace rnn;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Band edges at 48 kHz, in units of 4 bins.
constexpr int baseEdges[bandCount] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 34, 40, 48, 60, 78, 100 };

SharedTables makeTables()
{
    SharedTables t {};
    for (int i = 0; i < frameSize; ++i)
    {
        const double s = std::sin (0.5 * pi * (i + 0.5) / frameSize);
        t.window[i] = static_cast<float> (std::sin (0.5 * pi * s * s));
        t.window[windowSize - 1 - i] = t.window[i];
    }
    for (int j = 0; j < bandCount; ++j)
        for (int i = 0; i < bandCount; ++i)
        {
            double c = std::cos ((j + 0.5) * i * pi / bandCount);
            if (i == 0)
                c *= std::sqrt (0.5);
            t.dct[j][i] = static_cast<float> (c);
        }
    t.fft = &RealFft960::instance();
    return t;
}

const SharedTables& sharedTables()
{
    static const SharedTables tables = makeTables();
    return tables;
}

// The band edges follow the sample rate so that the bands keep their frequencies; edges past
// the last bin are held at 479. Each bin below the last edge gets its position within its band.
void initialiseEdges (DenoiseState& st)
{
    const long long rate = st.sampleRate > 0 ? st.sampleRate : 48000;
    for (int i = 0; i < bandCount; ++i)
    {
        const long long edge = 4LL * baseEdges[i] * 48000LL / rate;
        st.edges[i] = static_cast<int> (std::min<long long> (edge, frameSize - 1));
    }
    st.bandBins = st.edges[bandCount - 1];
    for (int i = 0; i < bandCount - 1; ++i)
    {
        const int width = st.edges[i + 1] - st.edges[i];
        for (int j = 0; j < width; ++j)
            st.binFraction[st.edges[i] + j] = static_cast<float> (j) / static_cast<float> (width);
    }
}

// Sums a per-bin quantity into triangular bands; the two edge bands get double weight.
template <typename BinValue>
void bandSums (const DenoiseState& st, float* bands, BinValue value)
{
    float values[frameSize];
    for (int k = 0; k < st.bandBins; ++k)
        values[k] = value (k);
    std::fill (bands, bands + bandCount, 0.0f);
    for (int i = 0; i < bandCount - 1; ++i)
    {
        float low = 0.0f, high = 0.0f;
        for (int k = st.edges[i]; k < st.edges[i + 1]; ++k)
        {
            low += (1.0f - st.binFraction[k]) * values[k];
            high += st.binFraction[k] * values[k];
        }
        bands[i] += low;
        bands[i + 1] += high;
    }
    bands[0] *= 2.0f;
    bands[bandCount - 1] *= 2.0f;
}

void bandEnergy (const DenoiseState& st, float* bands, const Complex* X)
{
    bandSums (st, bands, [X] (int k) { return X[k].re * X[k].re + X[k].im * X[k].im; });
}

void bandCorrelation (const DenoiseState& st, float* bands, const Complex* X, const Complex* P)
{
    bandSums (st, bands, [X, P] (int k) { return X[k].re * P[k].re + X[k].im * P[k].im; });
}

// Spreads band values over the bins; bins past the last edge get 0.
void interpolateBands (const DenoiseState& st, float* bins, const float* bands)
{
    for (int i = 0; i < bandCount - 1; ++i)
        for (int k = st.edges[i]; k < st.edges[i + 1]; ++k)
            bins[k] = (1.0f - st.binFraction[k]) * bands[i] + st.binFraction[k] * bands[i + 1];
    std::fill (bins + st.bandBins, bins + binCount, 0.0f);
}

// Windowed forward transform of 960 samples, scaled by 1/960; keeps bins 0..480.
void analyse (const DenoiseState& st, Complex* out, const float* samples)
{
    float windowed[windowSize];
    for (int n = 0; n < windowSize; ++n)
        windowed[n] = samples[n] * st.tables->window[n];
    st.tables->fft->forward (windowed, out);
}

// Unnormalised inverse transform of the half spectrum (real part), windowed: 960 samples.
void synthesise (const DenoiseState& st, float* out, const Complex* X)
{
    st.tables->fft->inverse (X, out);
    for (int n = 0; n < windowSize; ++n)
        out[n] *= st.tables->window[n];
}

void dct (const DenoiseState& st, float* out, const float* in)
{
    const double scale = std::sqrt (2.0 / bandCount);
    for (int i = 0; i < bandCount; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < bandCount; ++j)
            sum += in[j] * st.tables->dct[j][i];
        out[i] = static_cast<float> (sum * scale);
    }
}

// Removes DC and rumble. Both memories are rounded to float after every sample: the poles sit
// so close to z = 1 that this rounding audibly shapes the lowest band, and the models expect it.
void highPass (DenoiseState& st, float* out, const float* in)
{
    const float a1 = -1.99599f, a2 = 0.99600f;
    float s0 = st.highPassMemory[0];
    float s1 = st.highPassMemory[1];
    for (int i = 0; i < frameSize; ++i)
    {
        const float x = in[i];
        const float y = x + s0;
        s0 = static_cast<float> (s1 + (-2.0 * x - static_cast<double> (a1) * y));
        s1 = static_cast<float> (static_cast<double> (x) - static_cast<double> (a2) * y);
        out[i] = y;
    }
    st.highPassMemory[0] = s0;
    st.highPassMemory[1] = s1;
}

// Features of a non-silent frame (log band energies as cepstrum with its deltas, pitch
// correlation, period, spectral variability); updates the cepstral history.
void computeFeatures (DenoiseState& st, float* features, const float* logEnergy, const float* pitchCorrelation,
                      int period)
{
    float* cepstrum = st.cepstrum[st.cepstrumIndex];
    dct (st, cepstrum, logEnergy);
    cepstrum[0] -= 12.0f;
    cepstrum[1] -= 4.0f;
    const float* previous1 = st.cepstrum[(st.cepstrumIndex + cepstrumHistory - 1) % cepstrumHistory];
    const float* previous2 = st.cepstrum[(st.cepstrumIndex + cepstrumHistory - 2) % cepstrumHistory];
    st.cepstrumIndex = (st.cepstrumIndex + 1) % cepstrumHistory;

    for (int i = 0; i < 6; ++i)
    {
        features[i] = cepstrum[i] + previous1[i] + previous2[i];
        features[22 + i] = cepstrum[i] - previous2[i];
        features[28 + i] = cepstrum[i] - 2.0f * previous1[i] + previous2[i];
    }
    for (int i = 6; i < bandCount; ++i)
        features[i] = cepstrum[i];

    float correlationDct[bandCount];
    dct (st, correlationDct, pitchCorrelation);
    for (int i = 0; i < 6; ++i)
        features[34 + i] = correlationDct[i];
    features[34] -= 1.3f;
    features[35] -= 0.9f;
    features[40] = static_cast<float> (0.01 * (period - 300));

    float variability = 0.0f;
    for (int i = 0; i < cepstrumHistory; ++i)
    {
        float nearest = 1e15f;
        for (int j = 0; j < cepstrumHistory; ++j)
        {
            if (j == i)
                continue;
            float distance = 0.0f;
            for (int k = 0; k < bandCount; ++k)
            {
                const float d = st.cepstrum[i][k] - st.cepstrum[j][k];
                distance += d * d;
            }
            nearest = std::min (nearest, distance);
        }
        variability += nearest;
    }
    features[41] = variability / cepstrumHistory - 2.1f;
}

// Mixes in the pitch-delayed spectrum where the network's gain says the band is noisier than its
// periodicity suggests (comb filtering between harmonics), then restores each band's energy.
void pitchFilter (const DenoiseState& st, Complex* X, const Complex* P, const float* Ex, const float* Ep, const float* correlation, const float* gains)
{
    float r[bandCount];
    for (int i = 0; i < bandCount; ++i)
    {
        double ri = 1.0;
        if (! (correlation[i] > gains[i]))
        {
            const double c2 = static_cast<double> (correlation[i]) * correlation[i];
            const double g2 = static_cast<double> (gains[i]) * gains[i];
            ri = std::sqrt (std::min (1.0, std::max (0.0, c2 * (1.0 - g2) / (0.001 + g2 * (1.0 - c2)))));
        }
        ri *= std::sqrt (Ex[i] / (1e-8 + Ep[i]));
        r[i] = static_cast<float> (ri);
    }
    float binsR[binCount];
    interpolateBands (st, binsR, r);
    for (int k = 0; k < binCount; ++k)
    {
        X[k].re += binsR[k] * P[k].re;
        X[k].im += binsR[k] * P[k].im;
    }

    float filtered[bandCount], norm[bandCount];
    bandEnergy (st, filtered, X);
    for (int i = 0; i < bandCount; ++i)
        norm[i] = static_cast<float> (std::sqrt (Ex[i] / (1e-8 + filtered[i])));
    float binsNorm[binCount];
    interpolateBands (st, binsNorm, norm);
    for (int k = 0; k < binCount; ++k)
    {
        X[k].re *= binsNorm[k];
        X[k].im *= binsNorm[k];
    }
}

// Holds each gain at no less than 0.6 of the last one (slow release), then, with a limit set,
// maps the smallest gain to the limit and moves the others linearly with it.
void smoothAndLimitGains (DenoiseState& st, float* gains)
{
    for (int i = 0; i < bandCount; ++i)
    {
        gains[i] = std::max (gains[i], 0.6f * st.lastGains[i]);
        st.lastGains[i] = gains[i];
    }
    const float limit = st.maxAttenuation;
    if (limit == 0.0f)
        return;
    float smallest = 1.0f;
    for (int i = 0; i < bandCount; ++i)
        smallest = std::min (smallest, gains[i]);
    if (! (smallest < limit))
        return;
    smallest = std::max (smallest, smallestAttenuation);
    const float mult = (1.0f - limit) / (1.0f - smallest);
    for (int i = 0; i < bandCount; ++i)
    {
        const float g = std::max (gains[i], smallestAttenuation);
        gains[i] = 1.0f - (1.0f - g) * mult;
        st.lastGains[i] = gains[i];
    }
}

// One frame at the 16-bit scale; out may be in.
RNN_VECTORISED float processFrame (DenoiseState* st, float* out, const float* in)
{
    // Everything is read from `in` here, so `out` may be the same frame.
    float analysisBuffer[windowSize];
    float* x = analysisBuffer + frameSize;
    highPass (*st, x, in);

    std::copy (st->analysisMemory, st->analysisMemory + frameSize, analysisBuffer);
    std::copy (x, x + frameSize, st->analysisMemory);
    Complex X[binCount], P[binCount];
    analyse (*st, X, analysisBuffer);
    float Ex[bandCount];
    bandEnergy (*st, Ex, X);

    std::copy (st->pitchBuffer + frameSize, st->pitchBuffer + pitchBufferSize, st->pitchBuffer);
    std::copy (x, x + frameSize, st->pitchBuffer + pitchBufferSize - frameSize);
    PitchScratch pitchScratch;
    const int period = findPitch (st->pitchBuffer, st->pitch, pitchScratch);
    analyse (*st, P, st->pitchBuffer + maxPeriod - period);
    float Ep[bandCount], Exp[bandCount], correlation[bandCount];
    bandEnergy (*st, Ep, P);
    bandCorrelation (*st, Exp, X, P);
    for (int i = 0; i < bandCount; ++i)
        correlation[i] = static_cast<float> (Exp[i] / std::sqrt (0.001 + Ex[i] * Ep[i]));

    float logEnergy[bandCount];
    float energy = 0.0f;
    float follow = -2.0f, peak = -2.0f;
    for (int i = 0; i < bandCount; ++i)
    {
        float ly = static_cast<float> (std::log10 (0.01 + Ex[i]));
        ly = std::max (peak - 7.0f, std::max (follow - 1.5f, ly));
        peak = std::max (peak, ly);
        follow = std::max (follow - 1.5f, ly);
        logEnergy[i] = ly;
        energy += Ex[i];
    }

    float voiceProbability = 0.0f;
    // A silent frame leaves the network and the cepstral history as they are and passes through.
    if (! (energy < 0.04))
    {
        float features[inputSize];
        computeFeatures (*st, features, logEnergy, correlation, period);
        float gains[bandCount];
        runNetwork (*st->model, st->network, gains, voiceProbability, features);
        pitchFilter (*st, X, P, Ex, Ep, correlation, gains);
        smoothAndLimitGains (*st, gains);
        float binGains[binCount];
        interpolateBands (*st, binGains, gains);
        for (int k = 0; k < binCount; ++k)
        {
            X[k].re *= binGains[k];
            X[k].im *= binGains[k];
        }
    }

    float y[windowSize];
    synthesise (*st, y, X);
    for (int n = 0; n < frameSize; ++n)
        out[n] = y[n] + st->synthesisMemory[n];
    std::copy (y + frameSize, y + windowSize, st->synthesisMemory);
    return voiceProbability;
}

bool allZero (const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (values[i] != 0.0f)
            return false;
    return true;
}

// A frame of digital silence on a state whose history is all silence: the analysis would find
// silence everywhere, run no network and give silence back, and the pitch search would only reach
// its fixed answer for a silent buffer. Strips whose source is not playing take this way.
bool isSilenceOnSilence (const DenoiseState& st, const float* in)
{
    return st.highPassMemory[0] == 0.0f && st.highPassMemory[1] == 0.0f && allZero (in, frameSize)
           && allZero (st.analysisMemory, frameSize) && allZero (st.synthesisMemory, frameSize)
           && allZero (st.pitchBuffer + frameSize, pitchBufferSize - frameSize);
}

// Denormal numbers (a network state decaying, the tail of a filter after silence) cost many times a
// normal operation on x86 and lie far below anything audible: the frame runs with them flushed to zero,
// whatever mode the caller's thread is in, and the caller's mode is restored afterwards.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__)
    ScopedFlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | flushToZero | denormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    static constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    unsigned int saved;
#endif
};
} // namespace

extern "C" DenoiseState* rnnoise_create (const RNNModel* model)
{
    auto* st = new (std::nothrow) DenoiseState {};
    if (st == nullptr)
        return nullptr;
    st->model = model != nullptr ? model : &model_cb;
    st->tables = &sharedTables();
    // What the pitch search concludes from a silent buffer (it does not depend on its memory).
    float silentBuffer[pitchBufferSize] = {};
    PitchMemory memory;
    PitchScratch scratch;
    findPitch (silentBuffer, memory, scratch);
    st->pitchOfSilence = memory;
    return st;
}

extern "C" void rnnoise_destroy (DenoiseState* st) { delete st; }

extern "C" void rnnoise_reset (DenoiseState* st)
{
    if (st == nullptr)
        return;
    // Everything carried from frame to frame, as a fresh state has it; settings and band edges stay.
    std::fill (std::begin (st->highPassMemory), std::end (st->highPassMemory), 0.0f);
    std::fill (std::begin (st->analysisMemory), std::end (st->analysisMemory), 0.0f);
    std::fill (std::begin (st->synthesisMemory), std::end (st->synthesisMemory), 0.0f);
    std::fill (std::begin (st->pitchBuffer), std::end (st->pitchBuffer), 0.0f);
    st->pitch = PitchMemory {};
    for (auto& frame : st->cepstrum)
        std::fill (std::begin (frame), std::end (frame), 0.0f);
    st->cepstrumIndex = 0;
    std::fill (std::begin (st->lastGains), std::end (st->lastGains), 0.0f);
    st->network = NetworkState {};
}

extern "C" void rnnoise_set_param (DenoiseState* st, int id, float value)
{
    if (st == nullptr)
        return;
    if (id == RNNOISE_PARAM_MAX_ATTENUATION)
    {
        // Written so that NaN falls to the smallest attenuation.
        st->maxAttenuation = ((value > smallestAttenuation && value <= 1.0f) || value == 0.0f) ? value : smallestAttenuation;
    }
    else if (id == RNNOISE_PARAM_SAMPLE_RATE && ! st->initialised)
    {
        if (! (value > 0.0f))
            st->sampleRate = 0;
        else if (value >= static_cast<float> (INT_MAX))
            st->sampleRate = INT_MAX;
        else
            st->sampleRate = static_cast<int> (value);
    }
}

float rnn::processFrameInFull (DenoiseState* st, float* out, const float* in)
{
    // The first frame fixes the band edges for the sample rate set until then.
    if (! st->initialised)
    {
        initialiseEdges (*st);
        st->initialised = true;
    }
    const ScopedFlushDenormals flush;
    return processFrame (st, out, in);
}

extern "C" float rnnoise_process_frame (DenoiseState* st, float* out, const float* in)
{
    if (st == nullptr || out == nullptr || in == nullptr)
        return 0.0f;
    if (st->initialised && isSilenceOnSilence (*st, in))
    {
        // The oldest frame of the pitch buffer is the one a shift would drop: the rest is already silence.
        std::fill (st->pitchBuffer, st->pitchBuffer + frameSize, 0.0f);
        st->pitch = st->pitchOfSilence;
        std::fill (out, out + frameSize, 0.0f);
        ++st->silentFramesSkipped;
        return 0.0f;
    }
    ++st->framesInFull;
    return processFrameInFull (st, out, in);
}

extern "C" long long rnnoise_frames_in_full (const DenoiseState* st)
{
    return st != nullptr ? st->framesInFull : 0;
}
