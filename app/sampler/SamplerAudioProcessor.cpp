#include "sampler/SamplerAudioProcessor.h"
#include "sampler/SamplerAudioProcessorEditor.h"

#include "BinaryData.h"
#include "base/OneShotTimers.h"
#include "base/StandardError.h"
#include "juce/OutsideText.h"
#include "sampler/SampleFrames.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>

namespace
{
struct BuiltInSound
{
    const char* name;
    const char* data;
    int size;
};

// The built-in sounds, in slot order.
const std::array<BuiltInSound, SamplerAudioProcessor::numSlots>& builtInSounds()
{
    static const std::array<BuiltInSound, SamplerAudioProcessor::numSlots> sounds { {
        { "Applause", BinaryData::applause_mp3, BinaryData::applause_mp3Size },
        { "WaWa", BinaryData::wawa_mp3, BinaryData::wawa_mp3Size },
        { "Mouse", BinaryData::mouse_mp3, BinaryData::mouse_mp3Size },
        { "Phone", BinaryData::phone_mp3, BinaryData::phone_mp3Size },
        { "Buzzer", BinaryData::buzzer_mp3, BinaryData::buzzer_mp3Size },
        { "Vibraphone", BinaryData::vibraphone_mp3, BinaryData::vibraphone_mp3Size },
        { "Bell Alarm", BinaryData::bell_alarm_mp3, BinaryData::bell_alarm_mp3Size },
        { "Bells", BinaryData::bells_mp3, BinaryData::bells_mp3Size },
        { "Snare Drum", BinaryData::snare_drum_mp3, BinaryData::snare_drum_mp3Size },
        { "Ding", BinaryData::ding_mp3, BinaryData::ding_mp3Size },
        { "Game App", BinaryData::game_app_mp3, BinaryData::game_app_mp3Size },
        { "Harp Cartoon", BinaryData::harp_cartoon_mp3, BinaryData::harp_cartoon_mp3Size },
        { "Harp", BinaryData::harp_mp3, BinaryData::harp_mp3Size },
        { "Klink", BinaryData::klink_mp3, BinaryData::klink_mp3Size },
        { "Bass", BinaryData::bass_mp3, BinaryData::bass_mp3Size },
        { "Intro 1", BinaryData::intro_1_mp3, BinaryData::intro_1_mp3Size },
        { "Intro 2", BinaryData::intro_2_mp3, BinaryData::intro_2_mp3Size },
        { "Intro 3", BinaryData::intro_3_mp3, BinaryData::intro_3_mp3Size },
        { "Intro 4", BinaryData::intro_4_mp3, BinaryData::intro_4_mp3Size },
        { "Intro 5", BinaryData::intro_5_mp3, BinaryData::intro_5_mp3Size },
    } };
    return sounds;
}

// Why a sample is refused, when that can be told.
juce::String sizeOf (juce::int64 values)
{
    return juce::File::descriptionOfSizeInBytes (values * (juce::int64) sizeof (float));
}

juce::String noRoomFor (juce::int64 values, juce::int64 room)
{
    return "The soundboard samples may take " + sizeOf (maxSoundboardValues) + " of memory together: this one needs "
           + sizeOf (values) + ", and the other slots leave " + sizeOf (juce::jmax ((juce::int64) 0, room)) + ".";
}

// The decoded samples of the program's soundboards, counted for as long as their frames live: a sample
// on its way into a slot (no block has taken it yet) or out of one (a block handed it back and the
// message thread has not freed it yet) takes its room as one a slot plays does. Each decoded buffer
// counts once however many copies share it. The built-in sounds are the program's own, decoded once
// and kept: they are never counted. Each slot claims the sample it was last given; frames only
// soundboards making way for a session being read claim leave room.
class HeldSamples
{
public:
    // Never destroyed: a processor may outlive the statics.
    static HeldSamples& ofProgram()
    {
        static auto* held = new HeldSamples();
        return *held;
    }

