/*
 * Checks that a testing override of the home folder prefixes every path built in it, that an empty
 * relative path gives the folder itself, and that an empty override restores the real home.
 */
#include <gtest/gtest.h>

#include "system/HomeFolder.h"

TEST (HomeFolder, OverrideRedirectsEveryPathAndResets)
{
    const auto real = pravel::platform::homeFolder();
    pravel::platform::setHomeFolderForTesting ("/tmp/pravel-home");
    EXPECT_EQ (pravel::platform::pathInHome ("Library/Preferences/PRAVEL.settings"),
               "/tmp/pravel-home/Library/Preferences/PRAVEL.settings");
    EXPECT_EQ (pravel::platform::pathInHome (""), "/tmp/pravel-home");
    pravel::platform::setHomeFolderForTesting ("");
    EXPECT_EQ (pravel::platform::homeFolder(), real);
}
