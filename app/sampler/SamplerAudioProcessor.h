#pragma once

#include "base/DevicesClients.h"
#include "base/RealtimeEntries.h"
#include "base/StateBlockRefusal.h"
#include "sampler/AudioFormatReaderFactory.h"
#include "sampler/CommandFifo.h"
#include "sampler/MPESamplerVoice.h"
#include "sampler/SamplerTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A decoded sample, or why there is none when that can be told (an empty reason: the source does not
// read, or holds no samples).
struct DecodedSample
{
    std::unique_ptr<Sample> sample;
    juce::String reason;
    bool noRoom = false;                   // refused for the room it was given, undecoded
    std::optional<SampleSource> source {}; // as it was when its reader opened
};

// The soundboard: twenty sample slots, each with its own voice. Every change from the message
// thread reaches the audio thread through the command queue, which processBlock drains under a
// try-lock at the start of each block.
class SamplerAudioProcessor : public juce::AudioProcessor,
                              public StateBlockRefusal
{
public:
    static constexpr int numSlots = 20;

    SamplerAudioProcessor();
    ~SamplerAudioProcessor() override;

    // The soundboards of a session being replaced, while one lives: their samples take no room from
    // the soundboards of the session being read, whose restores take the frames of a file one of them
    // holds unchanged instead of decoding it again. leave() then gives that room up for good: they drop
    // every sample and play nothing from then on (the audio may still hold them a while). Without it
    // they count again as before, so a session that does not open leaves the running one whole. The
    // soundboards must outlive it. Message thread.
    class MakingWay
    {
    public:
        explicit MakingWay (std::vector<SamplerAudioProcessor*> soundboards);
        ~MakingWay();
        void leave();

    private:
        std::vector<SamplerAudioProcessor*> soundboards;
        JUCE_DECLARE_NON_COPYABLE (MakingWay)
    };

    // Loads a slot directly: from the bytes when data is given, else from the file at path. Only
    // while no voice exists (construction, restore).
    void loadSample (int slot, const char* data, int size, juce::String name, juce::String path);

    const juce::String getName() const override { return "SamplerPlugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    class SamplerAudioProcessorEditor;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Decodes the source for the slot as setSample takes it: nothing when the slot takes it, and the
    // decoded sample waits for the slot's next setSample of that source, which then decodes nothing;
    // else why the slot refuses it (empty when the source does not read or holds no sound a slot can
    // play). The slot has the room the samples of every soundboard but its own leave of
    // maxSoundboardValues. Message thread.
    std::optional<juce::String> prepareSample (int slot, const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager);
    // Why a slot with `room` values would refuse the source, reading it through without keeping it.
    static std::optional<juce::String> refusalOf (const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager,
                                                  juce::int64 room);
    // The message of the alert that says a slot's sample failed to load.
    static juce::String loadFailureMessage (const juce::String& path, const juce::String& reason);
    // Tells it on standard error at once (a start whose window is not seen still tells it), and in
    // that alert. Message thread.
    static void tellLoadFailure (const juce::String& title, const juce::String& message);

    //==============================================================================
    // Commands: called on the message thread, applied at the start of a later block.
    // A source that fails to decode (or has no room) leaves the slot as it was and gives the load
    // failure alert with its reason.
    void setSample (int slot, std::unique_ptr<AudioFormatReaderFactory> factory, juce::AudioFormatManager& formatManager);
    void setNumberOfVoices (int numberOfVoices);
    void setCentreFrequency (int slot, double hz);
    void setLoopPoints (int slot, juce::Range<double> seconds);
    void setLoopMode (int slot, LoopMode mode);
    void setPlayMode (int slot, PlayMode mode);
    void setVolume (int slot, float gain);
    void setVoiceStealingEnabled (bool enabled);
    void setLegacyModeEnabled (int pitchbendRange, juce::Range<int> channelRange);
    void setMPEZoneLayout (juce::MPEZoneLayout layout);

    // Starts (from the beginning) or stops a slot's voice as its pad does: note 69, full velocity;
    // a stop is at once, without tail-off. Applied by the audio thread at the start of a later block,
    // between two renders; a slot without voice or sample is left as it is.
    void setSlotPlaying (int slot, bool play);

    // Message thread: whether the slot's voice sounds. The audio thread publishes it after every
    // block; until a block has run the last start or stop asked for, that is the answer.
    bool isSlotPlaying (int slot) const;

    // Names, paths and colours live on the message thread only; these set them at once.
    void sampleNameChanged (int slot, juce::String name);
    void samplePathChanged (int slot, juce::String path);
    void sampleColourChanged (int slot, unsigned int argb);

    //==============================================================================
    // Read-outs for the message thread.
    float getPlaybackPosition (int slot) const { return playbackPositions[(size_t) slot].load(); }
    juce::String getSampleName (int slot) const { return sampleNames[(size_t) slot]; }
    juce::String getSamplePath (int slot) const { return samplePaths[(size_t) slot]; }
    juce::uint32 getSampleColour (int slot) const { return sampleColours[(size_t) slot]; }

    // The slot's sound; its settings change on the audio thread, so read them under
    // commandQueueLock while blocks run.
    const MPESamplerSound& getSound (int slot) const { return *samplerSounds[(size_t) slot]; }
    SamplerMPESynthesiser& getSynthesiser() { return synthesiser; }
    juce::SpinLock& getCommandQueueLock() { return commandQueueLock; }

    eDevicesClients deviceClient = static_cast<eDevicesClients> (21);

    // The recorder hook, called at the end of every block with the finished buffer.
    std::function<void (juce::AudioBuffer<float>&, eDevicesClients)> processBlockProvider;

    // How a slot that cannot be loaded is reported; by default tellLoadFailure (standard error and a
    // warning alert posted to the message loop).
    std::function<void (const juce::String& title, const juce::String& message)> loadFailureAlert;

private:
    class SetSampleCommand;
    class SetNumVoicesCommand;
    // A slot's new sample, its factory and a fresh voice, on their way to the audio thread.
    struct Load;

    bool validSlot (int slot) const { return juce::isPositiveAndBelow (slot, numSlots); }
    MPESamplerSound& sound (int slot) { return *samplerSounds[(size_t) slot]; }
    template <typename Fn>
    void queue (Fn&& fn) { commands.push (std::forward<Fn> (fn)); }
    void applySlotPlaying (int slot, bool play);
    void publishVoiceStates();
    void reportLoadFailure (const juce::String& name, const juce::String& path, const juce::String& reason);
    // Records what the slot was given (message thread), counted in the program's samples.
    void given (int slot, std::unique_ptr<Sample> sample, std::optional<SampleSource> source);
    // Whether the factory's source is the one the slot was given, unchanged.
    bool wasGiven (int slot, const AudioFormatReaderFactory& factory) const;
    // What dropping the slot's sample gives back of the program's samples.
    juce::int64 freedByDropping (int slot) const;
    // The values the samples of every soundboard but the slot's own leave it.
    juce::int64 roomFor (int slot) const;
    // The source's sample: what the slot was given when it is that source unchanged, else decoded
    // within the room.
    DecodedSample sampleFor (int slot, const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager, juce::int64 room) const;
    // A copy of the sample a soundboard making way for others was given from the source as it is now.
    static std::unique_ptr<Sample> givenToOneMakingWay (const std::optional<SampleSource>& source);
    // Gives the slot the source and its sample when the source decoded (false, and nothing changes, when it did not).
    bool installSample (int slot, std::unique_ptr<AudioFormatReaderFactory> factory, DecodedSample decoded,
                        const juce::String& name, const juce::String& path);
    void restoreState (const void* data, int sizeInBytes);
    // Drops every slot's sample and voice, on their way in too (MakingWay::leave).
    void dropSamples();

    CommandFifo<SamplerAudioProcessor> commands { 1024 };
    // Each slot's newest load that no block has taken yet, which a set-sample command in the ring takes.
    // A newer load takes its place and the message thread frees the one it replaced, so a soundboard
    // whose blocks do not run holds one load a slot, not every one it was given.
    std::array<std::atomic<Load*>, numSlots> loads {};
    std::array<juce::MemoryBlock, numSlots> sampleData;
    std::array<std::unique_ptr<AudioFormatReaderFactory>, numSlots> readerFactories;
    std::array<std::shared_ptr<MPESamplerSound>, numSlots> samplerSounds;
    SamplerMPESynthesiser synthesiser;
    juce::SpinLock commandQueueLock;
    std::array<std::atomic<float>, numSlots> playbackPositions {};

    // Whether each slot's voice sounds, published by the audio thread after every block, with the
    // last start or stop request that block had run (published after the state). The message thread
    // numbers its requests and keeps what the last one asked.
    std::array<std::atomic<bool>, numSlots> voiceSounding {};
    std::array<std::atomic<unsigned>, numSlots> playRequestsRun {};
    std::array<unsigned, numSlots> playRequestsApplied {}; // audio thread
    std::array<std::atomic<unsigned>, numSlots> playRequests {};
    std::array<bool, numSlots> playRequested {};           // message thread

    // The audio thread renders, reads and changes the voices (and runs commands) only while no
    // message-thread operation has paused its blocks; a pause waits until no block is in.
    RealtimeEntries blocks;
    // What each slot was last given on the message thread: a copy of its sample (sharing the decoded
    // frames) and the source it came from. The same source given again unchanged (the editor hands
    // every slot back as it opens) takes those frames instead of a second decoded copy, and together
    // the samples stay within maxSoundboardValues.
    std::array<std::unique_ptr<Sample>, numSlots> givenSamples;
    std::array<std::optional<SampleSource>, numSlots> givenSources;
    // A slot's sample decoded by prepareSample, with the source as it was then, for its next setSample
    // of that factory or a clone of it (the clone kept here keeps their lineage's mark in use).
    struct Prepared
    {
        std::unique_ptr<Sample> sample;
        std::optional<SampleSource> source;
        std::unique_ptr<AudioFormatReaderFactory> from;
    };
    std::array<Prepared, numSlots> prepared;
    std::array<juce::String, numSlots> sampleNames;
    std::array<juce::String, numSlots> samplePaths;
    std::array<juce::uint32, numSlots> sampleColours {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerAudioProcessor)
};
