/*
 * Loads raw float files from the test data folder, maps model names to the built-in models, and
 * runs whole frames through a state in place. The shared speech signal is read once on first use
 * and kept for the life of the program.
 */
#include "ReferenceData.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace rnnoisetest
{
std::vector<float> readFloats (const std::string& relativePath)
{
    std::ifstream file (std::string (PRAVEL_RNNOISE_TEST_DATA) + "/" + relativePath, std::ios::binary);
    // The whole file is read as bytes. The division below drops any trailing bytes that do not
    // make a whole float, so 10 bytes give 2 samples. A missing file gives an empty vector, and
    // the copy is skipped.
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::vector<float> samples (bytes.size() / sizeof (float));
    if (! samples.empty())
        std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

const RNNModel* modelNamed (const std::string& name)
{
    if (name == "orig")
        return &model_orig;
    if (name == "cb")
        return &model_cb;
    if (name == "lq")
        return &model_lq;
    return nullptr;
}

const std::vector<float>& noisySpeech()
{
    // A function-local static, initialised once even when first called from several threads at the
    // same time.
    static const std::vector<float> samples = readFloats ("inputs/speech_white_48k.f32");
    return samples;
}

std::vector<float> processFrames (DenoiseState* state, const std::vector<float>& input, int frames, std::vector<float>* returns)
{
    // The input must hold at least frames × 480 samples. Returns are appended to the vector, which
    // is not cleared first.
    std::vector<float> output (input.begin(), input.begin() + frames * frameSize);
    for (int f = 0; f < frames; ++f)
    {
        float* frame = output.data() + f * frameSize;
        const float voice = rnnoise_process_frame (state, frame, frame);
        if (returns != nullptr)
            returns->push_back (voice);
    }
    return output;
}

double energy (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double> (s) * s;
    return sum;
}
} // namespace rnnoisetest
