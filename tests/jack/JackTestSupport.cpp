#include "JackTestSupport.h"

#include "hal/AudioClock.h"
#include "hal/AudioServer.h"
#include "hal/JackHost.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pravel::jacktest
{
namespace
{
void quiet (const char*) {}

// The tests' own client of each server, opened at its first use and never closed. libjack cancels a
// client's notification thread at its close wherever that thread is (asynchronous cancellation); one
// cancelled while it handled another client's arrival or departure leaves the library's lock for that
// held by a thread that no longer exists, and every later close in the process waits for it for ever
// (a client opened and closed for each look hung 2 processes of 4 within 3 minutes, other clients
// coming and going, under stalls). The server's end ends its threads; it is then forgotten here, and
// the library closes it at the next client the process opens.
struct Inspector
{
    jack_client_t* client = nullptr;
    std::atomic<bool> gone { false }; // the server dropped it or went
};

struct Inspectors
{
    std::mutex lock;
    std::map<std::string, Inspector*> byServer;
    std::vector<std::unique_ptr<Inspector>> every; // kept: the library may tell a shutdown late
};

Inspectors& inspectors()
{
    static auto* all = new Inspectors(); // the library's threads may outlive the exit handlers
    return *all;
}

void inspectorGone (jack_status_t, const char*, void* arg)
{
    static_cast<Inspector*> (arg)->gone = true;
}

// Runs `look` with the server's client, one look at a time; false when no client could be opened.
bool inspect (const std::string& server, const std::function<void (jack_client_t*)>& look)
{
    auto& all = inspectors();
    std::lock_guard<std::mutex> guard (all.lock);
    auto& inspector = all.byServer[server];
    if (inspector == nullptr || inspector->gone)
    {
        jack_set_error_function (quiet);
        jack_set_info_function (quiet);
        jack_status_t status {};
        auto* client = jack_client_open ("inspector", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());
        if (client == nullptr)
        {
            inspector = nullptr;
            return false;
        }
        all.every.push_back (std::make_unique<Inspector>());
        inspector = all.every.back().get();
        inspector->client = client;
        jack_on_info_shutdown (client, inspectorGone, inspector);
    }
    look (inspector->client);
    return true;
}

// After the server ended.
void forgetInspector (const std::string& server)
{
    auto& all = inspectors();
    std::lock_guard<std::mutex> guard (all.lock);
    all.byServer.erase (server);
}

// JACK keeps a machine-wide list of at most eight servers, and a server that died without ending
// cleanly keeps its entry until a server of the same name starts again. So the tests' servers take
// their names from a small pool, one name per lock file: a run that was killed leaves an entry that
// the next run of that name reclaims, instead of one more until the list is full.
constexpr int namePool = 4;

std::string reserveName (int& lockFd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    for (;;)
    {
        for (int n = 0; n < namePool; ++n)
        {
            const auto lockPath = "/tmp/pravel-jack-test-" + std::to_string (n) + ".lock";
            const int fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                lockFd = fd;
                return "pravel-test-" + std::to_string (n);
            }
            ::close (fd);
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            // Every name is held (more runs at once than the pool): a name of its own still works
            // while the list has room.
            static std::atomic<int> counter { 0 };
            return "pravel-test-" + std::to_string (getpid()) + "-" + std::to_string (counter++);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

// `outputFd`: a pipe from the program's standard output; `logPath`: a file for both its outputs, or for
// its standard error alone beside the pipe; with neither they go nowhere.
pid_t spawn (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment, int* outputFd,
             const std::string& logPath = {})
{
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    int pipeFds[2] = { -1, -1 };
    if (outputFd != nullptr && pipe (pipeFds) == 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    }
    else if (! logPath.empty())
    {
        posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (logPath.empty())
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    else if (pipeFds[1] >= 0)
        posix_spawn_file_actions_addopen (&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (pipeFds[1] >= 0)
        close (pipeFds[1]);
    if (failed != 0)
    {
        if (pipeFds[0] >= 0)
            close (pipeFds[0]);
        return 0;
    }
    if (outputFd != nullptr)
        *outputFd = pipeFds[0];
    return pid;
}

bool waitFor (pid_t pid, int timeoutMs, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        int s = 0;
        const pid_t done = waitpid (pid, &s, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
        {
            if (status != nullptr)
                *status = s;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}
} // namespace

bool jackAvailable()
{
    struct stat s {};
    return stat ("/usr/bin/jackd", &s) == 0 && stat ("/usr/bin/python3", &s) == 0
        && std::system ("/usr/bin/python3 -c 'import jack' >/dev/null 2>&1") == 0;
}

JackServer::JackServer (int sampleRate, int framesPerPeriod) : name (reserveName (lockFd)), rate (sampleRate), period (framesPerPeriod) {}

JackServer::~JackServer()
{
    stop();
    if (lockFd >= 0)
        ::close (lockFd);
}

bool JackServer::start()
{
    // Why a start failed is only in the server's log, which the next start of the name overwrites.
    const auto failed = [this] {
        std::fprintf (stderr, "the JACK server %s did not start; its log:\n%s\n", name.c_str(), log().c_str());
        return false;
    };
    if (pid > 0)
        return true;
    // jackd takes SIGPIPE's disposition from us: by default a write to a client that has gone while it
    // shuts down ends it before it leaves JACK's list of servers, where its entry would stay.
    std::signal (SIGPIPE, SIG_IGN);
    killed = false;
    // We hold the name's lock, so a server of that name still running was left by a test program
    // that died: it would answer in place of ours.
    if (std::system (("pkill -KILL -x -f '/usr/bin/jackd -n " + name + " .*' >/dev/null 2>&1").c_str()) == 0)
    {
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (std::system (("pgrep -x -f '/usr/bin/jackd -n " + name + " .*' >/dev/null 2>&1").c_str()) == 0
               && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // A server of this name that was killed (by a test, or with the run that started it) leaves its
    // entry behind: the next jackd of the name says "server already active" and ends, reclaiming it,
    // and the one after it starts.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        pid = spawn ({ "/usr/bin/jackd", "-n", name, "-d", "dummy", "-r", std::to_string (rate), "-p", std::to_string (period) },
                     { "JACK_NO_AUDIO_RESERVATION=1" }, nullptr, logPath());
        if (pid <= 0)
            return failed();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (pid > 0 && std::chrono::steady_clock::now() < deadline)
        {
            if (inspect (name, [] (jack_client_t*) {}))
                return true;
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                pid = 0;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        if (pid > 0)
        {
            kill();
            return failed();
        }
        if (log().find ("server already active") == std::string::npos)
            return failed();
    }
    return failed();
}

std::string JackServer::logPath() const
{
    return "/tmp/" + name + ".log";
}

std::string JackServer::log() const
{
    std::ifstream in (logPath(), std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void JackServer::kill()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    waitFor (pid, 10000, nullptr);
    forgetInspector (name);
    pid = 0;
    killed = true;
}

void JackServer::pause (int milliseconds)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGSTOP);
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    ::kill (pid, SIGCONT);
}

void JackServer::stop()
{
    // A killed server keeps its slot in JACK's machine-wide list of servers (eight at most), which
    // only a server of the same name reclaims: one started and stopped cleanly gives it back.
    if (pid <= 0 && killed)
        start();
    killed = false;
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    if (! waitFor (pid, 5000, nullptr))
    {
        ::kill (pid, SIGKILL);
        waitFor (pid, 10000, nullptr);
    }
    forgetInspector (name);
    pid = 0;
}

bool Marks::touches (int64_t from, int64_t to) const
{
    return std::any_of (spans.begin(), spans.end(), [&] (const auto& s) { return s.first < to && s.second > from; });
}

std::string Marks::around (int64_t from, int64_t to) const
{
    const std::pair<int64_t, int64_t>* before = nullptr;
    const std::pair<int64_t, int64_t>* after = nullptr;
    for (const auto& s : spans)
    {
        if (s.second <= from && (before == nullptr || s.second > before->second))
            before = &s;
        if (s.first >= to && (after == nullptr || s.first < after->first))
            after = &s;
    }
    const auto text = [] (const std::pair<int64_t, int64_t>* s)
    { return s == nullptr ? std::string ("none") : "[" + std::to_string (s->first) + ", " + std::to_string (s->second) + ")"; };
    return "the nearest marks: " + text (before) + " before, " + text (after) + " after";
}

void Marks::add (const Marks& other)
{
    for (const auto& span : other.spans)
        if (std::find (spans.begin(), spans.end(), span) == spans.end())
            spans.push_back (span);
    seen.insert (seen.end(), other.seen.begin(), other.seen.end());
    if (start < 0)
        start = other.start;
}

namespace
{
// The whole lines of a file another process may be writing (its last line may be half written).
std::istringstream wholeLinesOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    text.resize (text.rfind ('\n') == std::string::npos ? 0 : text.rfind ('\n') + 1);
    return std::istringstream (text);
}

Marks readMarks (const std::string& path)
{
    Marks marks;
    auto lines = wholeLinesOf (path);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string kind;
        words >> kind;
        int64_t a = 0, b = 0;
        double t = 0;
        if (kind == "mark" && words >> a >> b)
            marks.spans.emplace_back (a, b);
        else if (kind == "seen" && words >> a >> t)
            marks.seen.emplace_back (a, t);
        else if (kind == "start" && words >> a)
            marks.start = a;
    }
    return marks;
}
} // namespace

namespace
{
std::vector<JackPeer*>& runningPeers()
{
    static std::vector<JackPeer*> peers;
    return peers;
}
} // namespace

JackPeer::JackPeer (const JackServer& server, const std::string& name, const std::vector<std::string>& arguments)
    : rate (server.rate)
{
    static std::atomic<int> counter { 0 };
    const auto path = "/tmp/pravel-peer-" + std::to_string (getpid()) + "-" + std::to_string (counter++);
    marksPath = path + ".marks";
    errorsPath = path + ".errors";
    std::vector<std::string> command { "/usr/bin/python3", JACK_PEER_SCRIPT, "--server", server.name, "--name", name,
                                       "--marks", marksPath };
    command.insert (command.end(), arguments.begin(), arguments.end());
    pid = spawn (command, {}, &output, errorsPath);
    runningPeers().push_back (this);
}

JackPeer::~JackPeer()
{
    runningPeers().erase (std::remove (runningPeers().begin(), runningPeers().end(), this), runningPeers().end());
    stop();
    if (output >= 0)
        close (output);
    ::unlink (marksPath.c_str());
    ::unlink (errorsPath.c_str());
}

namespace
{
std::string& heldFramesFile()
{
    static std::string path;
    return path;
}

// The spans of a built program's record after its last join, and the frame it tells of up to.
Marks readHeldFile (const std::string& path, int64_t& until)
{
    Marks marks;
    until = -1;
    auto lines = wholeLinesOf (path);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string kind;
        words >> kind;
        int64_t a = 0, b = 0;
        if (kind == "joined")
            marks.spans.clear();
        else if (kind == "held" && words >> a >> b)
            marks.spans.emplace_back (a, b);
        else if (kind == "until" && words >> a)
            until = a;
    }
    return marks;
}
} // namespace

void readHeldFramesOf (const std::string& path)
{
    heldFramesFile() = path;
}

Marks heldByTheMachine (int64_t upTo)
{
    Marks marks;
    for (const auto& span : hal::audioclock::HeldFrames::instance().spans())
        if (hal::audioclock::HeldFrames::byTheMachine (span.why))
            marks.spans.emplace_back (span.from, span.to);
    if (const auto path = heldFramesFile(); ! path.empty())
    {
        int64_t until = -1;
        auto written = readHeldFile (path, until);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (until < upTo && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            written = readHeldFile (path, until);
        }
        marks.add (written);
    }
    return marks;
}

namespace
{
// No process callback of PRAVEL's in this process did what the statistic counts.
::testing::AssertionResult noCallbackThat (uint64_t hal::JackHost::Statistics::*count, const char* did)
{
    const auto server = hal::AudioServer::current();
    if (server == nullptr || server->jack() == nullptr)
        return ::testing::AssertionSuccess();
    const auto figures = server->jack()->statistics();
    if (figures.*count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << figures.*count << " of PRAVEL's JACK process callbacks " << did << " ("
                                         << figures.cycles << " cycles); the longest took "
                                         << (double) figures.longestCallbackNanoseconds / 1.0e6 << " ms";
}
} // namespace

::testing::AssertionResult noCallbackWaited()
{
    return noCallbackThat (&hal::JackHost::Statistics::callbacksThatWaited, "waited, for a lock or a sleep");
}

::testing::AssertionResult noCallbackOverran()
{
    return noCallbackThat (&hal::JackHost::Statistics::callbacksThatOverran, "computed for longer than their period");
}

::testing::AssertionResult noOwnStallRecorded()
{
    using hal::audioclock::HeldFrames;
    std::ostringstream own;
    int count = 0;
    for (const auto& span : HeldFrames::instance().spans())
        if (! HeldFrames::byTheMachine (span.why) && count++ < 5)
            own << " " << HeldFrames::nameOf (span.why) << " " << span.from << " to " << span.to << ";";
    if (const auto path = heldFramesFile(); ! path.empty())
    {
        auto lines = wholeLinesOf (path);
        for (std::string line; std::getline (lines, line);)
            if (line.rfind ("own ", 0) == 0 && count++ < 5)
                own << " " << line.substr (4) << ";";
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " spans recorded late by PRAVEL's own doing:" << own.str();
}

Marks JackPeer::marks() const
{
    auto marks = readMarks (marksPath);
    // Of a peer that ended: PRAVEL's record of every frame it saw.
    marks.add (heldByTheMachine (pid > 0 || marks.lastSeen() < 0 ? -1 : marks.lastSeen() + rate / 8));
    return marks;
}

Marks JackPeer::marksUntil (int64_t frame)
{
    // An xrun is told a little after the frames it spoiled (jack_peer.py's Marks.LOOKBACK), and the
    // peer writes what it marked every 20 ms.
    const int64_t past = frame + rate / 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (pid > 0 && ::kill (pid, 0) == 0 && marks().lastSeen() < past && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    auto all = readMarks (marksPath);
    all.add (heldByTheMachine (past));
    return all;
}

Marks marksOfRunningPeers (int64_t frame)
{
    Marks all;
    for (auto* peer : runningPeers())
        all.add (peer->marksUntil (frame));
    return all;
}

::testing::AssertionResult JackPeer::waitUntilReady (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto notReady = [&] (const char* why) {
        return ::testing::AssertionFailure() << "the peer " << why << "; it printed \"" << printed << "\", and on its standard error \""
                                             << wholeLinesOf (errorsPath).str() << "\"";
    };
    while (printed.find ("ready") == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || output < 0)
            return notReady ("was not ready in time");
        pollfd p { output, POLLIN, 0 };
        if (poll (&p, 1, (int) left) <= 0)
            return notReady ("was not ready in time");
        char buffer[256];
        const ssize_t n = read (output, buffer, sizeof buffer);
        if (n <= 0)
            return notReady ("ended before it was ready");
        printed.append (buffer, (size_t) n);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult JackPeer::waitUntilDone (int timeoutMs)
{
    if (pid > 0)
    {
        if (! waitFor (pid, timeoutMs, &status))
            return ::testing::AssertionFailure() << "the peer did not end in time";
        pid = 0;
    }
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the peer ended with status " << status << "; on its standard error \""
                                         << wholeLinesOf (errorsPath).str() << "\"";
}

void JackPeer::stop()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    if (! waitFor (pid, 5000, &status))
    {
        ::kill (pid, SIGKILL);
        waitFor (pid, 5000, &status);
    }
    pid = 0;
}

// Every port the server lists.
std::vector<std::string> allPorts (const std::string& server)
{
    std::vector<std::string> result;
    inspect (server, [&] (jack_client_t* c) {
        if (const char** ports = jack_get_ports (c, nullptr, nullptr, 0))
        {
            for (const char** p = ports; *p != nullptr; ++p)
                result.emplace_back (*p);
            jack_free (ports);
        }
    });
    return result;
}

std::vector<std::string> portsOf (const std::string& server, const std::string& client)
{
    std::vector<std::string> result;
    for (auto& name : allPorts (server))
        if (name.rfind (client + ":", 0) == 0)
            result.push_back (name);
    return result;
}

std::vector<std::string> connectionsOf (const std::string& server, const std::string& port)
{
    std::vector<std::string> result;
    inspect (server, [&] (jack_client_t* c) {
        if (auto* p = jack_port_by_name (c, port.c_str()))
            if (const char** list = jack_port_get_all_connections (c, p))
            {
                for (const char** q = list; *q != nullptr; ++q)
                    result.emplace_back (*q);
                jack_free (list);
            }
    });
    return result;
}

bool connectPorts (const std::string& server, const std::string& from, const std::string& to)
{
    int result = -1;
    inspect (server, [&] (jack_client_t* c) { result = jack_connect (c, from.c_str(), to.c_str()); });
    return result == 0;
}

std::vector<std::string> clientsOf (const std::string& server)
{
    std::vector<std::string> result;
    for (auto& name : allPorts (server))
    {
        const std::string client = name.substr (0, name.rfind (':'));
        if (std::find (result.begin(), result.end(), client) == result.end())
            result.push_back (client);
    }
    return result;
}

std::vector<float> readSamples (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

double toneAmplitude (const std::vector<float>& interleaved, int channels, int channel, double hz, double rate)
{
    const size_t frames = interleaved.size() / (size_t) channels;
    if (frames == 0)
        return 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0, s2 = 0;
    for (size_t f = 0; f < frames; ++f)
    {
        const double s = interleaved[f * (size_t) channels + (size_t) channel] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / (double) frames;
}

Heard Heard::from (std::vector<float> interleaved, int channelCount, double sampleRate, int64_t first, Marks marks)
{
    Heard heard;
    heard.channels = std::max (1, channelCount);
    heard.rate = sampleRate;
    heard.samples = std::move (interleaved);
    heard.frames.resize (heard.samples.size() / (size_t) heard.channels);
    for (size_t i = 0; i < heard.frames.size(); ++i)
        heard.frames[i] = first + (int64_t) i;
    heard.marks = std::move (marks);
    return heard;
}

Heard Heard::last (double seconds) const
{
    const size_t keep = std::min (frames.size(), (size_t) (seconds * rate));
    Heard tail = *this;
    tail.frames.assign (frames.end() - (std::ptrdiff_t) keep, frames.end());
    tail.samples.assign (samples.end() - (std::ptrdiff_t) (keep * (size_t) channels), samples.end());
    return tail;
}

void Heard::append (const Heard& more)
{
    if (frames.empty())
    {
        channels = more.channels;
        rate = more.rate;
    }
    samples.insert (samples.end(), more.samples.begin(), more.samples.end());
    frames.insert (frames.end(), more.frames.begin(), more.frames.end());
    marks.add (more.marks);
}

namespace
{
// The runs of frames that follow each other and that no mark touches, as [from, to) indices (an engine
// that skipped cycles delivered frames that do not follow each other).
std::vector<std::pair<size_t, size_t>> unmarkedRuns (const Heard& heard)
{
    const size_t count = heard.frames.size();
    std::vector<bool> marked (count, false);
    for (auto& [from, to] : heard.marks.spans)
        for (size_t i = 0; i < count; ++i)
            if (heard.frames[i] >= from && heard.frames[i] < to)
                marked[i] = true;
    std::vector<std::pair<size_t, size_t>> runs;
    size_t runStart = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (marked[i])
        {
            runs.emplace_back (runStart, i);
            runStart = i + 1;
        }
        else if (i > runStart && heard.frames[i] != heard.frames[i - 1] + 1)
        {
            runs.emplace_back (runStart, i);
            runStart = i;
        }
    }
    runs.emplace_back (runStart, count);
    runs.erase (std::remove_if (runs.begin(), runs.end(), [] (const auto& r) { return r.second <= r.first; }), runs.end());
    return runs;
}

size_t windowFrames (const Heard& heard)
{
    return (size_t) (heard.rate / 20);
}

// The longest hole of a channel: a run of silence with sound on both sides (not the start or the end of
// a recording, where the tone is not there yet or any more), as much of it as no mark touches.
void findHoles (const Heard& heard, int channel, Judged& j)
{
    const size_t channels = (size_t) heard.channels;
    const size_t count = heard.frames.size();
    auto silent = [&] (size_t i) { return std::abs (heard.samples[i * channels + (size_t) channel]) <= silenceFloor; };
    for (size_t i = 0; i < count;)
    {
        if (! silent (i))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && silent (end) && (end == i || heard.frames[end] == heard.frames[end - 1] + 1))
            ++end;
        const bool bounded = i > 0 && heard.frames[i] == heard.frames[i - 1] + 1 && end < count
                             && heard.frames[end] == heard.frames[end - 1] + 1;
        if (bounded)
            for (size_t at = i; at < end;)
            {
                size_t stop = at;
                while (stop < end && ! heard.marks.touches (heard.frames[stop], heard.frames[stop] + 1))
                    ++stop;
                if (stop - at > j.longestSilence)
                {
                    j.longestSilence = stop - at;
                    j.silenceAt = heard.frames[at];
                    j.marksAround = heard.marks.around (heard.frames[at], heard.frames[stop - 1] + 1);
                }
                at = stop + 1;
            }
        i = end;
    }
}

struct Window
{
    double amplitude = 0, delay = 0; // the delay in frames against JACK's frame time, modulo the tone's period
    size_t run = 0;
    int64_t first = 0;
};

// A tone in a window of frames that follow each other: its amplitude and its delay, by its correlation
// with the tone at JACK's frame time (whole cycles of every tone used: no other tone leaks in).
Window toneIn (const Heard& heard, int channel, double hz, size_t from, size_t count)
{
    const double w = 2.0 * M_PI * hz / heard.rate;
    // A phasor turned a step each frame, from the angle of the window's first frame time.
    double c = std::cos (w * (double) heard.frames[from]), sn = std::sin (w * (double) heard.frames[from]);
    const double stepC = std::cos (w), stepS = std::sin (w);
    double withSin = 0, withCos = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const double x = heard.samples[(from + i) * (size_t) heard.channels + (size_t) channel];
        withSin += x * sn;
        withCos += x * c;
        const double nc = c * stepC - sn * stepS;
        sn = sn * stepC + c * stepS;
        c = nc;
    }
    Window result;
    result.first = heard.frames[from];
    result.amplitude = 2.0 * std::hypot (withSin, withCos) / (double) count;
    // A sin (w (f - d)) correlates as (A n / 2) (cos (w d), -sin (w d)).
    const double cycle = heard.rate / hz;
    result.delay = std::fmod (std::atan2 (-withCos, withSin) / w + cycle, cycle);
    return result;
}

// The tone in each window judged: windows of 50 ms (a whole number of cycles of every tone used) laid
// end to end along each unmarked run; and the longest hole. A tone carried is judged from its first
// sound to its last: silence at the start or the end of a recording is not lost audio (the tone is not
// there yet or any more).
std::vector<Window> judgedWindows (const Heard& heard, int channel, double hz, bool carried, Judged& j)
{
    const size_t window = windowFrames (heard);
    j.windows = window == 0 ? 0 : heard.frames.size() / window;
    std::vector<Window> windows;
    if (window == 0)
        return windows;
    const size_t channels = (size_t) heard.channels;
    auto sounds = [&] (size_t i) { return std::abs (heard.samples[i * channels + (size_t) channel]) > silenceFloor; };
    size_t first = 0, last = heard.frames.size();
    while (carried && first < last && ! sounds (first))
        ++first;
    while (carried && last > first && ! sounds (last - 1))
        --last;
    size_t run = 0;
    for (auto [from, to] : unmarkedRuns (heard))
    {
        from = std::max (from, first);
        to = std::min (to, last);
        for (size_t at = from; at + window <= to; at += window)
        {
            windows.push_back (toneIn (heard, channel, hz, at, window));
            windows.back().run = run;
        }
        ++run;
    }
    j.judged = windows.size();
    findHoles (heard, channel, j);
    return windows;
}

// The window whose delay is farthest from its run's (the median of the run, unwrapped around its first).
void findDelayMoves (const Heard& heard, double hz, const std::vector<Window>& windows, Judged& j)
{
    const double cycle = heard.rate / hz;
    for (size_t begin = 0; begin < windows.size();)
    {
        size_t end = begin;
        while (end < windows.size() && windows[end].run == windows[begin].run)
            ++end;
        std::vector<double> delays;
        for (size_t k = begin; k < end; ++k)
            delays.push_back (windows[k].delay - std::round ((windows[k].delay - windows[begin].delay) / cycle) * cycle);
        auto sorted = delays;
        std::sort (sorted.begin(), sorted.end());
        const double typical = sorted[sorted.size() / 2];
        for (size_t k = begin; k < end; ++k)
        {
            const double moved = std::abs (delays[k - begin] - typical);
            if (moved > j.delayMoved)
            {
                j.delayMoved = moved;
                j.movedAt = windows[k].first;
                j.movedMarks = heard.marks.around (windows[k].first, windows[k].first + (int64_t) windowFrames (heard));
            }
        }
        begin = end;
    }
}
} // namespace

size_t windowsLeft (const Heard& heard)
{
    const size_t window = windowFrames (heard);
    size_t count = 0;
    if (window > 0)
        for (const auto& [from, to] : unmarkedRuns (heard))
            count += (to - from) / window;
    return count;
}

Heard recordUntilJudged (const std::function<Heard()>& take)
{
    Heard all;
    double taken = 0;
    do
    {
        const auto more = take();
        if (more.frames.empty())
            break;
        taken += (double) more.frameCount() / more.rate;
        all.append (more);
    } while (windowsLeft (all) < fewestWindowsJudged && taken < longestRecording);
    return all;
}

Judged typicalLevel (const Heard& heard, int channel, double hz)
{
    Judged j;
    const auto windows = judgedWindows (heard, channel, hz, true, j);
    if (windows.empty())
        return j;
    std::vector<double> levels;
    for (const auto& w : windows)
        levels.push_back (w.amplitude);
    std::sort (levels.begin(), levels.end());
    j.amplitude = levels[levels.size() / 2];
    for (const auto& w : windows)
        if (j.farthestAt < 0 || std::abs (w.amplitude - j.amplitude) > std::abs (j.farthestAmplitude - j.amplitude))
        {
            j.farthestAmplitude = w.amplitude;
            j.farthestAt = w.first;
        }
    j.farthestMarks = heard.marks.around (j.farthestAt, j.farthestAt + (int64_t) windowFrames (heard));
    findDelayMoves (heard, hz, windows, j);
    return j;
}

Judged wholeLevel (const Heard& heard, int channel, double hz)
{
    Judged j;
    const auto windows = judgedWindows (heard, channel, hz, false, j);
    double power = 0;
    for (const auto& w : windows)
        power += w.amplitude * w.amplitude;
    j.amplitude = windows.empty() ? 0.0 : std::sqrt (power / (double) windows.size());
    return j;
}

namespace
{
::testing::AssertionResult enoughJudged (const Judged& level)
{
    if (level.judged >= fewestWindowsJudged)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "too little left to judge (recorded on for up to " << longestRecording << " s): " << level.judged
                                         << " of " << level.windows
                                         << " windows of 50 ms, the rest marked by the peers (xruns of the server)";
}
} // namespace

::testing::AssertionResult carriedWhole (const Judged& level)
{
    if (auto enough = enoughJudged (level); ! enough)
        return enough;
    if (level.longestSilence >= holeFrames)
        return ::testing::AssertionFailure() << "a hole: " << level.longestSilence << " frames of silence from frame " << level.silenceAt
                                             << ", where no mark is (" << level.marksAround << ")";
    if (std::abs (level.farthestAmplitude - level.amplitude) > amplitudeMove * level.amplitude)
        return ::testing::AssertionFailure() << "audio lost or repeated: the tone's amplitude was " << level.farthestAmplitude
                                             << " in the window from frame " << level.farthestAt << ", " << level.amplitude
                                             << " typically, where no mark is (" << level.farthestMarks << ")";
    if (level.delayMoved > delayMoveFrames)
        return ::testing::AssertionFailure() << "audio lost or repeated: the tone's delay moved by " << level.delayMoved
                                             << " frames in the window from frame " << level.movedAt << ", where no mark is ("
                                             << level.movedMarks << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult levelNear (const Judged& level, double expected, double tolerance)
{
    if (auto whole = carriedWhole (level); ! whole)
        return whole;
    if (std::abs (level.amplitude - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "amplitude " << level.amplitude << ", expected " << expected << " +- " << tolerance
                                         << " (over " << level.judged << " of " << level.windows << " windows)";
}

::testing::AssertionResult levelBelow (const Judged& level, double limit)
{
    if (auto enough = enoughJudged (level); ! enough)
        return enough;
    if (level.amplitude < limit)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "amplitude " << level.amplitude << ", expected below " << limit << " (over "
                                         << level.judged << " of " << level.windows << " windows)";
}

Pulses readPulses (const std::string& path, const Marks& marks)
{
    Pulses pulses;
    std::ifstream in (path);
    std::vector<std::pair<long, int64_t>> heard; // delay, frame
    std::vector<int64_t> sent;
    int64_t listenedTo = -1;
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream words (line);
        std::string kind;
        words >> kind;
        long delay = 0;
        int64_t frame = 0;
        if (kind == "heard" && words >> delay >> frame)
            heard.emplace_back (delay, frame);
        else if (kind == "sent" && words >> frame)
            sent.push_back (frame);
        else if (kind == "listened" && words >> frame)
            listenedTo = frame;
    }
    std::map<long, size_t> counts;
    std::set<int64_t> arrived; // the frames the heard pulses were sent at
    for (const auto& [delay, frame] : heard)
    {
        ++pulses.heard;
        ++counts[delay];
        arrived.insert (frame - delay);
        if (! marks.touches (frame - delay, frame + 1))
            pulses.delays.push_back (delay);
    }
    if (counts.empty())
        return pulses;
    const long usual = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; })->first;
    for (const int64_t frame : sent)
    {
        if (frame + usual >= listenedTo || marks.touches (frame, frame + usual + 1))
            continue;
        ++pulses.sentJudged;
        if (arrived.count (frame) == 0)
            pulses.lost.push_back (frame);
    }
    return pulses;
}

Pulses pulsesThrough (const JackServer& server, const std::string& into, const std::string& from, const std::string& file,
                      size_t wanted)
{
    constexpr double seconds = 3.0;
    Pulses all;
    for (double taken = 0; taken < longestRecording && all.delays.size() < wanted; taken += seconds)
    {
        JackPeer pulser (server, "pulser", { "--pulse", into, "--listen", from, "--period", "4800", "--seconds",
                                             std::to_string (seconds), "--out", file });
        if (! pulser.waitUntilDone (30000))
            break;
        const auto pulses = readPulses (file, pulser.marks());
        all.delays.insert (all.delays.end(), pulses.delays.begin(), pulses.delays.end());
        all.heard += pulses.heard;
        all.lost.insert (all.lost.end(), pulses.lost.begin(), pulses.lost.end());
        all.sentJudged += pulses.sentJudged;
    }
    return all;
}

::testing::AssertionResult pulsesJudged (const Pulses& pulses, size_t wanted)
{
    if (pulses.delays.size() < wanted)
        return ::testing::AssertionFailure() << "too little left to judge (recorded on for up to " << longestRecording << " s): " << pulses.delays.size()
                                             << " of " << pulses.heard << " pulses";
    if (! pulses.lost.empty())
        return ::testing::AssertionFailure() << pulses.lost.size() << " of " << pulses.sentJudged
                                             << " pulses sent where no mark is were not heard, the first sent at frame "
                                             << pulses.lost.front();
    return ::testing::AssertionSuccess();
}

void PhaseWindows::append (const PhaseWindows& more)
{
    judged.insert (judged.end(), more.judged.begin(), more.judged.end());
    measured += more.measured;
    if (more.longestSilence > longestSilence)
    {
        longestSilence = more.longestSilence;
        silenceAt = more.silenceAt;
        marksAround = more.marksAround;
    }
}

PhaseWindows readPhaseWindows (const std::string& path, const Marks& marks, size_t skipFirst, double present)
{
    PhaseWindows windows;
    std::ifstream in (path);
    std::vector<std::pair<int64_t, int64_t>> silences; // first frame, length
    size_t index = 0;
    int64_t from = -1; // the first window kept: the tone is there from then on
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream words (line);
        if (line.rfind ("silence", 0) == 0)
        {
            std::string kind;
            int64_t first = 0, length = 0;
            if (words >> kind >> first >> length)
                silences.emplace_back (first, length);
            continue;
        }
        double amplitude = 0, delay = 0;
        int64_t first = 0;
        if (! (words >> amplitude >> delay >> first))
            continue;
        if (index++ < skipFirst || (from < 0 && amplitude < present))
            continue;
        if (from < 0)
            from = first;
        ++windows.measured;
        if (! marks.touches (first, first + 4800))
            windows.judged.emplace_back (amplitude, delay);
    }
    if (from < 0)
        return windows;
    // Each run's longest part after `from` that no mark touches.
    for (auto [first, length] : silences)
    {
        int64_t at = std::max (first, from);
        const int64_t end = first + length;
        while (at < end)
        {
            int64_t stop = end;
            for (const auto& [a, b] : marks.spans)
                if (a < stop && b > at)
                {
                    if (a <= at)
                    {
                        at = b; // inside a mark: on after it
                        stop = -1;
                        break;
                    }
                    stop = std::min (stop, a);
                }
            if (stop < 0)
                continue;
            if ((size_t) (stop - at) > windows.longestSilence)
            {
                windows.longestSilence = (size_t) (stop - at);
                windows.silenceAt = at;
                windows.marksAround = marks.around (at, stop);
            }
            at = stop;
        }
    }
    return windows;
}

int64_t jackFrameOfInput (const AudioTimeStamp& inputTime, int period)
{
    if ((inputTime.mFlags & kAudioTimeStampWordClockTimeValid) == 0)
        return -1;
    return (int64_t) inputTime.mWordClockTime - period;
}

std::string temporaryFolder (const char* tag)
{
    std::string pattern = std::string ("/tmp/pravel-") + tag + "-XXXXXX";
    return mkdtemp (pattern.data());
}
} // namespace pravel::jacktest
