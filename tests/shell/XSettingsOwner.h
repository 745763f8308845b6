#pragma once

#include <string>

namespace shelltest
{
// A small XSETTINGS owner on the virtual display, standing in for a desktop's settings daemon. The
// framework looks for the owner only when it first opens the display, so the owner is started before
// the test program's main (see XSettingsOwner.cpp) and publishes a light theme name. Each publication
// raises the serials, so the framework reports the new value to its listeners.
class XSettingsOwner
{
public:
    // The owner of this program; false from `isRunning` without a display.
    static XSettingsOwner& get();
    bool isRunning() const noexcept { return running; }

    // Publishes "Net/ThemeName".
    void publishThemeName (const std::string& themeName);

    // Touches the settings without changing them. The framework reads its display's events only when
    // new bytes arrive on the connection: an event read along with some other reply waits in the
    // queue until the next one comes, and this sends the next one.
    void nudge();

private:
    XSettingsOwner();

    void* display = nullptr;
    unsigned long window = 0;
    unsigned long settingsAtom = 0;
    int serial = 0;
    bool running = false;
};
} // namespace shelltest
