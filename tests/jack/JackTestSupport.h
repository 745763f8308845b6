#pragma once

// JACK for the tests: a JACK2 server of the test's own (the dummy backend under a unique name, stopped
// by its process id) and programs other than PRAVEL played by python3-jack-client.

#include <CoreAudio/CoreAudioTypes.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pravel::jacktest
{
// True when jackd and Debian's python3 with the JACK client module are installed.
bool jackAvailable();

class JackServer
{
public:
    // Takes a name from the tests' pool (waits while every name is in use by another run).
    explicit JackServer (int rate = 48000, int period = 256);
    ~JackServer();

    // Starts jackd and waits until a client can join; false when it did not come up.
    bool start();
    // Ends it at once (SIGKILL), as a crash would, and waits for it.
    void kill();
    // Stops it for a while (SIGSTOP, then SIGCONT), as a machine too busy to run it would.
    void pause (int milliseconds);
    // Ends it (SIGTERM) and waits for it; a server killed and not started again is started and
    // ended so, which frees its entry in JACK's list of servers.
    void stop();
    bool running() const { return pid > 0; }
    pid_t processID() const { return pid; }
    // What jackd printed since it was last started (standard output and error).
    std::string log() const;

private:
    int lockFd = -1; // before `name`, which fills it

public:
    const std::string name;
    const int rate, period;

private:
    std::string logPath() const;

    pid_t pid = 0;
    bool killed = false;
};

// The frames of JACK's frame time not to be judged: what peers marked (jack_peer.py's Marks: around
// each xrun the server told of, around each cycle a peer missed or ran too late to know its frame, and
// after the machine held a peer back), and what PRAVEL's own threads in this process recorded as held
// back by the machine (audioclock::HeldFrames: a client of ours that read a cycle out of turn, an IO
// engine held past the JACK cycle that read its output; not what they recorded as late by their own
// doing). A server's frame time is taken as a count
// from its start (the tests' servers are young).
struct Marks
{
    std::vector<std::pair<int64_t, int64_t>> spans; // [from, to)
    // The peer's cycles as it went: frame and time on the monotonic clock (seconds).
    std::vector<std::pair<int64_t, double>> seen;
    int64_t start = -1; // --record: the frame of the first frame written to --out

    bool touches (int64_t from, int64_t to) const;
    // The marks nearest a run of frames [from, to) on each side, for a failure's message.
    std::string around (int64_t from, int64_t to) const;
    void add (const Marks& other); // spans already there are not added again
    int64_t lastSeen() const { return seen.empty() ? -1 : seen.back().first; }
};

// What PRAVEL's threads recorded as held back since PRAVEL last joined a server: those in this process,
// and those of the built program that writes its record to the file given here (the world's
// "heldFramesFile"; empty: none). With `upTo`, waits (a few seconds at most) until that file tells of
// every frame up to it.
void readHeldFramesOf (const std::string& path);
Marks heldByTheMachine (int64_t upTo = -1);

// No JACK process callback of PRAVEL's in this process waited (a lock, a sleep) since the simulated
// server started: PRAVEL's own stall, which a peer that runs after it in JACK's graph cannot tell from
// the machine's, and which PRAVEL's record of held frames does not excuse.
::testing::AssertionResult noCallbackWaited();
// Nor computed for longer than its period: PRAVEL's own stall, which its record of held frames tells as
// such and does not excuse, but which the server's xruns it causes would.
::testing::AssertionResult noCallbackOverran();
// No span recorded late by PRAVEL's own doing (a callback or an engine's cycle that computed too long,
// or waited), in this process or in the built program's record file (readHeldFramesOf): a dropout the
// user hears, which the peers' marks around the xruns it causes would otherwise excuse.
::testing::AssertionResult noOwnStallRecorded();

// A program played by tests/jack/jack_peer.py (see its options). Every peer marks the frames not to be
// judged into a file of its own.
class JackPeer
{
public:
    JackPeer (const JackServer& server, const std::string& name, const std::vector<std::string>& arguments);
    ~JackPeer();

    ::testing::AssertionResult waitUntilReady (int timeoutMs = 10000); // it printed "ready"; else what it printed
    ::testing::AssertionResult waitUntilDone (int timeoutMs = 20000); // it exited (with status 0); else how
    void stop();                                 // SIGTERM, then waits
    pid_t processID() const { return pid; }

    // What it marked so far, with what PRAVEL's threads recorded (heldByTheMachine; once it ended, of
    // every frame it saw).
    Marks marks() const;
    // What it marked of every frame up to `frame`: waits until it has run long enough past it for a
    // late-told xrun to be in (or has ended).
    Marks marksUntil (int64_t frame);

private:
    pid_t pid = 0;
    int output = -1;
    std::string printed;
    int status = -1;
    std::string marksPath, errorsPath;
    int rate = 48000;
};

// What every peer still running marked of every frame up to `frame`.
Marks marksOfRunningPeers (int64_t frame);

// What was heard, frame by frame, with the JACK frame each frame belongs to, and the marks of the peers
// that played or recorded it. Judged in windows of 50 ms (a whole number of cycles of every tone used)
// laid along the frames no mark touches.
struct Heard
{
    std::vector<float> samples; // interleaved
    int channels = 1;
    double rate = 48000;
    std::vector<int64_t> frames; // per frame
    Marks marks;

    // Frames that follow each other from `first`.
    static Heard from (std::vector<float> interleaved, int channels, double rate, int64_t first, Marks marks);
    // The last `seconds` of it.
    Heard last (double seconds) const;
    // Another recording of the same channels after this one (its frames need not follow on); the marks
    // are joined.
    void append (const Heard& more);
    size_t frameCount() const { return frames.size(); }
};

// A tone's amplitude over the windows judged: typical (the median, for a level) or as a whole (the root
// of the mean power, for what must be absent), with how many windows were judged of how many, and the
// longest run of silence with sound on both sides, as much of it as no mark touches (a hole, where the
// tone is carried; silence at the start or the end of a recording is none). Loss that is not silence
// (a period played twice, a stale lap of a ring, a block shifted) keeps a median: so each window is
// judged too, by its amplitude and by the tone's delay against JACK's frame time, which is the same in
// every window of a run of frames no mark touches (the latency never changes).
struct Judged
{
    double amplitude = 0;
    size_t judged = 0, windows = 0;
    size_t longestSilence = 0;
    int64_t silenceAt = -1; // its first frame
    std::string marksAround; // the marks nearest it
    // The window farthest from the typical amplitude, and the one whose delay is farthest from its
    // run's (in frames, modulo a period of the tone), each with its first frame and the marks nearest.
    double farthestAmplitude = 0;
    int64_t farthestAt = -1;
    std::string farthestMarks;
    double delayMoved = 0;
    int64_t movedAt = -1;
    std::string movedMarks;
};
Judged typicalLevel (const Heard& heard, int channel, double hz);
Judged wholeLevel (const Heard& heard, int channel, double hz);

// At least this many windows (0.3 s) judged, or the check (once recorded on) fails as having too little
// to judge.
constexpr size_t fewestWindowsJudged = 6;
// A run of silence this long where a tone is carried is a hole: audio lost (no tone of the tests holds
// two samples this small in a row).
constexpr size_t holeFrames = 4;
// A window whose tone is this many frames off its run's delay, or whose amplitude is this far off the
// typical one, lost or repeated audio: a period played twice moves the delay of a window of 50 ms by
// about a frame, or its amplitude by more than a tenth (a lone one-frame pulse in it moves the delay by
// a twentieth of a frame).
constexpr double delayMoveFrames = 0.25;
constexpr double amplitudeMove = 0.03; // of the typical amplitude
// Samples this small are silence.
constexpr float silenceFloor = 1.0e-6f;
// A tone carried: enough judged, no hole in it, and in every window its typical amplitude and its run's delay.
::testing::AssertionResult carriedWhole (const Judged& level);
// A tone carried whole at a level; a tone absent (enough judged).
::testing::AssertionResult levelNear (const Judged& level, double expected, double tolerance);
::testing::AssertionResult levelBelow (const Judged& level, double limit);

// A check with too little left to judge records on: `take` gives one recording after another until
// fewestWindowsJudged windows of them are left to judge, or until this many seconds were taken.
constexpr double longestRecording = 10.0;
size_t windowsLeft (const Heard& heard); // windows of 50 ms no mark touches
Heard recordUntilJudged (const std::function<Heard()>& take);

// Pulses a --pulse peer sent and heard: each heard one's delay (its heard frame modulo the pulses'
// period); those whose way (sent to heard) a mark touches are left out. A pulse sent after its ports
// were connected, whose way at the usual delay no mark touches and ended while the peer listened, and
// that was not heard, is lost.
struct Pulses
{
    std::vector<long> delays; // judged
    size_t heard = 0;
    std::vector<int64_t> lost; // the frames they were sent at
    size_t sentJudged = 0;
};
Pulses readPulses (const std::string& path, const Marks& marks);
// Pulses of --pulse peers sent into `into` every 4800 frames and heard from `from`, 3 s at a time, until
// `wanted` were judged or longestRecording seconds were taken (a loaded machine's xruns mark many);
// `file` is the peers' --out.
Pulses pulsesThrough (const JackServer& server, const std::string& into, const std::string& from, const std::string& file,
                      size_t wanted = 10);
// At least `wanted` pulses judged, and none lost.
::testing::AssertionResult pulsesJudged (const Pulses& pulses, size_t wanted = 10);

// Windows a --phase peer measured: amplitude and delay, with the first frame; those a mark touches
// are left out, and so are the first `skipFirst` and those before the first at `present` or more (the
// tone may come a little after the peer starts). The longest run of silence it heard from there on,
// where no mark touches it, is a hole.
struct PhaseWindows
{
    std::vector<std::pair<double, double>> judged; // amplitude, delay
    size_t measured = 0;
    size_t longestSilence = 0;
    int64_t silenceAt = -1; // its first frame
    std::string marksAround; // the marks nearest it
    void append (const PhaseWindows& more);
};
PhaseWindows readPhaseWindows (const std::string& path, const Marks& marks, size_t skipFirst = 0, double present = 0.0);

// The JACK frame of the first frame of an input block of a device that JACK feeds: the input time
// stamp's word clock time (the audio clock's frame) less JACK's period (JackBridge.h); -1 without one.
int64_t jackFrameOfInput (const AudioTimeStamp& inputTime, int period);

// The ports of a client, as JACK lists them ("client:port"), and the ports each is connected to.
std::vector<std::string> portsOf (const std::string& server, const std::string& client);
std::vector<std::string> connectionsOf (const std::string& server, const std::string& port);
std::vector<std::string> clientsOf (const std::string& server); // every client that has ports
bool connectPorts (const std::string& server, const std::string& from, const std::string& to);

// Reads float32 samples written by a peer's --out.
std::vector<float> readSamples (const std::string& path);
// The amplitude of `hz` in one channel of interleaved samples (Goertzel over the whole run).
double toneAmplitude (const std::vector<float>& interleaved, int channels, int channel, double hz, double rate);

// A fresh temporary folder; removed by the caller.
std::string temporaryFolder (const char* tag);
} // namespace pravel::jacktest
