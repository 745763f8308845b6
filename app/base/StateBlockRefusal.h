#pragma once

#include <atomic>

// A processor of ours says whether it ignored the last state block it was given because the block
// does not read (damaged text, a document that is not its own). The session then keeps the saved
// state it came from instead of saving the processor's defaults over it. Hosted plug-ins cannot say
// so. Written by setStateInformation, read on any thread afterwards; never allocates.
class StateBlockRefusal
{
public:
    bool lastStateBlockRefused() const noexcept { return refused.load(); }

protected:
    ~StateBlockRefusal() = default;

    // Called by setStateInformation with the block and whether it took it. An empty block is never
    // refused: it holds nothing to keep.
    void stateBlockTaken (const void* data, int sizeInBytes, bool taken) noexcept
    {
        refused.store (data != nullptr && sizeInBytes > 0 && ! taken);
    }

private:
    std::atomic<bool> refused { false };
};
