// Test main: the framework's message manager lives for the whole run, on the main thread.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
// The framework installs its forgiving X error handler only in a standalone application. Test
// programs that put windows on a bare virtual display (no window manager, so some window-manager
// atoms do not exist) would otherwise be ended by Xlib's default handler on the first such error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
