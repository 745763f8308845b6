/*
 * Provides a recording fake of the suppressor library's function table. Each fake state is the
 * address of one slot in a fixed 64-int array, so a state pointer converts back to its creation
 * index. Every call that succeeds appends one Call to a single shared log. RecordingLibrary::reset
 * must run before a processor is built, because it rewinds the creation counter and clears the
 * log.
 */
#include "LumaceTestSupport.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace lumacetest
{
namespace
{
constexpr int maxStates = 64;
int fakeStates[maxStates];
int created = 0;

std::vector<Call>& log()
{
    static std::vector<Call> calls;
    return calls;
}

int indexOf (DenoiseState* state)
{
    // Pointer difference from the array start gives the slot index, and a null state gives -1.
    return state == nullptr ? -1 : (int) (reinterpret_cast<int*> (state) - fakeStates);
}

DenoiseState* fakeCreate (const RNNModel* model)
{
    // After 64 creations, creation returns null and logs nothing.
    if (created >= maxStates)
        return nullptr;
    auto* state = reinterpret_cast<DenoiseState*> (&fakeStates[created]);
    log().push_back ({ Call::create, created++, 0, 0.0f, model });
    return state;
}

void fakeDestroy (DenoiseState* state) { log().push_back ({ Call::destroy, indexOf (state) }); }

void fakeSetParam (DenoiseState* state, int id, float value)
{
    log().push_back ({ Call::setParam, indexOf (state), id, value });
}

float fakeProcessFrame (DenoiseState* state, float* out, const float* in)
{
    // Only the first sample is logged. memmove lets an in-place call, where out equals in, skip
    // the copy without overlap trouble.
    log().push_back ({ Call::processFrame, indexOf (state), 0, 0.0f, nullptr, in[0] });
    // A frame that starts at 1e20 or above overflows, as it might in the real suppressor.
    if (in[0] >= 1.0e20f)
        std::fill (out, out + 480, std::numeric_limits<float>::quiet_NaN());
    else if (out != in)
        std::memmove (out, in, 480 * sizeof (float));
    return 0.5f;
}

void fakeReset (DenoiseState* state) { log().push_back ({ Call::reset, indexOf (state) }); }
} // namespace

const RnnoiseFunctions RecordingLibrary::functions { fakeCreate, fakeDestroy, fakeSetParam, fakeProcessFrame, fakeReset, nullptr };

void RecordingLibrary::reset()
{
    created = 0;
    log().clear();
    // Room enough that logging never allocates while a block runs.
    log().reserve (1 << 16);
}

const std::vector<Call>& RecordingLibrary::calls() { return log(); }

std::vector<Call> RecordingLibrary::callsOf (Call::Kind kind)
{
    std::vector<Call> result;
    for (const auto& c : log())
        if (c.kind == kind)
            result.push_back (c);
    return result;
}

} // namespace lumacetest