    // A sample just decoded: counted while its frames live.
    void count (const Sample& sample)
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto it = buffers.begin(); it != buffers.end();)
            it = it->second.frames.expired() ? buffers.erase (it) : std::next (it);
        // The key is not reused while the entry watches it: the buffer's place lives as long as its watch.
        buffers[&sample.getBuffer()] = { sample.getValues(), sample.watchFrames(), {} };
    }

    void claim (const Sample& sample, const SamplerAudioProcessor* by)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto found = buffers.find (&sample.getBuffer()); found != buffers.end())
            ++found->second.claims[by];
    }

    void unclaim (const Sample& sample, const SamplerAudioProcessor* by)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = buffers.find (&sample.getBuffer());
        if (found == buffers.end())
            return;
        auto& claims = found->second.claims;
        if (const auto claim = claims.find (by); claim != claims.end() && --claim->second == 0)
            claims.erase (claim);
    }

    // What giving up one claim of the sample frees: nothing while another slot claims its frames.
    juce::int64 freedByDropping (const Sample& sample) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = buffers.find (&sample.getBuffer());
        if (found == buffers.end())
            return 0;
        int claims = 0;
        for (const auto& [by, count] : found->second.claims)
            claims += count;
        return claims == 1 ? found->second.values : 0;
    }

    // What the live samples take, but for those only soundboards making way claim.
    juce::int64 values() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::int64 total = 0;
        for (const auto& [buffer, entry] : buffers)
        {
            const auto leaving = ! entry.claims.empty()
                                 && std::all_of (entry.claims.begin(), entry.claims.end(),
                                                 [this] (const auto& claim) { return makingWay.count (claim.first) != 0; });
            if (! leaving && ! entry.frames.expired())
                total += entry.values;
        }
        return total;
    }

    void setMakingWay (const SamplerAudioProcessor* soundboard, bool isMakingWay)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (isMakingWay)
            makingWay.insert (soundboard);
        else
            makingWay.erase (soundboard);
    }

    std::vector<const SamplerAudioProcessor*> soundboardsMakingWay() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return { makingWay.begin(), makingWay.end() };
    }

private:
    struct Entry
    {
        juce::int64 values = 0;
        std::weak_ptr<const void> frames;
        std::map<const SamplerAudioProcessor*, int> claims;
    };
    mutable std::mutex lock;
    std::map<const void*, Entry> buffers;
    std::set<const SamplerAudioProcessor*> makingWay;
};

juce::String noMemoryFor (juce::int64 values)
{
    return "There is not enough memory to decode it" + (values > 0 ? " (" + sizeOf (values) + ")." : juce::String ("."));
}

// The values the reader's whole sample takes (Sample::getValues).
juce::int64 valuesOf (const juce::AudioFormatReader& reader)
{
    const auto frames = juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max() - 4, reader.lengthInSamples);
    return (frames + 4) * sampleChannelsOf (reader);
}

// The whole source as a sample when it fits in `room` values.
DecodedSample decodeWhole (juce::AudioFormatReader& reader, juce::int64 room)
{
    if (reader.sampleRate <= 0.0)
        return {};

    const auto values = valuesOf (reader);
    if (values > room)
        return { nullptr, noRoomFor (values, room), true };

    try
    {
        // A sample more than the source holds: seconds times the rate is truncated, and the exact length
        // in seconds gave one sample less for some lengths (24,600 frames at 48 kHz).
        return { std::make_unique<Sample> (reader, (double) (reader.lengthInSamples + 1) / reader.sampleRate), {} };
    }
    catch (const std::bad_alloc&)
    {
        return { nullptr, noMemoryFor (values) };
    }
    catch (const std::runtime_error&)
    {
        return {};
    }
}

// A built-in sound's decoded sample, when these bytes are one of them; null for any other bytes.
// Each built-in sound is decoded once per process: every processor's copy shares the immutable
// samples (a session load or a new soundboard decodes nothing again); the process keeps them.
const Sample* decodedBuiltInSound (const char* data, int size)
{
    if (data == nullptr)
        return nullptr;

    using Decoded = std::array<std::unique_ptr<const Sample>, SamplerAudioProcessor::numSlots>;
    static const Decoded decoded = []
    {
        Decoded all;
        juce::AudioFormatManager formatManager;
        formatManager.registerBasicFormats();
        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto& builtIn = builtInSounds()[i];
            const MemoryAudioFormatReaderFactory factory (builtIn.data, (size_t) builtIn.size);
            if (auto reader = factory.make (formatManager))
                all[i] = decodeWhole (*reader, maxSoundboardValues).sample;
        }
        return all;
    }();

    for (size_t i = 0; i < decoded.size(); ++i)
        if (builtInSounds()[i].data == data && builtInSounds()[i].size == size)
            return decoded[i].get();
    return nullptr;
}

// The source's whole sound when it fits in `room` values, counted in the program's samples. Running
// out of memory anywhere in the read refuses the source as one that does not read.
DecodedSample decodeFrom (const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager, juce::int64 room)
{
    // Taken before the reader opens: a file replaced while it is read is another file the next time.
    const auto source = factory.source();
    DecodedSample decoded;
    try
    {
        juce::String why;
        const auto reader = factory.make (formatManager, &why);
        decoded = reader != nullptr ? decodeWhole (*reader, room) : DecodedSample { nullptr, why };
    }
    catch (const std::bad_alloc&)
    {
        decoded = { nullptr, noMemoryFor (0) };
    }
    decoded.source = source;
    if (decoded.sample != nullptr)
        HeldSamples::ofProgram().count (*decoded.sample);
    return decoded;
}

