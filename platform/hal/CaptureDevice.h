#pragma once

#include "hal/HardwareDevice.h"
#include "hal/JackBridge.h"

#include <map>
#include <string>
#include <vector>

namespace pravel::hal
{
// The application-capture device. Every running application's audio clients play into it; it mixes
// each client that is doing IO, at the client's volume, into the channel pair the client is routed
// to, and offers that as its input. Its custom properties list the clients ('clad'), set client
// volumes ('apsv'), route clients ('rout') and clear its buffers ('clrb'); it announces clients
// that come ('clad'), go ('clrm'), start ('csio') and stop ('csti') doing IO.
//
// Choices of this simulation:
// - A new client is routed to the last channel pair (18 and 19 on a 20-channel device), the pair
//   the mixer gives to applications that no strip captures, at volume 1.
// - Elements naming a client the device does not know (the mixer's placeholder -1 among them), or
//   lacking "cid", "vol" (for 'apsv') or "rt1"/"rt2" (for 'rout'), change nothing; the answer is 0.
// - A routed channel outside the device's inputs is silent; volumes are held to 0 ... 4.
// - Clients are rendered at the moment the input is read, so the device holds no buffered audio:
//   'clrb' answers 0 and changes nothing.
// - A client of a program of the host's JACK server (`throughJack`) renders nothing here: the host
//   connects the program's ports to the device's JACK input ports of the pair the client is routed
//   to, and what arrives there is mixed in at the volume of the client routed to the pair (the
//   parking pair, shared by every program no strip captures, stays at unity). A routing message is
//   announced as a change of 'rout', so the host follows it.
// - Output volume and mute are controls only; they do not scale the captured audio. What is
//   written to the device's own outputs is kept for tests (an output tap) and otherwise dropped.
class CaptureDevice : public HardwareDevice
{
public:
    CaptureDevice (AudioServer& server, AudioObjectID id, const CaptureDeviceDescription& description,
                   const std::vector<ApplicationDescription>& applications);

    // The same device under a new object id: its settings, volume, mute and clients with their
    // routing and volumes, as when the system re-creates the device.
    CaptureDevice (AudioServer& server, AudioObjectID id, CaptureDevice& original);

    struct ClientState
    {
        UInt32 clientID;
        pid_t processID;
        std::string bundleID;
        bool doingIO;
        float volume;
        SInt32 firstChannel, secondChannel;
        bool throughJack = false;
    };

    // One custom message as the device received it: per element of the array, its number values by
    // key (values of other types are left out).
    struct Message
    {
        AudioObjectPropertySelector selector;
        std::vector<std::map<std::string, double>> elements;
    };

    std::vector<ClientState> clients();
    std::vector<Message> messages();
    void clearMessages();
    bool addClient (pid_t processID, const std::string& bundleID, const AudioClientDescription& client);
    bool removeClient (UInt32 clientID);
    void removeClientsOf (pid_t processID);
    bool setClientDoingIO (UInt32 clientID, bool doingIO);

    void readInput (const IOCycle& cycle, float* const* streams) override;

    // What the host's JACK server plays into the device's input channels; null: nothing.
    void setJackBridge (std::shared_ptr<JackBridge> bridge);

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

private:
    struct Client
    {
        ClientState state;
        SignalSource signal;
    };

    CFArrayRef copyClientList();
    OSStatus applyMessage (AudioObjectPropertySelector selector, CFArrayRef elements);
    void applyToClients (AudioObjectPropertySelector selector, CFArrayRef elements);

    std::mutex clientsLock; // taken briefly by the IO thread to mix
    std::vector<Client> clientList;
    std::shared_ptr<JackBridge> jackBridge; // changed only while the device's IO is halted
    std::vector<UInt32> jackStreamChannels;
    std::mutex messagesLock;
    std::vector<Message> messageLog; // for tests
};

} // namespace pravel::hal
