// The machine-wide library folder: laid out by the build beside the executable, redirectable.
#include "TestSupport.h"
#include "system/LibraryFolders.h"

#include <gtest/gtest.h>

using namespace pravel::platform;

TEST (LibraryFolders, BesideTheExecutableUnlessRedirected)
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // By default the folder is Library next to the running executable.
    EXPECT_EQ (machineLibraryFolder(), exe.getParentDirectory().getChildFile ("Library").getFullPathName().toStdString());

    setMachineLibraryFolderForTesting ("/tmp/machine");
    // pathInMachineLibrary joins the redirected folder and the relative path with one '/'.
    EXPECT_EQ (pathInMachineLibrary ("Application Support/QuenbyAudio"), "/tmp/machine/Application Support/QuenbyAudio");
    // An empty path ends the redirection.
    setMachineLibraryFolderForTesting ({});
    EXPECT_NE (machineLibraryFolder(), "/tmp/machine");
}

TEST (LibraryFolders, TheBuildLaysOutTheLaunchAgentsInstalledCopy)
{
    // The build is expected to place this property list under its bin directory. The test reads it
    // there, parses it as XML, and checks its label, program path and argument.
    const auto plist = juce::File (PRAVEL_BUILD_BIN_DIR).getChildFile ("Library/Application Support/QuenbyAudio/com.quenbyaudio.Pravel.plist");
    ASSERT_TRUE (plist.existsAsFile());
    auto xml = juce::XmlDocument::parse (plist);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "plist");
    const auto text = plist.loadFileAsString();
    EXPECT_TRUE (text.contains ("<string>com.quenbyaudio.Pravel</string>"));
    EXPECT_TRUE (text.contains ("<string>" + juce::String (PRAVEL_BUILD_BIN_DIR) + "/PRAVEL</string>"));
    EXPECT_TRUE (text.contains ("<string>--run-in-backgroud</string>"));
    EXPECT_FALSE (text.contains ("@"));
}
