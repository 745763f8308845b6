/*
 * These tests drive a simulated system-power service through its registration, message, answer and
 * deregistration calls, and check where and when messages are delivered. PowerClient registers
 * with IORegisterForSystemPower and may schedule the notification port's run loop source on the
 * current run loop. It records each callback under a mutex, noting whether it ran on the message
 * thread, and answers the two sleep queries with IOAllowPowerChange. The power:: hooks send
 * messages, count registered clients and record every answer. A sent message is only queued; a
 * client gets it when a run loop performs its port's source, which is why every check first runs a
 * loop.
 */
#include "system/SystemPower.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace pravel::platform;

namespace
{
// A client as the application registers one: port source on the current run loop in the common
// modes, the sleep queries allowed.
struct PowerClient
{
    // One delivered callback. The argument is kept as an integer because it is the notification id
    // that the recorded answers are matched against.
    struct Received
    {
        natural_t type;
        intptr_t argument;
        bool onMessageThread;
    };

    // Passing false leaves the port's source off every run loop.
    // APortWhoseSourceIsOnNoRunLoopGetsNothing relies on this to check that such a port receives
    // nothing until its source is added.
    explicit PowerClient (bool addSource = true)
    {
        // A connection of 0 means registration failed. The destructor then skips all teardown, so
        // a failed client can still be destroyed.
        connection = IORegisterForSystemPower (this, &port, callback, &notifier);
        if (connection != 0 && addSource)
            CFRunLoopAddSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (port), kCFRunLoopCommonModes);
    }

    // Releases the three handles in the reverse of the order they were obtained: the notifier
    // first, then the port, then the connection.
    ~PowerClient()
    {
        if (connection == 0)
            return;
        IODeregisterForSystemPower (&notifier);
        IONotificationPortDestroy (port);
        IOServiceClose (connection);
    }

    // Runs on whichever thread performs the port's source: the message thread for clients made on
    // it, or a worker thread that runs its own loop. The lock lets messages() copy the list while
    // a callback on another thread may be appending to it.
    static void callback (void* refCon, io_service_t, natural_t type, void* argument)
    {
        auto& self = *static_cast<PowerClient*> (refCon);
        {
            std::lock_guard<std::mutex> lock (self.mutex);
            self.received.push_back ({ type, (intptr_t) argument,
                                       juce::MessageManager::getInstance()->isThisTheMessageThread() });
        }
        // Only the two sleep queries are answered; the wake messages need none. That is why a
        // sleep followed by a wake leaves exactly two answers.
        if (type == kIOMessageCanSystemSleep || type == kIOMessageSystemWillSleep)
            IOAllowPowerChange (self.connection, (intptr_t) argument);
    }

    // Returns a copy, so the caller can index into it after the lock is released and while more
    // messages may still arrive.
    std::vector<Received> messages()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    io_connect_t connection = 0;
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    std::mutex mutex;
    std::vector<Received> received;
};

class Power : public ::testing::Test
{
protected:
    // Clearing the answers here means answers() holds only what this test's clients sent.
    void SetUp() override { power::clearAnswers(); }
    void TearDown() override
    {
        // Performs anything still pending on the message loop before the next test starts.
        pravel::test::runMessageLoopFor (0);
        // Switched off here as well, so a test that turned failures on leaves registration working
        // however it ended.
        power::setRegistrationFails (false);
        power::clearAnswers();
    }
};
} // namespace

TEST_F (Power, SleepAndWakeArriveOnTheMessageThreadInOrderAndSleepIsAcknowledged)
{
    PowerClient client;
    ASSERT_NE (client.connection, 0u);
    EXPECT_EQ (power::registeredClients(), 1);

    // The sleep sends the two queries and the wake sends the two power-on messages, so four
    // messages arrive in that order once the loop runs.
    power::simulateSleep();
    power::simulateWake();
    EXPECT_TRUE (client.messages().empty()) << "delivered through the run loop, never inside the sender";

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return client.messages().size() == 4; }));
    const auto got = client.messages();
    const natural_t expected[] = { kIOMessageCanSystemSleep, kIOMessageSystemWillSleep,
                                   kIOMessageSystemWillPowerOn, kIOMessageSystemHasPoweredOn };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (got[i].type, expected[i]) << i;
        EXPECT_TRUE (got[i].onMessageThread) << i;
    }
    // Distinct ids are what let each answer be tied to the message it acknowledges.
    EXPECT_NE (got[0].argument, got[1].argument) << "each message has its own notification id";

    const auto answers = power::answers();
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[0].connection, client.connection);
    // Answers are recorded in the order they were sent: the CanSystemSleep answer first, then the
    // WillSleep answer.
    EXPECT_EQ (answers[0].notificationID, got[0].argument);
    EXPECT_EQ (answers[1].notificationID, got[1].argument);
    EXPECT_TRUE (answers[0].allowed && answers[1].allowed);
}

