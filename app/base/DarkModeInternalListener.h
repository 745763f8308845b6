#pragma once

// Told when the application switches between its light and dark colour modes. Implementers join
// the application object's list once and leave it before they are destroyed.
class DarkModeInternalListener
{
public:
    virtual ~DarkModeInternalListener() = default;
    virtual void darkModeInternalChanged (bool isDark) = 0;
};
