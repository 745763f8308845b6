/*
 * Gives each device test its own simulated audio server. SetUp points the server's storage at a
 * fresh temporary folder, and start builds the described world and settles it. TearDown settles,
 * drains the message loop, stops the server and clears the folder setting, in that order.
 */
#pragma once

#include "hal/TestHooks.h"

#include "SimulatedDevices.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pravel::platform::testing
{
using pravel::test::device;

// A fresh simulated server per test, its storage in a temporary folder.
class SimulatedAudioTest : public ::testing::Test
{
protected:
    void SetUp() override { hal::test::setDataFolder (folder.get().getFullPathName().toStdString()); }

    void TearDown() override
    {
        hal::test::settle();
        pravel::test::runMessageLoopFor (0);
        hal::test::stopServer();
        hal::test::setDataFolder ({});
    }

    void start (const hal::WorldDescription& world)
    {
        hal::test::startWorld (world);
        hal::test::settle();
    }

    pravel::test::TemporaryFolder folder;
};
} // namespace pravel::platform::testing
