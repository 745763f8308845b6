#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// One change queued for the audio thread.
template <typename Proc>
struct Command
{
    virtual ~Command() = default;
    virtual void run (Proc& proc) = 0;
};

// A command that calls one callable with the processor.
template <typename Proc, typename Callable>
class TemplateCommand final : public Command<Proc>
{
public:
    template <typename Fn>
    explicit TemplateCommand (Fn&& fn) : callable (std::forward<Fn> (fn)) {}

    void run (Proc& proc) override { callable (proc); }

private:
    Callable callable;
};

// A fixed ring of commands from the message thread (one producer) to the audio thread (one
// consumer). One slot stays free, so size - 1 commands can be pending; a push into a full ring is
// dropped. A command that has run stays in its slot until the message thread frees it (at its next
// push, or when asked), so whatever a command swapped out on the audio thread - a replaced sample,
// factory or voice - is destroyed on the message thread: the ring is also the way back.
template <typename Proc>
class CommandFifo
{
public:
    explicit CommandFifo (int size = 1024) : slots ((size_t) size), capacity (size) {}

    // Message thread. False when the ring was full and the command was dropped.
    bool push (std::unique_ptr<Command<Proc>> command)
    {
        releaseRunCommands();

        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto read = readIndex.load (std::memory_order_acquire);

        if (freeCount (read, write) < 1 || command == nullptr)
            return false;

        slots[(size_t) write] = std::move (command);
        writeIndex.store ((write + 1) % capacity, std::memory_order_release);
        return true;
    }

    template <typename Fn>
    bool push (Fn&& fn)
    {
        using Stored = TemplateCommand<Proc, std::decay_t<Fn>>;
        return push (std::unique_ptr<Command<Proc>> (std::make_unique<Stored> (std::forward<Fn> (fn))));
    }

    // Audio thread: runs every command pending now, in push order. Frees nothing.
    void drain (Proc& proc)
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        const auto write = writeIndex.load (std::memory_order_acquire);
        const auto ready = readyCount (read, write);

        for (int i = 0; i < ready; ++i)
            slots[(size_t) ((read + i) % capacity)]->run (proc);

        readIndex.store ((read + ready) % capacity, std::memory_order_release);
    }

    // Message thread: destroys the commands that have run, with what they carry back.
    void releaseRunCommands()
    {
        const auto read = readIndex.load (std::memory_order_acquire);

        while (releasedIndex != read)
        {
            slots[(size_t) releasedIndex].reset();
            releasedIndex = (releasedIndex + 1) % capacity;
        }
    }

    int getNumReady() const
    {
        return readyCount (readIndex.load (std::memory_order_acquire), writeIndex.load (std::memory_order_acquire));
    }

    int getFreeSpace() const
    {
        return freeCount (readIndex.load (std::memory_order_acquire), writeIndex.load (std::memory_order_acquire));
    }

private:
    int readyCount (int read, int write) const { return write >= read ? write - read : capacity - (read - write); }
    int freeCount (int read, int write) const { return (write >= read ? capacity - (write - read) : read - write) - 1; }

    std::vector<std::unique_ptr<Command<Proc>>> slots;
    const int capacity;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    int releasedIndex = 0; // message thread only
};
