// The outside-text readers on texts at their size bound (64 MiB for XML, 4 MiB for JSON), in the
// shapes that cost the framework's readers most: each must check and parse, or refuse, in well
// under two seconds. The "framework alone" rows show what the bounds prevent (kept to 1 MiB, since
// the entity rows grow with the square of the size).

#include "juce/OutsideText.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace pravel::platform;

namespace
{
std::string repeat (const std::string& s, size_t n)
{
    std::string out;
    out.reserve (s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nested (size_t levels) { return repeat ("<a>", levels) + repeat ("</a>", levels); }

std::string xmlShape (int shape, size_t bound)
{
    switch (shape)
    {
        case 0: return "<R v=\"" + std::string (bound - 16, 'Q') + "\"/>";
        case 1: return "<R>" + repeat ("<P v=\"" + repeat ("&amp;", 12) + repeat ("x", 40) + "\"/>", bound / 112) + "</R>";
        case 2: return "<R>" + repeat ("&amp;", bound / 5 - 8) + "</R>";
        case 3: return "<R v=\"" + repeat ("&amp;", bound / 5 - 8) + "\"/>";
        case 4: return repeat ("<R>" + nested (255) + "</R>", bound / (256 * 7));
        case 5: return "<R>" + repeat ("<P a=\"1\"/>", bound / 10 - 1) + "</R>";
        default: return "<R>" + repeat ("<P a=\"1\"/>", outside::maxXmlNodes / 2 - 1) + "</R>";
    }
}

const char* xmlShapeName (int shape)
{
    static const char* names[] = { "one long value", "entities spread over values", "a long text of entities",
                                   "a long value of entities", "nesting at its bound", "many small elements",
                                   "elements and attributes at their bound" };
    return names[shape];
}

void checkedXml (benchmark::State& state)
{
    const auto shape = (int) state.range (0);
    const auto text = xmlShape (shape, (size_t) outside::maxDocumentBytes);
    const juce::String string (juce::CharPointer_UTF8 (text.data()), text.size());
    state.SetLabel (xmlShapeName (shape));
    for (auto _ : state)
    {
        juce::String problem;
        benchmark::DoNotOptimize (outside::parseXml (string, problem, false));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (checkedXml)->DenseRange (0, 6)->Unit (benchmark::kMillisecond)->Iterations (1);

void checkOnly (benchmark::State& state)
{
    const auto shape = (int) state.range (0);
    const auto text = xmlShape (shape, (size_t) outside::maxDocumentBytes);
    state.SetLabel (xmlShapeName (shape));
    for (auto _ : state)
        benchmark::DoNotOptimize (outside::checkXml (text.data(), text.size()));
}
BENCHMARK (checkOnly)->DenseRange (0, 6)->Unit (benchmark::kMillisecond)->Iterations (1);

void frameworkXmlAlone (benchmark::State& state)
{
    const auto shape = (int) state.range (0);
    const auto text = xmlShape (shape, 1 << 20);
    const juce::String string (juce::CharPointer_UTF8 (text.data()), text.size());
    state.SetLabel (xmlShapeName (shape));
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::XmlDocument::parse (string));
}
BENCHMARK (frameworkXmlAlone)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (1);

void checkedJson (benchmark::State& state)
{
    const size_t bound = 4 * 1024 * 1024;
    std::string text;
    if (state.range (0) == 0)
        text = "[" + repeat ("{\"name\":\"x\",\"uid\":\"y\",\"inputs\":2},", bound / 34) + "{}]";
    else
    {
        text = "{";
        for (int i = 0; i < 1000; ++i)
            text += "\"k" + std::to_string (i) + "\":" + repeat ("1", 10) + ",";
        text = "[" + repeat (text + "\"z\":0},", bound / text.size()) + "{}]";
    }
    const juce::String string (juce::CharPointer_UTF8 (text.data()), text.size());
    state.SetLabel (state.range (0) == 0 ? "small objects" : "objects of 1000 members");
    for (auto _ : state)
    {
        juce::var result;
        benchmark::DoNotOptimize (outside::parseJson (string, result));
    }
}
BENCHMARK (checkedJson)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
