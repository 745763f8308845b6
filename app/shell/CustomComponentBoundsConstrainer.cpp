#include "shell/CustomComponentBoundsConstrainer.h"

void CustomComponentBoundsConstrainer::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void CustomComponentBoundsConstrainer::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void CustomComponentBoundsConstrainer::resizeStart()
{
    // A copy: a listener may leave the list while it is told.
    const auto current = listeners;
    for (auto* listener : current)
        if (listeners.contains (listener))
            listener->resizeStart();
}

void CustomComponentBoundsConstrainer::resizeEnd()
{
    const auto current = listeners;
    for (auto* listener : current)
        if (listeners.contains (listener))
            listener->resizeEnd();
}