DecodedSample decodeFrom (const AudioFormatReaderFactory& factory, juce::int64 room)
{
    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    return decodeFrom (factory, formatManager, room);
}

// A slot's file; a relative path reads nothing.
std::unique_ptr<AudioFormatReaderFactory> fileFactoryFor (const juce::String& path)
{
    return std::make_unique<FileAudioFormatReaderFactory> (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
}

// The centre frequency that plays a sample at its own speed for note 69 on this device rate.
double centreFrequencyFor (double deviceRate, double sampleRate)
{
    return deviceRate / (sampleRate / 440.0);
}
} // namespace

//==============================================================================
struct SamplerAudioProcessor::Load
{
    std::unique_ptr<AudioFormatReaderFactory> factory;
    std::unique_ptr<Sample> sample;
    std::unique_ptr<juce::MPESynthesiserVoice> voice;
};

// Installs the slot's newest load (unless an earlier command of the slot took it): its sample and
// factory go into the slot and its voice in place of the slot's voice. What it replaces stays in the
// command, so it dies on the message thread.
class SamplerAudioProcessor::SetSampleCommand final : public Command<SamplerAudioProcessor>
{
public:
    explicit SetSampleCommand (int slotIndex) : slot (slotIndex) {}

    void run (SamplerAudioProcessor& proc) override
    {
        // Empty until now: nothing is freed here.
        taken.reset (proc.loads[(size_t) slot].exchange (nullptr, std::memory_order_acq_rel));
        if (taken == nullptr)
            return;

        std::swap (proc.readerFactories[(size_t) slot], taken->factory);

        auto& slotSound = proc.sound (slot);
        taken->sample = slotSound.setSample (std::move (taken->sample));

        const auto rate = proc.synthesiser.getSampleRate();
        if (const auto* installed = slotSound.getSample(); installed != nullptr && rate > 0.0)
            slotSound.setCentreFrequencyHz (centreFrequencyFor (rate, installed->getSampleRate()));

        proc.synthesiser.replaceVoice (slot, taken->voice);
    }

private:
    int slot;
    std::unique_ptr<Load> taken;
};

// Brings the synthesiser to twenty voices, voice i on slot i when it starts empty.
class SamplerAudioProcessor::SetNumVoicesCommand final : public Command<SamplerAudioProcessor>
{
public:
    explicit SetNumVoicesCommand (SamplerAudioProcessor& proc)
    {
        for (int i = 0; i < numSlots; ++i)
            voices[(size_t) i] = std::make_unique<MPESamplerVoice> (proc.samplerSounds[(size_t) i]);

        removed.reserve (numSlots);
    }

    void run (SamplerAudioProcessor& proc) override
    {
        auto& synth = proc.synthesiser;

        while (synth.getNumVoices() > numSlots && removed.size() < removed.capacity())
            removed.push_back (synth.removeFreeVoice());

        for (auto& voice : voices)
            if (synth.getNumVoices() >= numSlots || ! synth.appendVoice (voice))
                break;
    }

private:
    std::array<std::unique_ptr<juce::MPESynthesiserVoice>, numSlots> voices;
    std::vector<std::unique_ptr<juce::MPESynthesiserVoice>> removed;
};

//==============================================================================
SamplerAudioProcessor::SamplerAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    loadFailureAlert = tellLoadFailure;

    juce::MPEZoneLayout layout;
    layout.setLowerZone (15, 48, 2);
    synthesiser.setZoneLayout (layout);
    synthesiser.setVoiceStealingEnabled (false);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        samplerSounds[(size_t) slot] = std::make_shared<MPESamplerSound>();
        sampleColours[(size_t) slot] = SamplerPlugin::colour[0];
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& builtIn = builtInSounds()[(size_t) slot];
        loadSample (slot, builtIn.data, builtIn.size, builtIn.name, "");
    }
}

SamplerAudioProcessor::~SamplerAudioProcessor()
{
    HeldSamples::ofProgram().setMakingWay (this, false);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        delete loads[(size_t) slot].exchange (nullptr);
        given (slot, nullptr, std::nullopt);
    }
}

SamplerAudioProcessor::MakingWay::MakingWay (std::vector<SamplerAudioProcessor*> boards)
    : soundboards (std::move (boards))
{
    for (auto* board : soundboards)
    {
        // What their blocks handed back goes first.
        board->commands.releaseRunCommands();
        HeldSamples::ofProgram().setMakingWay (board, true);
    }
}

