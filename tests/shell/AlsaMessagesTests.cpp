// The ALSA library's messages: each distinct one is written once per run, in the library's form.
#include "TestSupport.h"
#include "shell/AlsaMessages.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
// How often each ALSA line occurs.
std::map<juce::String, int> alsaLines (const juce::String& text)
{
    std::map<juce::String, int> counts;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("ALSA lib "))
            ++counts[line];
    return counts;
}
} // namespace

TEST (AlsaMessages, TheSameMessageIsWrittenOnceInTheLibrarysForm)
{
    // Messages are said once per process: each run of the test has texts of its own.
    static int run = 0;
    const auto file = "seq_hw_test" + std::to_string (++run) + ".c";
    const auto text = pravel::test::standardErrorOf ([&file]
    {
        for (int i = 0; i < 3; ++i)
            AlsaMessages::writeOnce (file.c_str(), 466, "snd_seq_hw_open", -ENOENT, "open %s failed", "/dev/snd/seq_test");
        AlsaMessages::writeOnce (file.c_str(), 470, "snd_seq_hw_open", 0, "another %d", 7);
    });
    EXPECT_EQ (text.toStdString(), "ALSA lib " + file + ":466:(snd_seq_hw_open) open /dev/snd/seq_test failed: No such file or directory\n"
                     "ALSA lib " + file + ":470:(snd_seq_hw_open) another 7\n");
}

TEST (AlsaMessages, ListingTheMidiDevicesAgainAndAgainSaysEachFailureOnce)
{
    // A message is said once per process: a repeat of the test in the same process hears nothing.
    static int run = 0;
    const bool firstRun = ++run == 1;

    // As the MIDI setup does on each refresh; without a sequencer every listing fails alike.
    AlsaMessages::sayEachMessageOnce();
    const auto text = pravel::test::standardErrorOf ([]
    {
        for (int i = 0; i < 4; ++i)
        {
            juce::MidiInput::getAvailableDevices();
            juce::MidiOutput::getAvailableDevices();
        }
    });
    const auto lines = alsaLines (text);
    for (const auto& [line, count] : lines)
        EXPECT_EQ (count, 1) << line;

    if (lines.empty())
    {
        snd_seq_t* sequencer = nullptr;
        if (snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) == 0)
        {
            snd_seq_close (sequencer);
            GTEST_SKIP() << "this machine's sequencer opens: the library has no failure to say";
        }
        if (! firstRun)
            GTEST_SKIP() << "the failures were said by this process's first run";
        ADD_FAILURE() << "the sequencer does not open, yet the library's failure was never said";
    }
}
