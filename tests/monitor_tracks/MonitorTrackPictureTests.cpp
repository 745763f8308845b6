/*
 * Builds the four monitor strips on a routing world, then feeds each strip's loudness processor a
 * one-second 1 kHz tone at its own level. It waits until every processor has measured the tone,
 * then paints the document into PNG artifacts in light and dark mode, in both the meter view and
 * the plug-in view. The fixture's steps must run in order: build() creates the app, graph, strips
 * and the list of processors; feedTone() needs those processors prepared; save() paints whatever
 * state the meters were last polled into. Besides the pictures, the test checks that the visible
 * bars show the fed levels and grow with loudness.
 */
#include "MonitorStrips.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "loudness/LUFSProcessor.h"
#include "shell/HostStartup.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace routingtest;

namespace
{
// Pictures of the four monitor strips measuring a tone, in both views and both colour modes; kept as
// test artifacts for a person to look at.
class MonitorTrackPictures : public RoutingTest
{
protected:
    // The document leaves the desktop and every processor releases its resources before the
    // routing world is torn down. The graph goes before the app, because the graph was built with
    // the app's pointer.
    void TearDown() override
    {
        if (document != nullptr)
            document->removeFromDesktop();
        for (auto* lufs : processors)
            lufs->releaseResources();
        RoutingTest::TearDown();
        graph.reset();
        app.reset();
    }

    void build()
    {
        app = std::make_unique<PluginHostApp>();
        formats.addFormat (new InternalPluginFormat());
        auto world = routingWorld (true);
        // Speaker device 1 gets a default volume description, so the world offers hardware volume
        // controls.
        world.devices[1].outputVolume = hal::VolumeControlDescription();
        start (world);
        graph = std::make_unique<PluginGraph> (formats, app.get());
        // Sets 2 inputs, 8 outputs and 48 kHz with 480-sample blocks (10 ms), the same rate and
        // block size that prepareToPlay and feedTone use below.
        graph->graph.setPlayConfigDetails (2, 8, 48000.0, 480);
        ASSERT_TRUE (monitortest::addMonitorStrips (*document, *graph));
        // Strip B too, for the picture.
        document->monitorTracks[1]->setVisible (true);
        document->setSize (352, 420);
        // On the desktop, so the views are showing and their polls read.
        document->addToDesktop (0);
        document->setVisible (true);
        // Fifty milliseconds of message loop let the meter drop-downs make their first choice
        // before the processors are wired up.
        pravel::test::runMessageLoopFor (50); // the meter drop-downs' first choice

        for (auto* s : document->monitorTracks)
        {
            // Each strip's loudness plug-in is reached through its main internal plug-in's inner
            // processor. The assert stops the build if the cast fails.
            auto* lufs = dynamic_cast<LufsApplication::LUFSProcessor*> (
                s->pluginPanel->getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin)->getInnerProcessor());
            ASSERT_NE (lufs, nullptr);
            // The processor gets the device manager and two channels, the strip's panel is told
            // the same channel count, and only then is the processor prepared at 48 kHz with 480
            // samples, the size of each fed block.
            lufs->deviceManager = document->deviceManager.get();
            lufs->numChannels = 2;
            s->pluginPanel->numChannels = 2;
            s->setLufsProcessor();
            lufs->prepareToPlay (48000.0, 480);
            processors.push_back (lufs);
        }
    }

    // The tone's peak on each strip, in decibels (the right channel at 0.7 of the left).
    static constexpr double levels[] = { -6.0, -18.0, -3.0, -12.0 };