SamplerAudioProcessor::MakingWay::~MakingWay()
{
    for (auto* board : soundboards)
        HeldSamples::ofProgram().setMakingWay (board, false);
}

void SamplerAudioProcessor::MakingWay::leave()
{
    for (auto* board : soundboards)
        board->dropSamples();
}

void SamplerAudioProcessor::dropSamples()
{
    std::array<std::unique_ptr<Sample>, numSlots> dropped;
    {
        const juce::SpinLock::ScopedLockType lock (commandQueueLock);
        const RealtimeEntries::Pause paused (blocks);
        commands.drain (*this);
        synthesiser.deleteAllVoices();
        for (int slot = 0; slot < numSlots; ++slot)
            dropped[(size_t) slot] = sound (slot).setSample (nullptr);
    }
    commands.releaseRunCommands();
    for (int slot = 0; slot < numSlots; ++slot)
    {
        prepared[(size_t) slot] = {};
        given (slot, nullptr, std::nullopt);
    }
}

void SamplerAudioProcessor::loadSample (int slot, const char* data, int size, juce::String name, juce::String path)
{
    if (! validSlot (slot))
        return;

    jassert (synthesiser.getNumVoices() == 0);

    std::unique_ptr<AudioFormatReaderFactory> factory;
    DecodedSample decoded;

    if (data != nullptr)
    {
        // The factory points into the slot's own copy of the bytes.
        auto& bytes = sampleData[(size_t) slot];
        bytes.replaceAll (data, (size_t) juce::jmax (0, size));
        factory = std::make_unique<MemoryAudioFormatReaderFactory> (bytes.getData(), bytes.getSize());

        if (const auto* builtIn = decodedBuiltInSound (data, size))
            decoded = { std::make_unique<Sample> (*builtIn), {}, false, factory->source() };
        else
            decoded = decodeFrom (*factory, roomFor (slot));
    }
    else
    {
        factory = fileFactoryFor (path);
        decoded = decodeFrom (*factory, roomFor (slot));
    }

    const auto reason = decoded.reason;
    if (! installSample (slot, std::move (factory), std::move (decoded), name, path))
        reportLoadFailure (name, path, reason);
}

bool SamplerAudioProcessor::installSample (int slot, std::unique_ptr<AudioFormatReaderFactory> factory, DecodedSample decoded,
                                           const juce::String& name, const juce::String& path)
{
    // A slot that keeps its sound keeps the source it reads it from: its waveform and length are
    // read from that source, never from a file it refused (which may decode to gigabytes).
    auto& sample = decoded.sample;
    if (sample == nullptr)
        return false;
    readerFactories[(size_t) slot] = std::move (factory);

    given (slot, std::make_unique<Sample> (*sample), std::move (decoded.source));
    // The new sample goes in first: fitting 10 % to 90 % of it into the old one would cut it short.
    const auto duration = sample->getDurationSeconds();
    auto& slotSound = sound (slot);
    slotSound.setSample (std::move (sample));
    slotSound.setLoopPointsSeconds ({ duration * 0.1, duration * 0.9 });
    sampleNames[(size_t) slot] = name;
    samplePaths[(size_t) slot] = path;
    return true;
}

void SamplerAudioProcessor::reportLoadFailure (const juce::String& name, const juce::String& path, const juce::String& reason)
{
    if (loadFailureAlert)
        loadFailureAlert ("Failed to load the sample: " + name, loadFailureMessage (path, reason));
}

juce::String SamplerAudioProcessor::loadFailureMessage (const juce::String& path, const juce::String& reason)
{
    return "Please check this path: " + path + (reason.isNotEmpty() ? "\n\n" + reason : juce::String());
}

void SamplerAudioProcessor::tellLoadFailure (const juce::String& title, const juce::String& message)
{
    StandardError::say (title + "\n" + message.replace ("\n\n", "\n"));
    OneShotTimers::callAfterDelay (0, [title, message]
                                   { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); });
}

//==============================================================================
void SamplerAudioProcessor::given (int slot, std::unique_ptr<Sample> sample, std::optional<SampleSource> source)
{
    auto& held = HeldSamples::ofProgram();
    const auto i = (size_t) slot;
    if (sample != nullptr)
        held.claim (*sample, this);
    if (givenSamples[i] != nullptr)
        held.unclaim (*givenSamples[i], this);
    givenSamples[i] = std::move (sample);
    givenSources[i] = givenSamples[i] != nullptr ? std::move (source) : std::nullopt;
}

juce::int64 SamplerAudioProcessor::freedByDropping (int slot) const
{
    const auto& sample = givenSamples[(size_t) slot];
    return sample != nullptr ? HeldSamples::ofProgram().freedByDropping (*sample) : 0;
}

