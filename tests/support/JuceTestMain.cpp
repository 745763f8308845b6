// Test main: the framework's message manager lives for the whole run, on the main thread.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>

namespace
{
// The framework installs its forgiving X error handler only in a standalone application. Test
// programs that put windows on a bare virtual display (no window manager, so some window-manager
// atoms do not exist) would otherwise be ended by Xlib's default handler on the first such error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// Alerts that a test left open (an alert shown asynchronously outlives the code that showed it) are
// closed after the test, so the next test starts with none and a long run does not pile them up.
class CloseLeftoverAlerts : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        auto& modal = *juce::ModalComponentManager::getInstance();
        bool closed = false;
        for (int i = modal.getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            {
                alert->exitModalState (0);
                closed = true;
            }

        // The framework deletes a dismissed alert from the message loop.
        if (closed)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
};
} // namespace

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char** argv)
{
    // The framework's web view runs its page in a child started as this program with this switch.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, (const char**) argv);

    // A test program counts as the framework's application, as PRAVEL does: the framework then starts
    // a web view's page helper by exec, as this program with the switch above, not as a plain fork of
    // a program with many threads, which can hang in the helper on a lock another thread held.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);
    XSetErrorHandler (ignoreXError);
    // A peer that went away (a web view's helper, a socket) must fail the write, not end the run.
    std::signal (SIGPIPE, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::UnitTest::GetInstance()->listeners().Append (new CloseLeftoverAlerts);
    return RUN_ALL_TESTS();
}
