// Reference signals and helpers shared by the noise suppressor tests.
#pragma once

#include "rnnoise.h"

#include <string>
#include <vector>

namespace rnnoisetest
{
constexpr int frameSize = 480;

// Raw little-endian float32 samples of a file in the test data folder (empty when missing).
std::vector<float> readFloats (const std::string& relativePath);

// The model of a weight-file name ("orig", "cb", "lq").
const RNNModel* modelNamed (const std::string& name);

// Speech in white noise at 5 dB SNR, 16-bit scale, whole frames.
const std::vector<float>& noisySpeech();

// Runs frames [0, frames) of the input through the state, in place frame by frame.
std::vector<float> processFrames (DenoiseState* state, const std::vector<float>& input, int frames,
                                  std::vector<float>* returns = nullptr);

double energy (const std::vector<float>& samples);
} // namespace rnnoisetest
