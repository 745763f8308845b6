#include "Network.h"

#include "Vectorised.h"

#include <cmath>

namespace rnn
{
namespace
{
constexpr float weightScale = 1.0f / 256.0f;

// values[i] = act(values[i] / 256), in loops without branches so they become vector code.
void activate (Activation activation, float* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] *= weightScale;
    switch (activation)
    {
        case Activation::TANH:
            for (int i = 0; i < count; ++i)
                values[i] = tanhApprox (values[i]);
            break;
        case Activation::SIGMOID:
            for (int i = 0; i < count; ++i)
                values[i] = sigmoidApprox (values[i]);
            break;
        case Activation::RELU:
            for (int i = 0; i < count; ++i)
                values[i] = values[i] >= 0.0f ? values[i] : 0.0f;
            break;
    }
}

// sums[c] += sum over j of weights[j * stride + c] * in[j], for c < columns. Each column still adds
// its terms in increasing j; a block of columns is summed in registers across all rows, so the
// compiler can turn it into vector code that reads each row's weights contiguously.
template <int block>
void addBlock (float* sums, const float* weights, int stride, const float* in, int inputs)
{
    float acc[block];
    for (int c = 0; c < block; ++c)
        acc[c] = sums[c];
    for (int j = 0; j < inputs; ++j)
    {
        const float* row = weights + j * stride;
        const float x = in[j];
        for (int c = 0; c < block; ++c)
            acc[c] += row[c] * x;
    }
    for (int c = 0; c < block; ++c)
        sums[c] = acc[c];
}

void addProducts (float* sums, const float* weights, int stride, int columns, const float* in, int inputs)
{
    int c = 0;
    for (; c + 32 <= columns; c += 32)
        addBlock<32> (sums + c, weights + c, stride, in, inputs);
    for (; c + 8 <= columns; c += 8)
        addBlock<8> (sums + c, weights + c, stride, in, inputs);
    for (; c < columns; ++c)
        addBlock<1> (sums + c, weights + c, stride, in, inputs);
}
} // namespace

float tanhApprox (float x)
{
    // Branch-free, so loops over it vectorise. NaN gives 1; beyond +-8 the table is not read.
    const float a = std::fabs (x);
    const float inRange = a < 8.0f ? a : 0.0f;
    const int i = static_cast<int> (0.5f + 25.0f * inRange); // floor: the value is positive
    const float d = inRange - 0.04f * static_cast<float> (i);
    const float y = tanhTable[i];
    const float slope = 1.0f - y * y;
    const float magnitude = y + d * slope * (1.0f - y * d);
    const float signedValue = x < 0.0f ? -magnitude : magnitude;
    return x < 8.0f ? (x > -8.0f ? signedValue : -1.0f) : 1.0f;
}

float sigmoidApprox (float x)
{
    // 0.5 * t is exact, so the sum rounds once, as it would in double.
    return 0.5f + 0.5f * tanhApprox (0.5f * x);
}

void computeDense (const Layer& layer, float* out, const float* in)
{
    const int units = layer.units;
    for (int i = 0; i < units; ++i)
        out[i] = layer.bias[i];
    addProducts (out, layer.inputWeights, units, units, in, layer.inputs);
    activate (layer.activation, out, units);
}

void computeGru (const Layer& layer, float* state, const float* in)
{
    const int units = layer.units;
    const int columns = 3 * units;
    float sums[3 * maxUnits];
    for (int c = 0; c < columns; ++c)
        sums[c] = layer.bias[c];
    addProducts (sums, layer.inputWeights, columns, columns, in, layer.inputs);

    // Update and reset gates: the recurrent terms on the previous state.
    addProducts (sums, layer.recurrentWeights, columns, 2 * units, state, units);
    float* update = sums;
    float* reset = sums + units;
    activate (Activation::SIGMOID, update, 2 * units);
    for (int i = 0; i < units; ++i)
        reset[i] *= state[i];

    // Candidate: the reset gate scales the previous state inside the recurrent product.
    float* candidate = sums + 2 * units;
    addProducts (candidate, layer.recurrentWeights + 2 * units, columns, units, reset, units);
    activate (layer.activation, candidate, units);
    for (int i = 0; i < units; ++i)
        state[i] = update[i] * state[i] + (1.0f - update[i]) * candidate[i];
}

RNN_VECTORISED void runNetwork (const RNNModel& model, NetworkState& state, float* gains, float& voiceProbability,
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