juce::int64 SamplerAudioProcessor::roomFor (int slot) const
{
    return maxSoundboardValues - HeldSamples::ofProgram().values() + freedByDropping (slot);
}

bool SamplerAudioProcessor::wasGiven (int slot, const AudioFormatReaderFactory& factory) const
{
    const auto i = (size_t) slot;
    return givenSamples[i] != nullptr && givenSources[i].has_value() && factory.source() == givenSources[i];
}

DecodedSample SamplerAudioProcessor::sampleFor (int slot, const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager,
                                          juce::int64 room) const
{
    if (wasGiven (slot, factory))
        return { std::make_unique<Sample> (*givenSamples[(size_t) slot]), {}, false, givenSources[(size_t) slot] };
    return decodeFrom (factory, formatManager, room);
}

std::unique_ptr<Sample> SamplerAudioProcessor::givenToOneMakingWay (const std::optional<SampleSource>& source)
{
    if (! source)
        return nullptr;
    for (const auto* board : HeldSamples::ofProgram().soundboardsMakingWay())
        for (size_t i = 0; i < numSlots; ++i)
            if (board->givenSamples[i] != nullptr && board->givenSources[i] == source)
                return std::make_unique<Sample> (*board->givenSamples[i]);
    return nullptr;
}

std::optional<juce::String> SamplerAudioProcessor::prepareSample (int slot, const AudioFormatReaderFactory& factory,
                                                                  juce::AudioFormatManager& formatManager)
{
    if (! validSlot (slot))
        return juce::String();

    // What blocks handed back goes before anything is decoded.
    commands.releaseRunCommands();
    auto& kept = prepared[(size_t) slot];
    kept = {};
    auto decoded = sampleFor (slot, factory, formatManager, roomFor (slot));
    if (decoded.sample == nullptr)
        return decoded.reason;
    kept = { std::move (decoded.sample), decoded.source, factory.clone() };
    return std::nullopt;
}

std::optional<juce::String> SamplerAudioProcessor::refusalOf (const AudioFormatReaderFactory& factory, juce::AudioFormatManager& formatManager,
                                                              juce::int64 room)
{
    try
    {
        juce::String why;
        const auto reader = factory.make (formatManager, &why);
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return why;
        if (const auto values = valuesOf (*reader); values > room)
            return noRoomFor (values, room);
        // Read through without keeping it, so a check costs no memory.
        if (readSourceFrames (*reader, juce::jmin (reader->lengthInSamples, (juce::int64) std::numeric_limits<int>::max() - 4), nullptr) == 0)
            return juce::String();
        return std::nullopt;
    }
    catch (const std::bad_alloc&)
    {
        return noMemoryFor (0);
    }
}

bool SamplerAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
void SamplerAudioProcessor::prepareToPlay (double sampleRate, int)
{
    std::array<double, numSlots> sampleRates {};
    {
        const juce::SpinLock::ScopedLockType lock (commandQueueLock);

        for (int slot = 0; slot < numSlots; ++slot)
            if (const auto* sample = sound (slot).getSample())
                sampleRates[(size_t) slot] = sample->getSampleRate();
    }

    for (int slot = 0; slot < numSlots; ++slot)
        if (sampleRates[(size_t) slot] > 0.0)
            setCentreFrequency (slot, centreFrequencyFor (sampleRate, sampleRates[(size_t) slot]));

    // The framework turns every voice off and gives each the rate: also when a strip prepares the
    // processor while blocks run.
    const RealtimeEntries::Pause paused (blocks);
    synthesiser.setCurrentPlaybackSampleRate (sampleRate);
}

void SamplerAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::SpinLock::ScopedTryLockType lock (commandQueueLock);

    buffer.clear();

    {
        const RealtimeEntries::Entry block (blocks);
        if (! block.paused())
        {
            if (lock.isLocked())
                commands.drain (*this);

            synthesiser.renderBlock (buffer, midi, 0, buffer.getNumSamples());
            publishVoiceStates();
        }
    }

    if (processBlockProvider)
        processBlockProvider (buffer, deviceClient);
}

void SamplerAudioProcessor::publishVoiceStates()
{
    // A sound is reached only through its voice: while a restore changes the sounds there are none.
    const auto numVoices = synthesiser.getNumVoices();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto i = (size_t) slot;
        auto* voice = slot < numVoices ? dynamic_cast<MPESamplerVoice*> (synthesiser.voiceAt (slot)) : nullptr;
        voiceSounding[i].store (voice != nullptr && voice->isActive(), std::memory_order_relaxed);
        // After the state: a reader that sees the request run sees the state that followed it.
        playRequestsRun[i].store (playRequestsApplied[i], std::memory_order_release);

        auto seconds = 0.0f;
        if (voice != nullptr)
        {
            const auto* sample = voice->getSound().getSample();
            if (sample == nullptr)
                continue;

            seconds = (float) (voice->getCurrentSamplePosition() / sample->getSampleRate());
        }
        playbackPositions[i].store (seconds);
    }
}

