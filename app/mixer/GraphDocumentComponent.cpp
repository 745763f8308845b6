#include "mixer/GraphDocumentComponent.h"

// Without device routing there is no device setup to apply and no panel to wire yet.
bool GraphDocumentComponent::updateAudioDeviceSetup() { return false; }
void GraphDocumentComponent::clearAllGraphConnectionsAndCaches() {}
void GraphDocumentComponent::refreshAllPravelInputConnections() {}
void GraphDocumentComponent::refreshAllPravelOutputConnections() {}
