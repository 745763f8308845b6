#pragma once

#include <TestSupport.h>

#include <AudioToolbox/AudioComponent.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class GraphDocumentComponent;
class PluginGraph;
class PluginHostApp;

namespace juce
{
// Readable failure messages.
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ " << strings.joinIntoString (" | ") << " }";
}
} // namespace juce

namespace pravel::test
{
// The registered effect component the scanning tests describe.
inline const char* const effectId = "AudioUnit:Effects/aufx,Fx01,Mnfr";

// A temporary home folder with an empty audio component registry, for each test.
class ScanningTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    const juce::File& home() const { return folder.get(); }
    juce::File componentsFolder() const;

    // A ".component" bundle in the user's Audio Unit folder whose Contents/Info.plist is the text
    // given (a whole property list, or anything else to test broken ones).
    juce::File writeComponentBundle (const juce::String& bundleName, const juce::String& infoPlist) const;

    // The VST3 test fixture's bundle folder.
    static juce::File vst3Fixture();

private:
    TemporaryFolder folder;
};

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    std::optional<std::string> previous;
};

// Runs this test program again with only the given tests, its output thrown away; the signal that
// ended it, 0 when it exited, -1 when it could not run. The child inherits the environment, through
// which the caller tells it what to do. whileRunning, when given, is called with the child's id once
// it has started.
int runThisProgramDyingOf (const juce::String& gtestFilter, const std::function<void (pid_t)>& whileRunning = {});

// One start of the application in the current home: its settings store and its main window, whose
// construction restores the known list and scans.
struct ApplicationStart
{
    ApplicationStart();
    ~ApplicationStart();

    juce::KnownPluginList& known();
    // The mixer document and its session graph.
    GraphDocumentComponent& document();
    PluginGraph& session();

    std::unique_ptr<PluginHostApp> app;
};

OSType fourCC (const char* code);
AudioComponentDescription codes (const char* type, const char* subtype, const char* manufacturer);

// An information property list with the bundle keys given and an "AudioComponents" array of
// the entries given (each the inner XML of one entry's dictionary).
juce::String infoPlist (const std::vector<std::pair<juce::String, juce::String>>& bundleStrings, const juce::StringArray& componentEntries);
juce::String componentEntry (const char* type, const char* subtype, const char* manufacturer,
                             const juce::String& name, int version);
} // namespace pravel::test