//==============================================================================
void SamplerAudioProcessor::setSlotPlaying (int slot, bool play)
{
    if (! validSlot (slot))
        return;

    const auto i = (size_t) slot;
    const auto request = playRequests[i].load (std::memory_order_relaxed) + 1;
    const auto queued = commands.push ([slot, play, request] (SamplerAudioProcessor& proc)
    {
        proc.applySlotPlaying (slot, play);
        proc.playRequestsApplied[(size_t) slot] = request;
    });

    // A request the full queue dropped is never run: the published state stays the answer.
    if (queued)
    {
        playRequested[i] = play;
        playRequests[i].store (request, std::memory_order_relaxed);
    }
}

bool SamplerAudioProcessor::isSlotPlaying (int slot) const
{
    if (! validSlot (slot))
        return false;

    const auto i = (size_t) slot;
    if (playRequestsRun[i].load (std::memory_order_acquire) != playRequests[i].load (std::memory_order_relaxed))
        return playRequested[i];
    return voiceSounding[i].load (std::memory_order_relaxed);
}

void SamplerAudioProcessor::applySlotPlaying (int slot, bool play)
{
    auto* voice = dynamic_cast<MPESamplerVoice*> (synthesiser.voiceAt (slot));
    if (voice == nullptr || sound (slot).getSample() == nullptr)
        return;

    juce::MPENote note;
    note.noteID = 197;
    note.midiChannel = 1;
    note.initialNote = 69;
    note.noteOnVelocity = juce::MPEValue::from14BitInt (16383);
    note.pitchbend = juce::MPEValue::from14BitInt (0);
    note.pressure = juce::MPEValue::from14BitInt (0);
    note.initialTimbre = juce::MPEValue::from14BitInt (0);
    note.timbre = juce::MPEValue::from14BitInt (0);
    note.noteOffVelocity = juce::MPEValue::from14BitInt (0);
    note.totalPitchbendInSemitones = 0.0;
    note.keyState = juce::MPENote::keyDown;

    if (play)
    {
        voice->setCurrentlyPlayingNote (note);
        voice->noteStarted();
    }
    else
    {
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = juce::MPEValue::from14BitInt (8192);
        voice->setCurrentlyPlayingNote (note);
        voice->noteStopped (false);
    }
}

//==============================================================================
void SamplerAudioProcessor::setSample (int slot, std::unique_ptr<AudioFormatReaderFactory> factory,
                                       juce::AudioFormatManager& formatManager)
{
    if (! validSlot (slot))
        return;

    // What blocks handed back goes before anything is decoded.
    commands.releaseRunCommands();
    auto load = std::make_unique<Load>();
    load->voice = std::make_unique<MPESamplerVoice> (samplerSounds[(size_t) slot]);
    std::optional<SampleSource> source;
    auto ready = std::exchange (prepared[(size_t) slot], {});

    if (factory != nullptr)
    {
        // What the pad's check decoded is the sample, even if the file changed or went since.
        if (ready.sample != nullptr && factory->lineage() == ready.from->lineage())
        {
            load->sample = std::move (ready.sample);
            source = ready.source;
        }
        else
        {
            auto decoded = sampleFor (slot, *factory, formatManager, roomFor (slot));
            if (decoded.sample == nullptr)
            {
                const auto path = decoded.source ? decoded.source->path : juce::String();
                reportLoadFailure (juce::File::isAbsolutePath (path) ? juce::File (path).getFileNameWithoutExtension() : path, path,
                                   decoded.reason);
                return;
            }
            load->sample = std::move (decoded.sample);
            source = std::move (decoded.source);
        }
    }

    // A full ring drops the load as it drops any command (this thread alone pushes: the space stays).
    if (commands.getFreeSpace() < 1)
        return;

    auto kept = load->sample != nullptr ? std::make_unique<Sample> (*load->sample) : nullptr;
    load->factory = std::move (factory);
    // A load no block has taken gives way to this one, and is freed here.
    const std::unique_ptr<Load> replaced (loads[(size_t) slot].exchange (load.release(), std::memory_order_acq_rel));
    commands.push (std::unique_ptr<Command<SamplerAudioProcessor>> (std::make_unique<SetSampleCommand> (slot)));
    given (slot, std::move (kept), std::move (source));
}

