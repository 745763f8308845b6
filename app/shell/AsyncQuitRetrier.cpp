/*
 * The timer starts at construction; the first tick stops it, deletes the object and asks the
 * application to quit.
 */
#include "shell/AsyncQuitRetrier.h"

AsyncQuitRetrier::AsyncQuitRetrier()
{
    startTimer (retryDelayMs);
}

void AsyncQuitRetrier::timerCallback()
{
    stopTimer();
    // No member may be touched after this; the quit request below uses only the static application
    // instance.
    delete this;

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
