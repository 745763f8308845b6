#pragma once

// JACK for the tests: a JACK2 server of the test's own (the dummy backend under a unique name, stopped
// by its process id) and programs other than PRAVEL played by python3-jack-client.

#include <sys/types.h>

#include <string>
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

// A program played by tests/jack/jack_peer.py (see its options).
class JackPeer
{
public:
    JackPeer (const JackServer& server, const std::string& name, const std::vector<std::string>& arguments);
    ~JackPeer();

    bool waitUntilReady (int timeoutMs = 10000); // it printed "ready"
    bool waitUntilDone (int timeoutMs = 20000);  // it exited (with status 0)
    void stop();                                 // SIGTERM, then waits
    pid_t processID() const { return pid; }

private:
    pid_t pid = 0;
    int output = -1;
    std::string printed;
    int status = -1;
};

// The ports of a client, as JACK lists them ("client:port"), and the ports each is connected to.
std::vector<std::string> portsOf (const std::string& server, const std::string& client);
std::vector<std::string> connectionsOf (const std::string& server, const std::string& port);
std::vector<std::string> clientsOf (const std::string& server); // every client that has ports
bool connectPorts (const std::string& server, const std::string& from, const std::string& to);

// Reads float32 samples written by a peer's --out.
std::vector<float> readSamples (const std::string& path);
// The amplitude of `hz` in one channel of interleaved samples (Goertzel over the whole run).
double toneAmplitude (const std::vector<float>& interleaved, int channels, int channel, double hz, double rate);

// The median of the tone's amplitude over 100 ms windows: a machine too busy for real time may drop a
// period now and then (a JACK xrun), which leaves the typical level as it is.
double typicalToneAmplitude (const std::vector<float>& interleaved, int channels, int channel, double hz, double rate);

// A fresh temporary folder; removed by the caller.
std::string temporaryFolder (const char* tag);
} // namespace pravel::jacktest