TEST_F (Power, EveryClientGetsEveryMessage)
{
    PowerClient first, second;
    // The returned notification id is what each client receives as its callback argument.
    const auto id = power::sendMessage (0x12345);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return first.messages().size() == 1 && second.messages().size() == 1; }));
    EXPECT_EQ (first.messages()[0].type, 0x12345u);
    EXPECT_EQ (second.messages()[0].argument, id);
}

TEST_F (Power, NothingReachesAClientAfterItDeregisters)
{
    // The lambda captures nothing, so it can convert to the plain function pointer the
    // registration takes. Because of that, it can only reach a static counter.
    static std::atomic<int> calls { 0 };
    calls = 0;
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    const auto connection = IORegisterForSystemPower (
        nullptr, &port, [] (void*, io_service_t, natural_t, void*) { ++calls; }, &notifier);
    ASSERT_NE (connection, 0u);
    CFRunLoopAddSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (port), kCFRunLoopCommonModes);

    power::simulateSleep(); // queued, not yet delivered
    // Deregistering while the sleep messages are still queued must drop them for this port.
    EXPECT_EQ (IODeregisterForSystemPower (&notifier), kIOReturnSuccess);
    EXPECT_EQ (power::registeredClients(), 0);

    // The witness's two wake messages show that the loop actually ran and delivered what it had.
    // Only then does the zero count below mean anything.
    PowerClient witness; // registered later: sees only what is sent from now on
    power::simulateWake();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return witness.messages().size() == 2; }));
    // Runs the default mode once with a zero timeout, so the deregistered port's source also gets
    // its chance to fire.
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0, false); // performing the still signalled source delivers nothing
    EXPECT_EQ (calls.load(), 0);
    EXPECT_TRUE (power::answers().empty());

    // This port was put on the run loop by hand, so its source is taken off before the port is
    // destroyed.
    CFRunLoopRemoveSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (port), kCFRunLoopCommonModes);
    IONotificationPortDestroy (port);
    IOServiceClose (connection);
}

TEST_F (Power, APortWhoseSourceIsOnNoRunLoopGetsNothing)
{
    PowerClient client (false);
    PowerClient witness;
    power::simulateSleep();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return witness.messages().size() == 2; }));
    EXPECT_TRUE (client.messages().empty());

    // Once scheduled, running the loop performs what is pending.
    CFRunLoopAddSource (CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource (client.port), kCFRunLoopDefaultMode);
    // A zero timeout with returnAfterSourceHandled false performs every source that is ready, then
    // returns.
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ (client.messages().size(), 2u);
}

TEST_F (Power, AThreadRunningItsOwnRunLoopReceivesOnThatThread)
{
    std::atomic<bool> ready { false };
    std::atomic<int> result { 0 };
    std::vector<PowerClient::Received> got;
    std::thread::id receivingThread;

    // The client is made on the worker, so its source goes onto the worker's run loop rather than
    // the message thread's.
    std::thread worker ([&] {
        PowerClient client;
        ready = true;
        // Returns as soon as one source is handled, giving kCFRunLoopRunHandledSource. The 10
        // seconds only caps the wait if nothing arrives.
        result = CFRunLoopRunInMode (kCFRunLoopDefaultMode, 10.0, true);
        got = client.messages();
        receivingThread = std::this_thread::get_id();
    });
    // Sending before the worker has registered would leave it with no message and the worker
    // waiting until the timeout.
    while (! ready)
        std::this_thread::yield();
    power::sendMessage (kIOMessageSystemWillPowerOn);
    worker.join();

    EXPECT_EQ (result.load(), kCFRunLoopRunHandledSource);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].type, (natural_t) kIOMessageSystemWillPowerOn);
    EXPECT_FALSE (got[0].onMessageThread);
}

TEST_F (Power, FailedRegistrationAndBadAnswersAreRefused)
{
    power::setRegistrationFails (true);
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    EXPECT_EQ (IORegisterForSystemPower (nullptr, &port, PowerClient::callback, &notifier), 0u);
    EXPECT_EQ (port, nullptr);
    power::setRegistrationFails (false);

    EXPECT_EQ (IORegisterForSystemPower (nullptr, &port, nullptr, &notifier), 0u) << "a callback is required";
    // 0x7777 is a connection that registration never returned.
    EXPECT_NE (IOAllowPowerChange (0x7777, 1), kIOReturnSuccess) << "unknown connection";
    EXPECT_TRUE (power::answers().empty());

    io_object_t unknown = 0x7777;
    EXPECT_NE (IODeregisterForSystemPower (&unknown), kIOReturnSuccess);
    EXPECT_NE (IODeregisterForSystemPower (nullptr), kIOReturnSuccess);
}

TEST_F (Power, AVetoIsRecordedAsNotAllowed)
{
    PowerClient client;
    const auto id = power::sendMessage (kIOMessageCanSystemSleep);
    // Answering a query with IOCancelPowerChange is recorded as a refusal rather than an
    // acknowledgement.
    EXPECT_EQ (IOCancelPowerChange (client.connection, id), kIOReturnSuccess);
    ASSERT_EQ (power::answers().size(), 1u);
    EXPECT_FALSE (power::answers()[0].allowed);
}
