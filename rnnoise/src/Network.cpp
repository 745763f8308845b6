#include "Network.h"

#include <cmath>

namespace rnn
{
namespace
{
constexpr float weightScale = 1.0f / 256.0f;

float activate (Activation activation, float x)
{
    switch (activation)
    {
        case Activation::TANH: return tanhApprox (x);
        case Activation::SIGMOID: return sigmoidApprox (x);
        case Activation::RELU: return x >= 0.0f ? x : 0.0f;
    }
    return x;
}

// sums[c] = bias[c] + sum over j of weights[j * columns + c] * in[j], for c < columns.
// Each column still adds its terms in increasing j, which is the order the weights were trained with.
void addProducts (float* sums, const signed char* weights, int columns, const float* in, int inputs)
{
    for (int j = 0; j < inputs; ++j)
    {
        const signed char* row = weights + j * columns;
        const float x = in[j];
        for (int c = 0; c < columns; ++c)
            sums[c] += static_cast<float> (row[c]) * x;
    }
}
} // namespace

float tanhApprox (float x)
{
    // Written so that NaN gives 1.
    if (! (x < 8.0f))
        return 1.0f;
    if (! (x > -8.0f))
        return -1.0f;
    float sign = 1.0f;
    if (x < 0.0f)
    {
        x = -x;
        sign = -1.0f;
    }
    const int i = static_cast<int> (std::floor (0.5f + 25.0f * x));
    const float d = x - 0.04f * static_cast<float> (i);
    const float y = tanhTable[i];
    const float slope = 1.0f - y * y;
    return sign * (y + d * slope * (1.0f - y * d));
}

float sigmoidApprox (float x)
{
    return static_cast<float> (0.5 + 0.5 * static_cast<double> (tanhApprox (0.5f * x)));
}

void computeDense (const Layer& layer, float* out, const float* in)
{
    float sums[maxUnits];
    const int units = layer.units;
    for (int i = 0; i < units; ++i)
        sums[i] = static_cast<float> (layer.bias[i]);
    addProducts (sums, layer.inputWeights, units, in, layer.inputs);
    for (int i = 0; i < units; ++i)
        out[i] = activate (layer.activation, sums[i] * weightScale);
}

void computeGru (const Layer& layer, float* state, const float* in)
{
    const int units = layer.units;
    const int columns = 3 * units;
    float sums[3 * maxUnits];
    for (int c = 0; c < columns; ++c)
        sums[c] = static_cast<float> (layer.bias[c]);
    addProducts (sums, layer.inputWeights, columns, in, layer.inputs);

    // Update and reset gates: the recurrent terms on the previous state.
    for (int j = 0; j < units; ++j)
    {
        const signed char* row = layer.recurrentWeights + j * columns;
        const float h = state[j];
        for (int c = 0; c < 2 * units; ++c)
            sums[c] += static_cast<float> (row[c]) * h;
    }
    float update[maxUnits], reset[maxUnits];
    for (int i = 0; i < units; ++i)
    {
        update[i] = sigmoidApprox (sums[i] * weightScale);
        reset[i] = sigmoidApprox (sums[units + i] * weightScale);
    }

    // Candidate: the reset gate scales the previous state inside the recurrent product.
    float* candidate = sums + 2 * units;
    for (int j = 0; j < units; ++j)
    {
        const signed char* row = layer.recurrentWeights + j * columns + 2 * units;
        const float h = state[j];
        const float r = reset[j];
        for (int i = 0; i < units; ++i)
            candidate[i] += static_cast<float> (row[i]) * h * r;
    }
    float next[maxUnits];
    for (int i = 0; i < units; ++i)
        next[i] = update[i] * state[i] + (1.0f - update[i]) * activate (layer.activation, candidate[i] * weightScale);
    for (int i = 0; i < units; ++i)
        state[i] = next[i];
}

void runNetwork (const RNNModel& model, NetworkState& state, float* gains, float& voiceProbability,
                 const float* features)
{
    float dense[denseSize];
    float noiseInput[denseSize + vadSize + inputSize];
    float denoiseInput[vadSize + noiseSize + inputSize];

    computeDense (model.layers[inputDense], dense, features);
    computeGru (model.layers[vadGru], state.vad, dense);
    computeDense (model.layers[vadOutput], &voiceProbability, state.vad);

    float* p = noiseInput;
    for (float v : dense) *p++ = v;
    for (float v : state.vad) *p++ = v;
    for (int i = 0; i < inputSize; ++i) *p++ = features[i];
    computeGru (model.layers[noiseGru], state.noise, noiseInput);

    p = denoiseInput;
    for (float v : state.vad) *p++ = v;
    for (float v : state.noise) *p++ = v;
    for (int i = 0; i < inputSize; ++i) *p++ = features[i];
    computeGru (model.layers[denoiseGru], state.denoise, denoiseInput);

    computeDense (model.layers[denoiseOutput], gains, state.denoise);
}
} // namespace rnn