void SamplerAudioProcessor::setNumberOfVoices (int)
{
    commands.push (std::unique_ptr<Command<SamplerAudioProcessor>> (std::make_unique<SetNumVoicesCommand> (*this)));
}

void SamplerAudioProcessor::setCentreFrequency (int slot, double hz)
{
    if (validSlot (slot))
        queue ([slot, hz] (SamplerAudioProcessor& proc) { proc.sound (slot).setCentreFrequencyHz (hz); });
}

void SamplerAudioProcessor::setLoopPoints (int slot, juce::Range<double> seconds)
{
    if (validSlot (slot))
        queue ([slot, seconds] (SamplerAudioProcessor& proc) { proc.sound (slot).setLoopPointsSeconds (seconds); });
}

void SamplerAudioProcessor::setLoopMode (int slot, LoopMode mode)
{
    if (validSlot (slot))
        queue ([slot, mode] (SamplerAudioProcessor& proc) { proc.sound (slot).setLoopMode (mode); });
}

void SamplerAudioProcessor::setPlayMode (int slot, PlayMode mode)
{
    if (validSlot (slot))
        queue ([slot, mode] (SamplerAudioProcessor& proc) { proc.sound (slot).setPlayMode (mode); });
}

void SamplerAudioProcessor::setVolume (int slot, float gain)
{
    if (validSlot (slot))
        queue ([slot, gain] (SamplerAudioProcessor& proc) { proc.sound (slot).setVolume (gain); });
}

void SamplerAudioProcessor::setVoiceStealingEnabled (bool enabled)
{
    queue ([enabled] (SamplerAudioProcessor& proc) { proc.synthesiser.setVoiceStealingEnabled (enabled); });
}

void SamplerAudioProcessor::setLegacyModeEnabled (int pitchbendRange, juce::Range<int> channelRange)
{
    queue ([pitchbendRange, channelRange] (SamplerAudioProcessor& proc) { proc.synthesiser.enableLegacyMode (pitchbendRange, channelRange); });
}

void SamplerAudioProcessor::setMPEZoneLayout (juce::MPEZoneLayout layout)
{
    queue ([layout] (SamplerAudioProcessor& proc) { proc.synthesiser.setZoneLayout (layout); });
}

void SamplerAudioProcessor::sampleNameChanged (int slot, juce::String name)
{
    if (validSlot (slot))
        sampleNames[(size_t) slot] = std::move (name);
}

void SamplerAudioProcessor::samplePathChanged (int slot, juce::String path)
{
    if (validSlot (slot))
        samplePaths[(size_t) slot] = std::move (path);
}

void SamplerAudioProcessor::sampleColourChanged (int slot, unsigned int argb)
{
    if (validSlot (slot))
        sampleColours[(size_t) slot] = argb;
}

//==============================================================================
void SamplerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("SAMPLERPLUGIN");
    root.setAttribute ("version", "1.0");
    {
        const juce::SpinLock::ScopedLockType lock (commandQueueLock);

        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto& s = sound (slot);
            auto* e = root.createNewChildElement ("SAMPLE" + juce::String (slot));
            e->setAttribute ("SampleName", sampleNames[(size_t) slot]);
            e->setAttribute ("SamplePath", samplePaths[(size_t) slot]);
            e->setAttribute ("SampleVolume", (double) s.getVolume());
            e->setAttribute ("SampleColour", (int) sampleColours[(size_t) slot]);
            e->setAttribute ("LoopMode", (int) s.getLoopMode());
            e->setAttribute ("LoopPointStart", s.getLoopPointsSeconds().getStart());
            e->setAttribute ("LoopPointEnd", s.getLoopPointsSeconds().getEnd());
            e->setAttribute ("PlayMode", (int) s.getPlayMode());
        }
    }

    copyXmlToBinary (root, destData);
}

void SamplerAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);

    // A restore drops the voices; an open editor queues them again with the restored slots.
    if (auto* editor = dynamic_cast<SamplerAudioProcessorEditor*> (getActiveEditor()))
        editor->reloadFromProcessor();
}

void SamplerAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = pravel::platform::outside::xmlFromBinary (data, sizeInBytes);
    const auto ours = xml != nullptr && xml->getTagName().equalsIgnoreCase ("SAMPLERPLUGIN");
    stateBlockTaken (data, sizeInBytes, ours);

    // Ignored whole: the voices stay.
    if (! ours)
        return;

    const auto hasVersion = xml->getStringAttribute ("version").isNotEmpty();

    std::array<const juce::XmlElement*, numSlots> elements {};
    for (int slot = 0; slot < numSlots; ++slot)
    {
        for (auto* child : xml->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase ("SAMPLE" + juce::String (slot)))
            {
                elements[(size_t) slot] = child;
                break;
            }
        }
    }

    // The files are decoded before anything is locked or paused: the blocks meanwhile play on and the
    // message thread's readers of the settings wait only for the swap below. Every sample held after
    // the restore fits within the bound: the slots without a new file keep theirs, as does one whose
    // file is unchanged or refused, so each new file gets the room left beside those and the new files
    // before it, as if every slot after it kept its sample. One refused for room then tries again,
    // once the slots after it have given theirs back. A file a soundboard making way for this one holds
    // unchanged is not decoded again: its frames are shared.
    commands.releaseRunCommands();
    std::array<std::unique_ptr<AudioFormatReaderFactory>, numSlots> factories;
    std::array<DecodedSample, numSlots> decoded;
    std::vector<int> replaced;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto i = (size_t) slot;
        const auto path = elements[i] != nullptr ? elements[i]->getStringAttribute ("SamplePath") : juce::String();
        if (path.isEmpty())
            continue;
        factories[i] = fileFactoryFor (path);
        if (wasGiven (slot, *factories[i]))
            decoded[i] = { std::make_unique<Sample> (*givenSamples[i]), {}, false, givenSources[i] };
        else
            replaced.push_back (slot);
    }

    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    const auto heldBefore = HeldSamples::ofProgram().values();
    juce::int64 grown = 0; // by the new samples decoded so far, less what their slots give back
    const auto decode = [&] (int slot)
    {
        const auto i = (size_t) slot;
        const auto room = maxSoundboardValues - heldBefore - grown + freedByDropping (slot);
        const auto source = factories[i]->source();
        if (auto shared = givenToOneMakingWay (source))
            decoded[i] = shared->getValues() <= room ? DecodedSample { std::move (shared), {}, false, source }
                                                     : DecodedSample { nullptr, noRoomFor (shared->getValues(), room), true };
        else
            decoded[i] = decodeFrom (*factories[i], formatManager, room);
        if (decoded[i].sample != nullptr)
            grown += decoded[i].sample->getValues() - freedByDropping (slot);
    };
    for (const auto slot : replaced)
        decode (slot);
    for (const auto slot : replaced)
        if (decoded[(size_t) slot].noRoom)
            decode (slot);

    std::vector<std::tuple<juce::String, juce::String, juce::String>> failures;
    {
        // Commands that touch the sounds wait until the restore is done, and with the voices gone
        // nothing renders or reads a sound while it changes. What was queued before the restore runs
        // first, so a slot then plays what the restore gave it.
        const juce::SpinLock::ScopedLockType lock (commandQueueLock);
        {
            const RealtimeEntries::Pause paused (blocks);
            commands.drain (*this);
            synthesiser.deleteAllVoices();
        }

        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto* e = elements[(size_t) slot];
            if (e == nullptr)
                continue;

            auto& s = sound (slot);
            const auto path = e->getStringAttribute ("SamplePath");
            samplePaths[(size_t) slot] = path;

            if (hasVersion || path.isNotEmpty())
                sampleNames[(size_t) slot] = e->getStringAttribute ("SampleName");

            if (const auto volume = (float) e->getDoubleAttribute ("SampleVolume", -1.0); volume >= 0.0f)
                s.setVolume (volume);

            if (e->hasAttribute ("SampleColour"))
                if (const auto colour = e->getIntAttribute ("SampleColour"); colour != -1)
                    sampleColours[(size_t) slot] = (juce::uint32) colour;

            if (e->hasAttribute ("LoopMode"))
                if (const auto mode = e->getIntAttribute ("LoopMode"); mode != -1)
                    s.setLoopMode ((LoopMode) mode);

            if (e->hasAttribute ("PlayMode"))
                if (const auto mode = e->getIntAttribute ("PlayMode"); mode != -1)
                    s.setPlayMode ((PlayMode) mode);

            const auto reason = decoded[(size_t) slot].reason;
            if (path.isNotEmpty()
                && ! installSample (slot, std::move (factories[(size_t) slot]), std::move (decoded[(size_t) slot]),
                                    sampleNames[(size_t) slot], path))
                failures.emplace_back (sampleNames[(size_t) slot], path, reason);

            const auto start = e->getDoubleAttribute ("LoopPointStart", -1.0);
            if (e->hasAttribute ("LoopPointEnd"))
            {
                const auto end = e->getDoubleAttribute ("LoopPointEnd");
                if (start > -1.0 && end > -1.0)
                    s.setLoopPointsSeconds ({ start, juce::jmax (end, start) });
            }
        }
    }

    // What the queued commands handed back.
    commands.releaseRunCommands();
    for (const auto& [name, path, reason] : failures)
        reportLoadFailure (name, path, reason);
}
