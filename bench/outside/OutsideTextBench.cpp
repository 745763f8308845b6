// The outside-text readers on texts at their size bound (64 MiB for XML, 4 MiB for JSON), in the
// shapes that cost the framework's readers most: each must check and parse, or refuse, in well
// under two seconds. The "framework alone" rows show what the bounds prevent (kept to 1 MiB, since
// the entity rows grow with the square of the size). The element-name and settings rows run at 1x,
// 2x and 4x a size so the growth shows: within the bounds the time doubles with the size, the
// framework alone past them it nears four times.

#include "juce/OutsideText.h"
#include "shell/StartupSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// `count` elements named "<prefix>NNNNNNN" counting down, each with an attribute "a" of `valueBytes`
// bytes: each new name sorts first, so the framework's pool moves every name it holds.
std::string distinctElements (size_t count, const std::string& prefix, size_t valueBytes = 1)
{
    const auto value = std::string (valueBytes, 'x');
    std::string text;
    for (size_t i = count; i-- > 0;)
    {
        const auto number = std::to_string (i);
        text += "<" + prefix + std::string (7 - std::min<size_t> (7, number.size()), '0') + number + " a=\"" + value + "\"/>";
    }
    return text;
}

// Reads a text made once per iteration with names no earlier iteration pooled: the framework's pool
// keeps every name it has met until it is collected, and inserts each new one in order among them.
template <typename Read>
void readNewNames (benchmark::State& state, Read&& read, std::string (*make) (int64_t, const std::string&))
{
    int run = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::StringPool::getGlobalPool().garbageCollect();
        const auto text = make (state.range (0), "n" + std::to_string (run++) + "_");
        const juce::String string (juce::CharPointer_UTF8 (text.data()), text.size());
        bytes += (int64_t) text.size();
        state.ResumeTiming();
        if (read (string) == nullptr)
        {
            state.SkipWithError ("refused");
            break;
        }
    }
    state.SetBytesProcessed (bytes);
}

std::unique_ptr<juce::XmlElement> checkedRead (const juce::String& text)
{
    juce::String problem;
    return outside::parseXml (text, problem);
}

std::unique_ptr<juce::XmlElement> frameworkRead (const juce::String& text) { return juce::XmlDocument::parse (text); }

// `count` distinct element names under the root (with "R" and "a", count + 2 names).
std::string elementNames (int64_t count, const std::string& prefix)
{
    return "<R>" + distinctElements ((size_t) count, prefix) + "</R>";
}

// A quarter of the size bound times `quarters`, in elements that use every name the bound allows, each
// long enough that the elements and attributes stay within theirs.
std::string elementNamesInQuarters (int64_t quarters, const std::string& prefix)
{
    const auto bytes = (size_t) (outside::maxDocumentBytes / 4 * quarters);
    const auto names = distinctElements ((size_t) outside::maxDistinctNames - 2, prefix, 150);
    return "<R>" + repeat (names, bytes / names.size()) + "</R>";
}

// Distinct element names at 1/4, 1/2 and all of the bound: what the bound still costs, in a small text.
void checkedElementNames (benchmark::State& state) { readNewNames (state, checkedRead, elementNames); }
BENCHMARK (checkedElementNames)
    ->Arg (outside::maxDistinctNames / 4)
    ->Arg (outside::maxDistinctNames / 2)
    ->Arg (outside::maxDistinctNames - 2)
    ->Unit (benchmark::kMillisecond);

// Texts of 16, 32 and 64 MiB with the names at their bound.
void checkedElementNamesBySize (benchmark::State& state) { readNewNames (state, checkedRead, elementNamesInQuarters); }
BENCHMARK (checkedElementNamesBySize)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (1);

// What the bound prevents: the framework alone on 4, 8 and 16 times the bound's names (0.4 to 1.6 MB).
void frameworkElementNamesAlone (benchmark::State& state) { readNewNames (state, frameworkRead, elementNames); }
BENCHMARK (frameworkElementNamesAlone)
    ->Arg (outside::maxDistinctNames * 4)
    ->Arg (outside::maxDistinctNames * 8)
    ->Arg (outside::maxDistinctNames * 16)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

// A settings file of `count` values, one "<VALUE name="k0000001" val="v"/>" each.
void writeSettings (const juce::File& file, int64_t count)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int64_t i = 0; i < count; ++i)
        text << "  <VALUE name=\"k" << juce::String (i).paddedLeft ('0', 7) << "\" val=\"v\"/>\n";
    text << "</PROPERTIES>\n";
    file.replaceWithData (text.getData(), text.getDataSize());
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// What the start does with the settings file: the check, the store's read, and the save of the
// start-up scan (one value changed).
void settingsValues (benchmark::State& state, bool checked)
{
    juce::TemporaryFile temporary (".settings");
    const auto& file = temporary.getFile();
    for (auto _ : state)
    {
        state.PauseTiming();
        writeSettings (file, state.range (0));
        state.ResumeTiming();
        if (checked && StartupSession::settingsFileProblem (file).isNotEmpty())
        {
            state.SkipWithError ("refused");
            break;
        }
        juce::PropertiesFile store (file, settingsOptions());
        store.setValue ("lastPluginScanPath_VST3", "/usr/lib/vst3");
        benchmark::DoNotOptimize (store.save());
    }
    state.counters["values"] = (double) state.range (0);
}

// Values at 1/4, 1/2 and all of the bound.
void checkedSettingsValues (benchmark::State& state) { settingsValues (state, true); }
BENCHMARK (checkedSettingsValues)
    ->Arg (StartupSession::maxSettingsValues / 4)
    ->Arg (StartupSession::maxSettingsValues / 2)
    ->Arg (StartupSession::maxSettingsValues)
    ->Unit (benchmark::kMillisecond);

// What the bound prevents: the store alone on 4, 8 and 16 times the bound's values.
void frameworkSettingsValuesAlone (benchmark::State& state) { settingsValues (state, false); }
BENCHMARK (frameworkSettingsValuesAlone)
    ->Arg (StartupSession::maxSettingsValues * 4)
    ->Arg (StartupSession::maxSettingsValues * 8)
    ->Arg (StartupSession::maxSettingsValues * 16)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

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
