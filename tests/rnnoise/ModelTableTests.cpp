// The compiled tables against the weight files they were generated from: every array's own check
// line (count, sum, index-weighted sum), the layer shapes, and the tanh table.
#include "Network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace
{
struct ArrayCheck
{
    // The same three numbers that each check line in the weight file carries.
    long long count = 0, sum = 0, weightedSum = 0;
};

struct LayerShape
{
    std::string kind, activation;
    int inputs = 0, units = 0;
};

std::ifstream openResource (const std::string& name)
{
    // The directory comes from the PRAVEL_RNNOISE_RESOURCES definition.
    return std::ifstream (std::string (PRAVEL_RNNOISE_RESOURCES) + "/" + name);
}

// The tables hold the file's integers as floats; a value that is not a whole number spoils the sums.
ArrayCheck checkOf (const float* values, int count)
{
    ArrayCheck c;
    c.count = count;
    for (int i = 0; i < count; ++i)
    {
        const auto v = static_cast<long long> (values[i]);
        // A value outside −128..127 is also penalised by 1000000, so it cannot match the file's
        // sum.
        if (static_cast<float> (v) != values[i] || v < -128 || v > 127)
            c.sum += 1000000;
        c.sum += v;
        // Weighting by the 1-based index catches reordering that a plain sum misses: {3, −2} gives
        // sum 1 and weighted sum 1·3 + 2·(−2) = −1.
        c.weightedSum += static_cast<long long> (i + 1) * v;
    }
    return c;
}

const char* activationName (rnn::Activation a)
{
    switch (a)
    {
        case rnn::Activation::TANH: return "tanh";
        case rnn::Activation::SIGMOID: return "sigmoid";
        case rnn::Activation::RELU: return "relu";
    }
    // Reached only for a value outside the three cases; "?" never equals a file activation.
    return "?";
}
} // namespace

TEST (RnnoiseModelTables, EveryArrayMatchesItsCheckLineAndEveryLayerItsShape)
{
    // The groups are layer, part, count, sum, and the weighted sum, taken as the last number after
    // the parenthesised formula.
    const std::regex checkLine (R"(^# ([a-z_]+)\.([a-z_]+): (\d+) values, sum (-?\d+), weighted sum \(.*\) (-?\d+)$)");
    // The groups are name, kind, inputs, units and activation.
    const std::regex layerLine (R"(^layer ([a-z_]+) (dense|gru) (\d+) (\d+) ([a-z]+)$)");
    const std::pair<const char*, const RNNModel*> models[] = { { "orig", &model_orig }, { "cb", &model_cb }, { "lq", &model_lq } };
    for (const auto& [name, model] : models)
    {
        SCOPED_TRACE (name);
        EXPECT_STREQ (model->name, name);
        auto file = openResource (std::string ("model_") + name + ".txt");
        ASSERT_TRUE (file.good());
        std::map<std::string, ArrayCheck> checks;
        std::map<std::string, LayerShape> shapes;
        std::string line;
        std::smatch m;
        while (std::getline (file, line))
        {
            if (line.size() > 200)
                continue; // the arrays themselves
            if (std::regex_match (line, m, checkLine))
                checks[m[1].str() + "." + m[2].str()] = { std::stoll (m[3]), std::stoll (m[4]), std::stoll (m[5]) };
            else if (std::regex_match (line, m, layerLine))
                shapes[m[1]] = { m[2], m[5], std::stoi (m[3]), std::stoi (m[4]) };
        }
        // Six layers. Three GRUs with input, bias and recurrent arrays plus three dense layers
        // with two arrays each give 3·3 + 3·2 = 15 check lines.
        ASSERT_EQ (shapes.size(), 6u);
        EXPECT_EQ (checks.size(), 15u);

        const struct { const char* layer; int inputs, units; } expectedShapes[] = {
            { "input_dense", 42, 24 }, { "vad_gru", 24, 24 }, { "noise_gru", 90, 48 },
            { "denoise_gru", 114, 96 }, { "denoise_output", 96, 22 }, { "vad_output", 24, 1 },
        };
        for (int i = 0; i < rnn::layerCount; ++i)
        {
            const rnn::Layer& layer = model->layers[i];
            SCOPED_TRACE (layer.name);
            EXPECT_STREQ (layer.name, expectedShapes[i].layer);
            // operator[] inserts an empty shape for a missing layer line, which then fails the
            // kind and size checks instead of crashing.
            const LayerShape& shape = shapes[layer.name];
            const bool gru = layer.recurrentWeights != nullptr;
            EXPECT_EQ (shape.kind, gru ? "gru" : "dense");
            EXPECT_EQ (shape.activation, activationName (layer.activation));
            EXPECT_EQ (layer.inputs, shape.inputs);
            EXPECT_EQ (layer.units, shape.units);
            EXPECT_EQ (layer.inputs, expectedShapes[i].inputs);
            EXPECT_EQ (layer.units, expectedShapes[i].units);

            // A GRU has three gates per unit. vad_gru, 24 by 24, has 72 columns: 1728 input
            // weights, 72 biases, 1728 recurrent weights.
            const int columns = gru ? 3 * layer.units : layer.units;
            EXPECT_EQ (layer.inputWeightCount, layer.inputs * columns);
            EXPECT_EQ (layer.biasCount, columns);
            EXPECT_EQ (layer.recurrentWeightCount, gru ? layer.units * columns : 0);

            auto expectMatch = [&] (const char* part, const float* values, int count)
            {
                const auto it = checks.find (std::string (layer.name) + "." + part);
                // ASSERT_NE returns only from the lambda, so the other parts are still checked.
                ASSERT_NE (it, checks.end()) << part;
                const ArrayCheck actual = checkOf (values, count);
                EXPECT_EQ (actual.count, it->second.count) << part;
                EXPECT_EQ (actual.sum, it->second.sum) << part;
                EXPECT_EQ (actual.weightedSum, it->second.weightedSum) << part;
            };
            expectMatch ("input_weights", layer.inputWeights, layer.inputWeightCount);
            expectMatch ("bias", layer.bias, layer.biasCount);
            if (gru)
                expectMatch ("recurrent_weights", layer.recurrentWeights, layer.recurrentWeightCount);
        }
    }
}

