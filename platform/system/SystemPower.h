#pragma once

// Control of the simulated system power, for tests and the simulated world: send the root power
// domain's messages to every registered client and read back how the clients answered.
//
// Messages reach a client through its notification port's run-loop source: on the run loop that
// holds the source (the main run loop is the message thread, where they arrive as posted messages).

#include <IOKit/pwr_mgt/IOPMLib.h>

#include <cstdint>
#include <vector>

namespace pravel::platform::power
{
// Sends one message to every registered client; answers the notification id passed as the
// message argument.
intptr_t sendMessage (natural_t messageType);

// The sleep and wake sequences: can-sleep query and will-sleep; will-power-on and has-powered-on.
void simulateSleep();
void simulateWake();

// One IOAllowPowerChange or IOCancelPowerChange call.
struct PowerChangeAnswer
{
    io_connect_t connection = 0;
    intptr_t notificationID = 0;
    bool allowed = true;
};

std::vector<PowerChangeAnswer> answers();
void clearAnswers();

// Clients registered now.
int registeredClients();

// Makes IORegisterForSystemPower fail (answer 0), as when the power domain cannot be reached.
void setRegistrationFails (bool fails);
} // namespace pravel::platform::power
