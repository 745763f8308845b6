/*
 * Answers isShowing through a stack of passes held in one file-level pointer. Each new pass
 * becomes current and restores the one it hid when destroyed, so passes end in reverse order of
 * creation.
 */
#include "base/ShowingOnScreen.h"

#include <algorithm>

namespace pravel::ui
{
namespace
{
ShowingPass* currentPass = nullptr;
}

ShowingPass::ShowingPass() : outer (currentPass)
{
    currentPass = this;
}

ShowingPass::~ShowingPass()
{
    currentPass = outer;
}

bool ShowingPass::isMinimised (juce::ComponentPeer& peer)
{
    // A linear search within this pass. A window asked again gets its first answer, even if it has
    // changed since.
    const auto known = std::find_if (minimised.begin(), minimised.end(), [&peer] (const auto& entry) { return entry.first == &peer; });
    if (known != minimised.end())
        return known->second;
    const bool answer = peer.isMinimised();
    minimised.emplace_back (&peer, answer);
    return answer;
}

bool isShowing (const juce::Component& component)
{
    const juce::Component* top = &component;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        top = c;
    }

    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;
    return ! (currentPass != nullptr ? currentPass->isMinimised (*peer) : peer->isMinimised());
}
} // namespace pravel::ui
