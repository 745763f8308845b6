#include "engine/PluginStart.h"

#include "base/UserSettingsProvider.h"
#include "engine/InternalPlugins.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

juce::File crashedPluginsFileBeside (const juce::PropertiesFile& settings)
{
    return settings.getFile().getSiblingFile (crashedPluginsFileName);
}

juce::File crashedPluginsFileOfUser (UserSettingsProvider* provider)
{
    if (auto* settings = provider != nullptr ? provider->getUserSettings() : nullptr)
        return crashedPluginsFileBeside (*settings);
    return {};
}

juce::StringArray readCrashedPluginsFile (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}

bool isHostedPlugin (const juce::PluginDescription& description)
{
    return description.pluginFormatName != InternalPluginFormat::formatName;
}

namespace
{
// The starts under way, as the signal handler reads them: it may neither allocate nor lock, so each
// is a fixed slot, published by its thread id once its texts are in place.
struct StartSlot
{
    std::atomic<bool> taken { false };
    std::atomic<pid_t> thread { 0 };
    char crashFile[PATH_MAX] {};
    // The line as UTF-8 and as UTF-16 (the framework's scanner writes the file in UTF-16 with a byte
    // order mark): the handler adds it in the file's own encoding.
    char entry[4096] {};
    size_t entrySize = 0;
    char entryUtf16[8192] {};
    size_t entryUtf16Size = 0;
};

constexpr int maxStarts = 32;
StartSlot starts[maxStarts];

constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
struct sigaction previousActions[std::size (fatalSignals)];

pid_t currentThreadId()
{
    return (pid_t) ::syscall (SYS_gettid);
}

void writeAll (int fd, const char* text, size_t left)
{
    while (left > 0)
    {
        const auto written = ::write (fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= (size_t) written;
    }
}

void onFatalSignal (int signal, siginfo_t* info, void* context)
{
    // A crash of this thread: a fault the processor raised, or a signal the process sent itself
    // (abort). One sent from outside says nothing about the plug-in.
    const auto self = info != nullptr && (info->si_code > 0 || info->si_pid == ::getpid());
    const auto thread = currentThreadId();
    for (auto& start : starts)
    {
        if (! self || start.thread.load (std::memory_order_acquire) != thread)
            continue;
        const auto fd = ::open (start.crashFile, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        unsigned char mark[2] {};
        if (::pread (fd, mark, 2, 0) == 2 && mark[0] == 0xff && mark[1] == 0xfe)
        {
            const char newLine[] = { '\n', 0 };
            writeAll (fd, newLine, 2);
            writeAll (fd, start.entryUtf16, start.entryUtf16Size);
            writeAll (fd, newLine, 2);
        }
        else
        {
            writeAll (fd, "\n", 1);
            writeAll (fd, start.entry, start.entrySize);
            writeAll (fd, "\n", 1);
        }
        ::close (fd);
    }

    // On to the handler that was there before.
    for (size_t i = 0; i < std::size (fatalSignals); ++i)
    {
        if (fatalSignals[i] != signal)
            continue;
        const auto& previous = previousActions[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
            return previous.sa_sigaction (signal, info, context);
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
            return previous.sa_handler (signal);
        // The default action, once this handler returns (the signal is blocked until then).
        ::sigaction (signal, &previous, nullptr);
        ::raise (signal);
        return;
    }
}

void installFatalSignalHandler()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset (&action.sa_mask);
        for (size_t i = 0; i < std::size (fatalSignals); ++i)
            ::sigaction (fatalSignals[i], &action, &previousActions[i]);
    });
}

// A plug-in that recurses without end overflows the stack of the thread it starts on, and the
// handler would need that stack to run: while a start is under way on a thread, the thread has an
// alternate signal stack. One the thread already has is used as it is; one of ours goes when the
// thread's last start ends, unless a handler still runs on it (then it is kept for good).
struct AlternateStack
{
    int starts = 0;              // records alive on this thread
    void* mapping = nullptr;     // ours, while installed: a guard page, then the stack
    size_t mappingSize = 0;
    stack_t previous {};
};
thread_local AlternateStack alternateStack;

void enterStartOnThisThread()
{
    auto& own = alternateStack;
    if (own.starts++ > 0)
        return;

    stack_t current {};
    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;

    // Room for this handler and the ones it hands on to; a handler that overruns it meets the
    // guard page rather than memory of the program.
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    const auto stackSize = std::max<size_t> ((size_t) SIGSTKSZ, 64 * 1024);
    const auto size = page + (stackSize + page - 1) / page * page;
    void* mapping = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    stack_t stack {};
    stack.ss_sp = static_cast<char*> (mapping) + page;
    stack.ss_size = size - page;
    if (::mprotect (mapping, page, PROT_NONE) != 0 || ::sigaltstack (&stack, nullptr) != 0)
    {
        ::munmap (mapping, size);
        return;
    }
    own.mapping = mapping;
    own.mappingSize = size;
    own.previous = current;
}

void leaveStartOnThisThread()
{
    auto& own = alternateStack;
    if (own.starts <= 0 || --own.starts > 0 || own.mapping == nullptr)
        return;

    const auto* ours = static_cast<char*> (own.mapping) + (size_t) ::sysconf (_SC_PAGESIZE);
    stack_t current {};
    // A handler running on it (the thread is on it now): not ours to free.
    const bool keep = ::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK) != 0
                      || (current.ss_sp == ours && ::sigaltstack (&own.previous, nullptr) != 0);
    // (Replaced by the plug-in meanwhile: the thread keeps its stack, and ours is unused.)
    if (! keep)
        ::munmap (own.mapping, own.mappingSize);
    own.mapping = nullptr;
}

