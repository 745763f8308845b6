// The recurrent network: the compiled weight tables and the layers that run them.
#pragma once

#include "rnnoise.h"

namespace rnn
{
enum class Activation
{
    TANH,
    SIGMOID,
    RELU
};

// One layer of a weight file: integer weights, held as floats; real value = integer / 256.
// Dense layers have no recurrent weights. Element (row j, column c) is at j * columns + c,
// columns = units for a dense layer and 3 * units for a GRU (update, reset, candidate).
struct Layer
{
    const char* name;
    const float* inputWeights;
    int inputWeightCount;
    const float* recurrentWeights;
    int recurrentWeightCount;
    const float* bias;
    int biasCount;
    int inputs;
    int units;
    Activation activation;
};

enum LayerIndex
{
    inputDense,
    vadGru,
    noiseGru,
    denoiseGru,
    denoiseOutput,
    vadOutput,
    layerCount
};

constexpr int inputSize = 42;
constexpr int denseSize = 24;
constexpr int vadSize = 24;
constexpr int noiseSize = 48;
constexpr int denoiseSize = 96;
constexpr int bandCount = 22;
constexpr int maxUnits = denoiseSize;

constexpr int tanhTableSize = 201;
extern const float tanhTable[tanhTableSize];

float tanhApprox (float x);
float sigmoidApprox (float x);

// Runs a dense layer: out[units] = act((bias + W x) / 256).
void computeDense (const Layer& layer, float* out, const float* in);

// Runs one step of a GRU layer on its state[units].
void computeGru (const Layer& layer, float* state, const float* in);

// The recurrent memory of one state; everything else of the network is read-only.
struct NetworkState
{
    float vad[vadSize];
    float noise[noiseSize];
    float denoise[denoiseSize];
};

// Runs the network on one feature vector: the band gains and the voice probability.
void runNetwork (const struct ::RNNModel& model, NetworkState& state, float* gains, float& voiceProbability,
                 const float* features);
} // namespace rnn

struct RNNModel
{
    const char* name;
    rnn::Layer layers[rnn::layerCount];
};
