// Pitch analysis of the frame: period and gain from the whitened, downsampled pitch buffer.
#pragma once

namespace rnn
{
constexpr int frameSize = 480;
constexpr int windowSize = 2 * frameSize;
constexpr int maxPeriod = 768;
constexpr int minPeriod = 60;
constexpr int pitchBufferSize = maxPeriod + windowSize; // 1728

// Working memory of one search.
struct PitchScratch
{
    float downsampled[pitchBufferSize / 2];
    float whitened[pitchBufferSize / 2];
    float coarse[160]; // 147 lags, rounded up to whole blocks of the correlation
    float fine[294];
    float delayedEnergy[maxPeriod / 2 + 1];
};

// What the pitch search carries from frame to frame.
struct PitchMemory
{
    int lastPeriod = 0;
    float lastGain = 0.0f;
};

// Finds the pitch period (in full-rate samples, 60..767) of the newest 960 samples of the
// 1728-sample buffer, and updates the memory.
int findPitch (const float* pitchBuffer, PitchMemory& memory, PitchScratch& scratch);
} // namespace rnn
