/*
 * Drives the document's system power listener with simulated sleep and wake messages and checks
 * what happens to its audio device. startOpen builds the driver world and opens the device at
 * once. deliver captures stdout while it sends messages and spins the loop until the expected
 * answers arrive, and linesOf picks out the messages the listener printed. Sleep must close the
 * device, suspend the document and allow both queries. Wake must resume, either restarting the
 * same manager or applying the setup again.
 */
#include "RoutingTestSupport.h"

#include "system/SystemPower.h"

using namespace routingtest;
namespace power = pravel::platform::power;

namespace
{
class SleepWake : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        power::clearAnswers();
    }

    void TearDown() override
    {
        // The base TearDown drops the document first, so its power registration is gone before the
        // fakes are reset.
        RoutingTest::TearDown();
        power::setRegistrationFails (false);
        power::clearAnswers();
    }

    // A document whose launch has run and whose device is open.
    void startOpen()
    {
        start (routingWorld (true));
        document->deviceSetupDeferred = false;
        ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
        ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    }

    // Sends the messages and lets the message loop deliver them; what the listener printed.
    std::string deliver (std::function<void()> send, size_t answersExpected)
    {
        testing::internal::CaptureStdout();
        const auto messagesBefore = power::answers().size();
        send();
        // Waits at most 2000 ms for the answers, then 50 ms more so that output printed after the
        // last answer is captured. With 0 expected, the first wait ends at once.
        pravel::test::runMessageLoopUntil ([&] { return power::answers().size() >= messagesBefore + answersExpected; }, 2000);
        pravel::test::runMessageLoopFor (50);
        return testing::internal::GetCapturedStdout();
    }
};

// Keeps lines that contain the marker, plus the exact line printed for an unknown message.
juce::StringArray linesOf (const std::string& text, const char* containing = "message.")
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (juce::String (text)))
        if (line.contains (containing) || line == "default case.")
            lines.add (line);
    return lines;
}
} // namespace

TEST_F (SleepWake, SleepClosesAndSilencesAndWakeRestartsTheSameDevice)
{
    startOpen();
    const auto* manager = document->deviceManager.get();
    const auto outputName = document->deviceManager->getAudioDeviceSetup().outputDeviceName;

    const auto slept = deliver (power::simulateSleep, 2);
    // Sleep brings two queries, and the loop below requires both to be allowed.
    EXPECT_EQ (linesOf (slept), juce::StringArray ({ "kIOMessageCanSystemSleep message.", "kIOMessageSystemWillSleep message." }));
    EXPECT_EQ (document->deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (document->isSuspended);
    const auto answers = power::answers();
    ASSERT_EQ (answers.size(), 2u);
    for (const auto& answer : answers)
        EXPECT_TRUE (answer.allowed);

    const auto woke = deliver (power::simulateWake, 0);
    EXPECT_EQ (linesOf (woke), juce::StringArray ({ "kIOMessageSystemWillPowerOn message.", "kIOMessageSystemHasPoweredOn message." }));
    EXPECT_FALSE (document->isSuspended);
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (document->deviceManager.get(), manager); // restarted, not applied again
    EXPECT_EQ (document->deviceManager->getAudioDeviceSetup().outputDeviceName, outputName);
    EXPECT_EQ (power::answers().size(), 2u); // waking is never acknowledged
}

TEST_F (SleepWake, ADeviceThatDidNotComeBackIsAppliedAgainUnlessTheLaunchIsRunning)
{
    // Two ways of losing the device while asleep: the manager no longer knows what to restart, or the
    // audio server refuses the first open after waking (the restart fails and forgets its device).
    for (const bool serverRefuses : { false, true })
        for (const bool launching : { false, true })
        {
            SCOPED_TRACE (std::string (serverRefuses ? "the server refuses the open" : "the setup is gone")
                          + (launching ? ", during the launch" : ", after the launch"));
            startOpen();
            deliver (power::simulateSleep, 2);
            if (serverRefuses)
            {
                // Fails the IO proc creation with a bad-device error, so the first open after
                // waking fails.
                hal::test::injectFault ({ hal::test::Call::createIOProcID, kAudioObjectUnknown,
                                          kAudioObjectPropertySelectorWildcard, kAudioHardwareBadDeviceError, false, 1 });
            }
            else
            {
                juce::AudioDeviceManager::AudioDeviceSetup nothing;
                // An empty setup leaves the manager nothing to restart.
                document->deviceManager->setAudioDeviceSetup (nothing, false);
            }
            // While launching, the lost device stays closed and the manager is kept. After launch,
            // a new manager is made and opened with the document's own setup.
            document->deviceSetupDeferred = launching;
            const auto* manager = document->deviceManager.get();

            deliver (power::simulateWake, 0);
            // Cleared right after the wake so the next iteration opens normally.
            hal::test::clearFaults();
            EXPECT_FALSE (document->isSuspended);
            if (launching)
            {
                EXPECT_EQ (document->deviceManager.get(), manager);
                EXPECT_EQ (document->deviceManager->getCurrentAudioDevice(), nullptr);
            }
            else
            {
                EXPECT_NE (document->deviceManager.get(), manager);
                ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
                EXPECT_EQ (document->deviceManager->getAudioDeviceSetup().outputDeviceName, document->audioDeviceSetup.outputDeviceName);
            }
            document.reset();
            hal::test::stopServer();
        }
}

TEST_F (SleepWake, UnknownMessagesAreNotAnsweredAndAFailedRegistrationIsPrinted)
{
    startOpen();
    // An unknown message id only prints the default case and gets no answer.
    const auto printed = deliver ([] { power::sendMessage (0x12345); }, 0);
    EXPECT_EQ (linesOf (printed), juce::StringArray ({ "default case." }));
    EXPECT_TRUE (power::answers().empty());
    document.reset();
    // Dropping the document unregisters it.
    EXPECT_EQ (power::registeredClients(), 0);

    power::setRegistrationFails (true);
    testing::internal::CaptureStdout();
    // With registration failing, construction prints the failure and registers nothing, so a later
    // sleep leaves the document unsuspended.
    document = std::make_unique<GraphDocumentComponent>();
    EXPECT_NE (testing::internal::GetCapturedStdout().find ("IORegisterForSystemPower failed\n"), std::string::npos);
    EXPECT_EQ (power::registeredClients(), 0);
    deliver (power::simulateSleep, 0);
    EXPECT_FALSE (document->isSuspended);
}
