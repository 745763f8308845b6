/*
 * Builds the fixtures that the scanning tests share: a temporary home with an emptied audio
 * component registry for each test, component bundles written as property lists, environment
 * overrides undone on scope exit, and a re-run of this test binary whose ending signal is
 * reported. ApplicationStart builds the settings store and then the main window, and takes the
 * window down before the app. Test code drives the child-process runner through environment
 * variables such as the one ScopedEnvironment sets.
 */
#include "ScanningTestSupport.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

// Needed so the child's environment can be copied from this process's own variables.
extern char** environ;

namespace pravel::test
{
void ScanningTest::SetUp()
{
    // The home is set before the registry is reset, and TearDown resets the registry before
    // clearing the home.
    platform::setHomeFolderForTesting (home().getFullPathName().toStdString());
    platform::resetAudioComponentsForTesting();
}

void ScanningTest::TearDown()
{
    platform::resetAudioComponentsForTesting();
    platform::setHomeFolderForTesting ("");
}

juce::File ScanningTest::componentsFolder() const
{
    return juce::File (platform::audioComponentsFolder());
}

juce::File ScanningTest::writeComponentBundle (const juce::String& bundleName, const juce::String& plist) const
{
    // For example, "Effect" becomes Effect.component/Contents/Info.plist. A failed EXPECT does not
    // stop the test, and the bundle path is returned anyway.
    const auto bundle = componentsFolder().getChildFile (bundleName + ".component");
    const auto info = bundle.getChildFile ("Contents/Info.plist");
    EXPECT_TRUE (info.getParentDirectory().createDirectory().wasOk());
    EXPECT_TRUE (info.replaceWithText (plist));
    return bundle;
}

juce::File ScanningTest::vst3Fixture()
{
    return juce::File (PRAVEL_GAIN_FIXTURE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

ScopedEnvironment::ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
{
    // A previous value is kept only if one was set, so the destructor unsets a variable that did
    // not exist before. Only the name pointer is stored, so the caller's string must outlive this
    // object.
    if (const char* old = std::getenv (name))
        previous = old;
    ::setenv (name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous)
        ::setenv (name, previous->c_str(), 1);
    else
        ::unsetenv (name);
}

int runThisProgramDyingOf (const juce::String& gtestFilter, const std::function<void (pid_t)>& whileRunning)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto filter = "--gtest_filter=" + gtestFilter;
    // These pointers point into self and filter, which stay alive until the spawn has been made.
    char* argv[] = { const_cast<char*> (self.toRawUTF8()), const_cast<char*> (filter.toRawUTF8()), nullptr };

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    // The child's stdout and stderr both go to /dev/null.
    posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);

    // In a sanitized build the child dies of the signal as a user's program would, instead of the
    // address sanitizer catching it and exiting.
    std::vector<std::string> variables;
    // 13 is the length of "ASAN_OPTIONS=". Any existing entry is dropped and re-added with
    // ":handle_segv=0" appended, so "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0", and
    // an unset variable becomes ":handle_segv=0".
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "ASAN_OPTIONS=", 13) != 0)
            variables.emplace_back (*e);
    const auto* asanOptions = std::getenv ("ASAN_OPTIONS");
    variables.push_back (std::string ("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") + ":handle_segv=0");
    std::vector<char*> envp;
    // envp points into the strings of variables, which must not change from here on.
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&quiet);
    if (spawned != 0)
        return -1;
    if (whileRunning)
        whileRunning (pid);

    int status = 0;
    if (waitpid (pid, &status, 0) != pid)
        return -1;
    // A segmentation fault returns SIGSEGV. An exit with any status, including a failing one,
    // returns 0.
    return WIFSIGNALED (status) ? WTERMSIG (status) : 0;
}

ApplicationStart::ApplicationStart() : app (std::make_unique<PluginHostApp>())
{
    // The store is made before the window, because the window's construction restores the known
    // list and scans.
    app->createSettingsStore();
    app->mainWindow = std::make_unique<MainHostWindow>();
}

ApplicationStart::~ApplicationStart()
{
    // An alert a session read left open goes first.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // The message loop runs briefly so the cancellation is handled before the window is destroyed.
    runMessageLoopFor (10);
    app->mainWindow.reset();
}

juce::KnownPluginList& ApplicationStart::known()
{
    // known, document and session reach through mainWindow, so they hold only while this start
    // lives.
    return app->mainWindow->knownPluginList;
}

GraphDocumentComponent& ApplicationStart::document()
{
    return *app->mainWindow->graphHolder;
}

PluginGraph& ApplicationStart::session()
{
    return *document().graph;
}

OSType fourCC (const char* code)
{
    OSType value = 0;
    // The code reads exactly four characters, with the first in the highest byte: "aufx" packs as
    // 'a'<<24 | 'u'<<16 | 'f'<<8 | 'x'.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (unsigned char) code[i];
    return value;
}

AudioComponentDescription codes (const char* type, const char* subtype, const char* manufacturer)
{
    AudioComponentDescription d {};
    d.componentType = fourCC (type);
    d.componentSubType = fourCC (subtype);
    d.componentManufacturer = fourCC (manufacturer);
    return d;
}

juce::String infoPlist (const std::vector<std::pair<juce::String, juce::String>>& bundleStrings, const juce::StringArray& componentEntries)
{
    juce::String s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      << "<plist version=\"1.0\">\n<dict>\n";
    // Keys and values are inserted without escaping.
    for (const auto& [key, value] : bundleStrings)
        s << "  <key>" << key << "</key><string>" << value << "</string>\n";
    s << "  <key>AudioComponents</key>\n  <array>\n";
    for (const auto& entry : componentEntries)
        s << "    " << entry << "\n";
    s << "  </array>\n</dict>\n</plist>\n";
    return s;
}

juce::String componentEntry (const char* type, const char* subtype, const char* manufacturer,
                             const juce::String& name, int version)
{
    juce::String s;
    // version is written in decimal, so 0x00020100 appears as 131328.
    s << "<dict><key>type</key><string>" << type << "</string>"
      << "<key>subtype</key><string>" << subtype << "</string>"
      << "<key>manufacturer</key><string>" << manufacturer << "</string>"
      << "<key>name</key><string>" << name << "</string>"
      << "<key>version</key><integer>" << version << "</integer></dict>";
    return s;
}
} // namespace pravel::test
