// Links between the host clock and the dispatch scheduler inside the system library.
#pragma once

namespace pravel::platform::detail
{
    // Called by the host-clock hooks after the clock was set, stepped or released, so that
    // delayed dispatch work re-checks its deadlines.
    void hostTimeChanged();

    // True while tests hold the host clock frozen.
    bool hostTimeFrozen();
}
