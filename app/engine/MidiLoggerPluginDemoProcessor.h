#pragma once

#include "base/StateBlockRefusal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iterator>
#include <vector>

// Hands MIDI from the audio thread (the only writer) to the message thread (the only reader).
// The slots are made once, so short messages never allocate on the audio thread.
class MidiQueue
{
public:
    void push (const juce::MidiBuffer& buffer)
    {
        for (const auto metadata : buffer)
        {
            // A full ring drops the event; the reader frees slots on its next pass.
            if (fifo.getFreeSpace() == 0)
                continue;

            fifo.write (1).forEach ([&] (int dest) { messages[(size_t) dest] = metadata.getMessage(); });
        }
    }

    template <typename OutputIt>
    void pop (OutputIt out)
    {
        fifo.read (fifo.getNumReady()).forEach ([&] (int source) { *out++ = std::move (messages[(size_t) source]); });
    }

    static constexpr int queueSize = 1 << 14;

private:
    juce::AbstractFifo fifo { queueSize };
    std::vector<juce::MidiMessage> messages = std::vector<juce::MidiMessage> ((size_t) queueSize);
};

// The latest messages, oldest first, as the logger's table shows them.
class MidiListModel
{
public:
    template <typename It>
    void addMessages (It first, It last)
    {
        if (first == last)
            return;

        const auto batchSize = (int) std::distance (first, last);
        const auto toAdd = juce::jmin (capacity, batchSize);
        const auto toRemove = juce::jmax (0, (int) messages.size() + toAdd - capacity);
        messages.erase (messages.begin(), std::next (messages.begin(), toRemove));
        messages.insert (messages.end(), std::next (first, batchSize - toAdd), last);

        if (onListChanged != nullptr)
            onListChanged();
    }

    void clear()
    {
        messages.clear();

        if (onListChanged != nullptr)
            onListChanged();
    }

    const juce::MidiMessage& operator[] (size_t index) const { return messages[index]; }
    size_t size() const { return messages.size(); }

    std::function<void()> onListChanged;

    static constexpr int capacity = 1000;

private:
    std::vector<juce::MidiMessage> messages;
};

// "MIDI Logger": passes MIDI through, outputs silence, and keeps the latest messages for its editor.
class MidiLoggerPluginDemoProcessor final : public juce::AudioProcessor,
                                            public StateBlockRefusal,
                                            public juce::Timer
{
public:
    class Editor;

    MidiLoggerPluginDemoProcessor();
    ~MidiLoggerPluginDemoProcessor() override;

    const juce::String getName() const override { return "MIDI Logger"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override { process (audio, midi); }
    void processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi) override { process (audio, midi); }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    // Moves what the audio thread queued into the list (60 times a second).
    void timerCallback() override;

    MidiListModel& getMidiListModel() { return model; }

private:
    template <typename Element>
    void process (juce::AudioBuffer<Element>& audio, juce::MidiBuffer& midi)
    {
        audio.clear();
        queue.push (midi);
    }

    static BusesProperties getDefaultProperties();

    juce::ValueTree state { "state", {}, { { "uiState", { { "width", 600 }, { "height", 300 } }, {} } } };
    MidiQueue queue;
    MidiListModel model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLoggerPluginDemoProcessor)
};
