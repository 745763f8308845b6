// The framework installs its forgiving X error handler only in a standalone application. Test
// programs that put windows on a bare virtual display (no window manager, so some window-manager
// atoms do not exist) would otherwise be ended by Xlib's default handler on the first such error.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using ErrorHandler = int (*) (void*, void*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

int ignoreError (void*, void*) { return 0; }

class ToleratePlatformWindowErrors : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
                set (ignoreError);
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new ToleratePlatformWindowErrors());
} // namespace