TEST (RnnoiseModelTables, TanhTableHoldsTheFileEntriesAsFloats)
{
    auto file = openResource ("tansig_table.txt");
    ASSERT_TRUE (file.good());
    std::string line;
    int index = 0;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        // Checked before indexing, so extra lines in the file cannot read past the table.
        ASSERT_LT (index, rnn::tanhTableSize);
        // Exact equality holds because the table must hold the same float that strtof makes from
        // the file's text.
        EXPECT_EQ (rnn::tanhTable[index], std::strtof (line.c_str(), nullptr)) << "entry " << index;
        ++index;
    }
    EXPECT_EQ (index, rnn::tanhTableSize);
    // The three entries that differ from correct rounding are kept as the models were trained.
    EXPECT_EQ (rnn::tanhTable[70], 0.992631f);
    EXPECT_EQ (rnn::tanhTable[170], 0.999997f);
    EXPECT_EQ (rnn::tanhTable[190], 1.0f);
}

namespace
{
// The table approximation written as the models define it, with branches and floor.
float referenceTanh (float x)
{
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
    // The table step is 0.04, and the index rounds 25x. For x = 0.1, i = floor(3.0) = 3 and d =
    // 0.1 − 0.12 = −0.02.
    const int i = static_cast<int> (std::floor (0.5f + 25.0f * x));
    const float d = x - 0.04f * static_cast<float> (i);
    const float y = rnn::tanhTable[i];
    // Corrects the tabulated value for the offset d, using 1 − y² as the slope of tanh at the
    // table point.
    return sign * (y + d * (1.0f - y * y) * (1.0f - y * d));
}
} // namespace

TEST (RnnoiseModelTables, ActivationsGiveTheTableApproximationBitForBit)
{
    // A fine sweep over the whole range, the points where the table index changes, and the limits.
    std::vector<float> points;
    // The range −9..9 in steps of 0.0001 goes past both ±8 limits: 180001 points.
    for (int i = -90000; i <= 90000; ++i)
        points.push_back (static_cast<float> (i) * 0.0001f);
    // Points at 0.04(i + 0.5) are where the rounded index changes, and 0.04i are the table points.
    // Each is taken with its neighbours one step either way, in both signs, and the largest
    // reaches 8.06.
    for (int i = 0; i <= 201; ++i)
        for (float edge : { 0.04f * (static_cast<float> (i) + 0.5f), 0.04f * static_cast<float> (i) })
            for (float x : { edge, std::nextafter (edge, 0.0f), std::nextafter (edge, 9.0f) })
            {
                points.push_back (x);
                points.push_back (-x);
            }
    for (float x : { 0.0f, -0.0f, 8.0f, -8.0f, std::nextafter (8.0f, 0.0f), std::nextafter (-8.0f, 0.0f), 1e30f, -1e30f,
                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN() })
        points.push_back (x);

    for (float x : points)
    {
        SCOPED_TRACE (x);
        ASSERT_EQ (rnn::tanhApprox (x), referenceTanh (x));
        // The expected sigmoid is 0.5 + 0.5·tanh(x/2), computed in double and then rounded to
        // float.
        const float sigmoid = static_cast<float> (0.5 + 0.5 * static_cast<double> (referenceTanh (0.5f * x)));
        ASSERT_EQ (rnn::sigmoidApprox (x), sigmoid);
    }
    EXPECT_EQ (rnn::tanhApprox (std::numeric_limits<float>::quiet_NaN()), 1.0f);
}
