// The exception thrown with an audio status code by the CA utility code and its users.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

class CAException
{
public:
    explicit CAException(OSStatus inError) : mError(inError) {}
    OSStatus GetError() const { return mError; }

private:
    OSStatus mError;
};
