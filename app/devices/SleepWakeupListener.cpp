/*
 * Connects one mixer document to the system's power messages and reacts to sleep and wake on the
 * run loop that registration used. registerForSystemPower hands the document to IOKit as the
 * callback's refCon, keeps the port and notifier for teardown, and stores the connection in the
 * static rootPowerDomain, through which the static callback acknowledges every power change. The
 * destructor does nothing unless registration succeeded, that is, unless the connection is
 * nonzero.
 */
#include "devices/SleepWakeupListener.h"

#include "mixer/GraphDocumentComponent.h"

#include <iostream>

void SleepWakeupListener::registerForSystemPower (GraphDocumentComponent* document)
{
    refCon = document;
    // notifyPort and notifier are filled in by this call, and a zero connection means failure, in
    // which case no run-loop source is added.
    connection = IORegisterForSystemPower (document, &notifyPort, &SleepWakeupListener::sleepWakeupCallBack, &notifier);
    if (connection == 0)
    {
        std::cout << "IORegisterForSystemPower failed" << std::endl;
        return;
    }
    // The static connection is overwritten by each successful registration, so acknowledgements
    // from any listener go to the latest one.
    rootPowerDomain = connection;
    CFRunLoopAddSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (notifyPort), kCFRunLoopCommonModes);
}

SleepWakeupListener::~SleepWakeupListener()
{
    if (connection == 0)
        return;
    IODeregisterForSystemPower (&notifier);
    CFRunLoopRemoveSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (notifyPort), kCFRunLoopCommonModes);
    IONotificationPortDestroy (notifyPort);
    IOServiceClose (connection);
    // The shared connection is cleared only when it is this listener's own, so another listener's
    // registration stays in place.
    if (rootPowerDomain == connection)
        rootPowerDomain = 0;
}

void SleepWakeupListener::sleepWakeupCallBack (void* refCon, io_service_t, natural_t messageType, void* messageArgument)
{
    auto* document = static_cast<GraphDocumentComponent*> (refCon);
    const auto notification = (intptr_t) messageArgument;

    switch (messageType)
    {
        case kIOMessageCanSystemSleep:
            std::cout << "kIOMessageCanSystemSleep message." << std::endl;
            // Answering both the sleep query and the sleep notice lets the system go on without
            // waiting out its acknowledgement timeout.
            IOAllowPowerChange (rootPowerDomain, notification);
            break;

        case kIOMessageSystemWillSleep:
            std::cout << "kIOMessageSystemWillSleep message." << std::endl;
            if (document != nullptr)
            {
                document->setSuspend (true);
                if (document->deviceManager != nullptr)
                    document->deviceManager->closeAudioDevice();
            }
            IOAllowPowerChange (rootPowerDomain, notification);
            break;

        case kIOMessageSystemHasPoweredOn:
            if (document != nullptr)
            {
                document->setSuspend (false);
                if (document->deviceManager != nullptr)
                {
                    document->deviceManager->restartLastAudioDevice();
                    const auto current = document->deviceManager->getAudioDeviceSetup();
                    // The device counts as back only when both input and output names are set;
                    // otherwise the stored setup is applied again, unless setup is deferred, and
                    // the graph is rebuilt only when that apply reports success.
                    const bool cameBack = current.outputDeviceName.isNotEmpty() && current.inputDeviceName.isNotEmpty();
                    if (! cameBack && ! document->deviceSetupDeferred
                        && document->updateAudioDeviceSetup (document->audioDeviceSetup))
                    {
                        document->clearAllGraphConnectionsAndCaches();
                        document->refreshAllPravelInputConnections();
                        document->refreshAllPravelOutputConnections();
                    }
                }
            }
            std::cout << "kIOMessageSystemHasPoweredOn message." << std::endl;
            break;

        case kIOMessageSystemWillPowerOn:
            std::cout << "kIOMessageSystemWillPowerOn message." << std::endl;
            break;

        default:
            std::cout << "default case." << std::endl;
            break;
    }
}
