#pragma once

// Real application strips in the mixer document's pool, on the session graph, with an observer of
// what the strips echo to the remote controllers.

#include "TestStrip.h"
#include "TestSupport.h"

#include "remote/OscComponent.h"
#include "tracks/ApplicationTrack.h"

#include <vector>

namespace trackstest
{
class ApplicationStrips : public StripSession
{
protected:
    ApplicationStrips()
    {
        mixer->oscComponent->valueProvider = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int&, float&, juce::String&)
        {
            echoes.push_back (info.commandID);
            return false;
        };
    }

    ~ApplicationStrips() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeTopLevelWindowsNamed ("PRAVEL HowTo");
        closeCallOuts();
        pravel::test::runMessageLoopFor (20);
    }

    // Builds strips 0 .. count - 1 as the document does; the document owns them.
    ApplicationTrack& addStrips (int count)
    {
        for (int i = mixer->applicationTracks.size(); i < count; ++i)
        {
            auto* strip = mixer->applicationTracks.add (new ApplicationTrack (i, *mixer, *document));
            strip->setTrackPosition (137, 14, 104, 426);
            strip->setSize (104, 426);
            EXPECT_TRUE (pravel::test::runMessageLoopUntil (
                [strip] { return strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
        }
        return *mixer->applicationTracks.getFirst();
    }

    ApplicationTrack& strip (int i) { return *mixer->applicationTracks[i]; }

    static void closeTopLevelWindowsNamed (const juce::String& name)
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && w->getName() == name)
                w->exitModalState (0);
        pravel::test::runMessageLoopFor (20);
    }

    std::vector<int> echoes;
};
} // namespace trackstest
