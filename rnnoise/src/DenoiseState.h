// Everything one suppressor state owns. Nothing here is shared with another state.
#pragma once

#include "Fft.h"
#include "Network.h"
#include "Pitch.h"
#include "rnnoise.h"

namespace rnn
{
constexpr int binCount = frameSize + 1;
constexpr int cepstrumHistory = 8;
constexpr float smallestAttenuation = 0.000001f;

// Read-only tables every state uses, built once per process by the first rnnoise_create. A frame's
// working memory lives on the caller's stack, so states hold only their history and stay small.
struct SharedTables
{
    float window[windowSize];
    float dct[bandCount][bandCount];
    const RealFft960* fft;
};
} // namespace rnn

struct DenoiseState
{
    const RNNModel* model;

    // Settings. A maximum attenuation of 0 means no limit; a sample rate of 0 means 48000.
    float maxAttenuation;
    int sampleRate;
    bool initialised; // set by the first frame, which fixes the band edges
    int edges[rnn::bandCount];
    int bandBins;                             // bins below the last edge; the others carry no band
    float binFraction[rnn::frameSize];        // how far the bin lies from its band's edge towards the next

    const rnn::SharedTables* tables;

    // History carried from frame to frame.
    float highPassMemory[2];
    float analysisMemory[rnn::frameSize];
    float synthesisMemory[rnn::frameSize];
    float pitchBuffer[rnn::pitchBufferSize];
    rnn::PitchMemory pitch;
    rnn::PitchMemory pitchOfSilence; // what a silent pitch buffer leaves in `pitch`
    long long silentFramesSkipped;   // frames of silence on silence that took the shortcut (for tests)
    long long framesInFull;          // frames rnnoise_process_frame took the whole way
    float cepstrum[rnn::cepstrumHistory][rnn::bandCount];
    int cepstrumIndex;
    float lastGains[rnn::bandCount];
    rnn::NetworkState network;
};

namespace rnn
{
// Every step of a frame, without the shortcut for silence on silence that rnnoise_process_frame takes.
float processFrameInFull (DenoiseState* st, float* out, const float* in);
} // namespace rnn
