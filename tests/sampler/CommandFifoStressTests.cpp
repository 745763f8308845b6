// The command queue under two threads at once: built with ThreadSanitizer, which reports any
// unordered access between the pushing and the draining thread.
#include "sampler/CommandFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Consumer
{
    std::vector<int> seen;
    std::shared_ptr<int> payloadSum = std::make_shared<int> (0);
};
} // namespace

TEST (CommandFifoStress, OneProducerAndOneConsumerKeepEveryKeptCommandInOrder)
{
    constexpr int pushes = 200000;
    CommandFifo<Consumer> fifo (64);
    Consumer consumer;
    consumer.seen.reserve (pushes);
    std::atomic<bool> producing { true };
    std::vector<int> kept;
    kept.reserve (pushes);

    std::thread audio ([&]
    {
        while (producing.load() || fifo.getNumReady() > 0)
            fifo.drain (consumer);
    });

    for (int i = 0; i < pushes; ++i)
    {
        // Each command carries heap data written here and read there.
        auto payload = std::make_shared<std::vector<int>> (8, i);
        if (fifo.push ([i, payload] (Consumer& c) { c.seen.push_back (i + (*payload)[7] - i); }))
            kept.push_back (i);
    }
    producing = false;
    audio.join();
    fifo.releaseRunCommands();

    EXPECT_EQ (consumer.seen, kept);
    EXPECT_GT (kept.size(), 1000u);
}
