// The mixer document's mutes of the monitor outputs.
#include "mixer/GraphDocumentComponent.h"

#include "engine/GraphEditorPanel.h"
#include "engine/KestleGainProcessor.h"
#include "tracks/MonitorTrack.h"

void GraphDocumentComponent::applyOutputMute (int index)
{
    for (int i = 0; i < monitorTrackPool.size(); ++i)
    {
        if (index != -1 && index != i)
            continue;
        auto& strip = *monitorTrackPool[i];
        if (strip.pluginPanel == nullptr)
            continue;
        const auto muted = strip.getOutputMuteState();
        for (int parameter : { KestleGainProcessor::isMuteOnIndex, KestleGainProcessor::isMute2OnIndex, KestleGainProcessor::isMute3OnIndex })
            strip.pluginPanel->setInternalPluginParameterDiscrete (parameter, muted, strip.pluginPanel->kestleSlot);
    }
}
