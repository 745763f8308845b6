// The mixer document's mutes of the monitor outputs.
#include "mixer/GraphDocumentComponent.h"

#include "engine/GraphEditorPanel.h"
#include "tracks/MonitorTrack.h"

void GraphDocumentComponent::applyOutputMute (int index)
{
    for (int i = 0; i < monitorTracks.size(); ++i)
    {
        if (index != -1 && index != i)
            continue;
        auto& strip = *monitorTracks[i];
        if (strip.pluginPanel == nullptr)
            continue;
        // Buses 0 to 2 take the mute button, then the listen choice closes the feeds of the monitors
        // not listened to: unmuting one of those must not open its feed into the listening output.
        strip.updateAllMutes();
    }
}
