#pragma once

#include <IOKit/IOKitLib.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

class GraphDocumentComponent;

// Follows the system's sleep and wake for one mixer document: before sleep the graph goes silent and
// the audio device closes; after wake the device restarts, and the wanted setup is applied again when
// the device did not come back as it was.
class SleepWakeupListener
{
public:
    SleepWakeupListener() = default;
    virtual ~SleepWakeupListener();

    // Registers for the system's power messages on the current run loop; a failure is printed and
    // the mixer runs without them.
    void registerForSystemPower (GraphDocumentComponent* document);

    // Runs on the main run loop (the message thread).
    static void sleepWakeupCallBack (void* refCon, io_service_t service, natural_t messageType, void* messageArgument);

    IONotificationPortRef notifyPort = nullptr;
    io_object_t notifier = 0;
    void* refCon = nullptr;

    // Every acknowledgement goes to it.
    static inline io_connect_t rootPowerDomain = 0;

private:
    io_connect_t connection = 0;

    SleepWakeupListener (const SleepWakeupListener&) = delete;
    SleepWakeupListener& operator= (const SleepWakeupListener&) = delete;
};