    // A 1 kHz tone at a different level on each strip, as its mix would carry it.
    void feedTone()
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        for (size_t p = 0; p < processors.size(); ++p)
        {
            // The peak amplitude comes from the decibel level: -6 dB gives 10^(-6/20) = 0.501 and
            // -18 dB gives 0.126.
            const auto amplitude = std::pow (10.0, levels[p] / 20.0);
            // A hundred blocks of 480 samples make 48 000 samples, one second per strip. The
            // sample index runs on across blocks (block * 480 + n), so the sine has no break at
            // block edges.
            for (int64_t block = 0; block < 100; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 480; ++n)
                        buffer.setSample (c, n, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                              * (double) (block * 480 + n) / 48000.0)
                                                         * (c == 0 ? 1.0 : 0.7)));
                // Before each block, the loop waits up to 2 s, 1 ms at a time, while ring 0 could
                // not take 480 more samples, so that the reading side catches up instead of the
                // block going in over a full ring.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
                while (processors[p]->sampleRings[0].available() + 480 > LufsApplication::LUFSProcessor::SampleRing::size
                       && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                processors[p]->processBlock (buffer, midi);
            }
        }
        // Every block measured: each processor's peaks are the tone's.
        const auto measured = [this]
        {
            // The wait ends once every left peak is within 0.1 dB of the level fed to that strip.
            for (size_t p = 0; p < processors.size(); ++p)
                if (std::abs (processors[p]->levelMeter->getCurrentPeakLeft() - levels[p]) > 0.1)
                    return false;
            return true;
        };
        ASSERT_TRUE (pravel::test::runMessageLoopUntil (measured));
        // Three polls, each followed by 20 ms of message loop, carry the measured values into the
        // strips' meter views before anything is painted or read.
        for (int poll = 0; poll < 3; ++poll)
        {
            for (auto* s : document->monitorTracks)
                s->timerWakeup();
            pravel::test::runMessageLoopFor (20);
        }
    }

    void setDarkMode (bool dark)
    {
        // The flag is set first and then every dark-mode listener is called with the same value,
        // so views that query the app during the callback see the new mode.
        app->isDarkMode = dark;
        app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
    }

    juce::Image save (const juce::String& name, bool dark)
    {
        juce::Image image (juce::Image::ARGB, document->getWidth(), document->getHeight(), true);
        {
            juce::Graphics g (image);
            // The background is filled with the mode's colour before the document paints itself,
            // because the image starts fully transparent.
            g.fillAll (juce::Colour (dark ? 0xff1c1d1f : 0xffdfe3e6));
            document->paintEntireComponent (g, true);
        }
        auto folder = juce::File (PRAVEL_TEST_ARTIFACT_DIR);
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        // The old file is deleted first because JUCE's FileOutputStream writes after the existing
        // contents of a file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return image;
    }

    std::unique_ptr<PluginHostApp> app;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    std::vector<LufsApplication::LUFSProcessor*> processors;
};

TEST_F (MonitorTrackPictures, FourMonitorsMeasuringATone)
{
    build();
    feedTone();
    for (bool dark : { false, true })
    {
        setDarkMode (dark);
        for (auto* s : document->monitorTracks)
            s->timerWakeup();
        const juce::String mode = dark ? "dark" : "light";
        const auto picture = save ("monitor_strips_meters_" + mode + ".png", dark);
        // The strips' bars show the four levels fed, longer for louder, lit from the foot up.
        SCOPED_TRACE (mode);
        int shown = 0, lastLength = 0;
        // Strips B, A and C are read in rising level (-18, -6 and -3 dB). Strip D's small box has
        // no visible bar, so it is skipped, and three bars must be seen.
        for (int p : { 1, 0, 2 }) // quietest first
        {
            auto* strip = document->monitorTracks[p];
            ASSERT_NE (strip->lufsMeterL, nullptr);
            ASSERT_NE (strip->lufsMeterR, nullptr);
            if (! strip->lufsMeterL->isShowing())
                continue;
            ++shown;
            EXPECT_NEAR (strip->lufsMeterL->level, levels[p], 0.1) << p;
            // The right channel was fed at 0.7 of the left, which is 20·log10(0.7) ≈ -3.1 dB below
            // it. For strip A that is -6 - 3.1 = -9.1 dB.
            EXPECT_NEAR (strip->lufsMeterR->level, levels[p] + 20.0 * std::log10 (0.7), 0.1) << p;
            // Each louder strip must draw a longer left bar than the strip before it.
            EXPECT_GT (strip->lufsMeterL->shownLength, lastLength) << p;
            lastLength = strip->lufsMeterL->shownLength;
            const auto bar = document->getLocalArea (strip->lufsMeterL.get(), strip->lufsMeterL->getLocalBounds());
            // The bar is lit from its foot, so a pixel 3 px above its bottom must differ from one
            // 6 px below its top in the saved picture.
            EXPECT_NE (picture.getPixelAt (bar.getCentreX(), bar.getBottom() - 3), picture.getPixelAt (bar.getCentreX(), bar.getY() + 6)) << p;
        }
        EXPECT_EQ (shown, 3);

        // One click switches every strip to the plug-in view for the second picture, and a second
        // click brings back the meter view for the next mode.
        for (auto* s : document->monitorTracks)
            s->viewStateButton.onClick();
        save ("monitor_strips_plugins_" + mode + ".png", dark);
        for (auto* s : document->monitorTracks)
            s->viewStateButton.onClick();
    }
    // The app is put back in light mode, so later tests do not start in dark mode.
    setDarkMode (false);
}
} // namespace