bool copyText (char* destination, size_t capacity, const juce::String& text, size_t* copied = nullptr)
{
    const auto size = text.getNumBytesAsUTF8();
    if (size + 1 > capacity)
        return false;
    std::memcpy (destination, text.toRawUTF8(), size + 1);
    if (copied != nullptr)
        *copied = size;
    return true;
}

bool copyUtf16 (char* destination, size_t capacity, const juce::String& text, size_t& copied)
{
    const auto utf16 = text.toUTF16();
    // Without its terminating zero; in this machine's order, little-endian as the scanner writes it.
    const auto size = utf16.sizeInBytes() - sizeof (juce::CharPointer_UTF16::CharType);
    if (size > capacity)
        return false;
    std::memcpy (destination, utf16.getAddress(), size);
    copied = size;
    return true;
}
} // namespace

PluginStartRecord::PluginStartRecord (const juce::File& crashFile, const juce::PluginDescription& description)
{
    if (crashFile == juce::File() || ! isHostedPlugin (description) || description.fileOrIdentifier.isEmpty())
        return;

    installFatalSignalHandler();
    for (int i = 0; i < maxStarts; ++i)
    {
        auto& start = starts[i];
        bool free = false;
        if (! start.taken.compare_exchange_strong (free, true))
            continue;
        // A text that does not fit is not listed cut short, where it would blacklist another plug-in.
        if (copyText (start.crashFile, sizeof (start.crashFile), crashFile.getFullPathName())
            && copyText (start.entry, sizeof (start.entry), description.fileOrIdentifier, &start.entrySize)
            && copyUtf16 (start.entryUtf16, sizeof (start.entryUtf16), description.fileOrIdentifier, start.entryUtf16Size))
        {
            // The stack is in place before the handler can take this thread for a starting one.
            enterStartOnThisThread();
            thread = currentThreadId();
            start.thread.store (thread, std::memory_order_release);
            slot = i;
        }
        else
        {
            start.taken.store (false);
        }
        return;
    }
}

PluginStartRecord::~PluginStartRecord()
{
    if (slot < 0)
        return;
    starts[slot].thread.store (0, std::memory_order_release);
    starts[slot].taken.store (false);
    // Ended on another thread (a callback that held it): the starting thread's stack stays.
    if (thread == currentThreadId())
        leaveStartOnThisThread();
}

PluginStartSettings pluginStartSettingsFor (const juce::AudioProcessorGraph& graph)
{
    PluginStartSettings settings;
    if (graph.getSampleRate() > 0.0 && graph.getBlockSize() > 0)
    {
        settings.sampleRate = graph.getSampleRate();
        settings.blockSize = graph.getBlockSize();
    }
    return settings;
}

void prepareForTheFirstTime (juce::AudioPluginInstance& instance, const PluginStartSettings& settings)
{
    instance.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    instance.prepareToPlay (settings.sampleRate, settings.blockSize);
    instance.releaseResources();
}
