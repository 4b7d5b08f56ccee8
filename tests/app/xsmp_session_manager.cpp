// A small X session manager for tests: it speaks XSMP (libSM) to the clients that
// connect to it, as a desktop's session manager does at logout. It prints
// "ready <address>" (the address is the clients' SESSION_MANAGER), then writes one
// line per event to the file named by its argument: "registered", "saved" (a client
// finished saving itself), "closed". The line "logout" on its standard input asks
// every client to save itself for a shutdown, allowing interaction; each that has
// saved is told to die. It ends with its standard input.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* events = nullptr;
// A connection enters this list once its ICE setup is accepted, and its client enters the next
// list only when it registers. Both hold handles owned by libICE and libSM, so a handle must be
// erased here when it is cleaned up or closed.
std::vector<IceConn> connections;
std::vector<SmsConn> clients;
char clientId[] = "1merivane-test-client";

// Flushes after each line, so a test that watches the file sees an event as soon as it happens.
void say(const char* line)
{
    std::fprintf(events, "%s\n", line);
    std::fflush(events);
}

// Clients of this machine only; every test runs as the same user.
Bool acceptHost(char*) { return True; }

// The previous id is allocated by libSM and is ours to free; it is null for a client that has
// none. Every client gets the same fixed id, and only from here on does "logout" reach it.
Status registerClient(SmsConn conn, SmPointer, char* previousId)
{
    std::free(previousId);
    SmsRegisterClientReply(conn, clientId);
    clients.push_back(conn);
    say("registered");
    return 1;
}

// Grants interaction at once, without queueing clients that ask at the same time.
void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
// Ignores the flag by which a client asks to cancel the shutdown, so a logout goes on regardless.
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

// Writes "saved" and sends the die message whatever the success flag says.
void saveYourselfDone(SmsConn conn, SmPointer, Bool)
{
    say("saved");
    SmsDie(conn);
}

// Runs inside IceProcessMessages when a client closes in an orderly way. The ICE connection must
// be fetched before SmsCleanUp frees the SmsConn. With shutdown negotiation off,
// IceCloseConnection does not first ask the other side.
void closeConnection(SmsConn conn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    std::erase(clients, conn);
    std::erase(connections, ice);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    say("closed");
}

// The handler owns the array and each property in it. Nothing is stored, which is why
// getProperties answers with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// libSM calls this for each new client. The mask must name every callback filled in below; the
// data pointers are null because the handlers use the globals.
Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    callbacks->register_client = {registerClient, nullptr};
    callbacks->interact_request = {interactRequest, nullptr};
    callbacks->interact_done = {interactDone, nullptr};
    callbacks->save_yourself_request = {saveYourselfRequest, nullptr};
    callbacks->save_yourself_phase2_request = {saveYourselfPhase2Request, nullptr};
    callbacks->save_yourself_done = {saveYourselfDone, nullptr};
    callbacks->close_connection = {closeConnection, nullptr};
    callbacks->set_properties = {setProperties, nullptr};
    callbacks->delete_properties = {deleteProperties, nullptr};
    callbacks->get_properties = {getProperties, nullptr};
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Append mode keeps lines already in the file. A missing argument and a failed open both end
    // in the usage message.
    events = argc > 1 ? std::fopen(argv[1], "a") : nullptr;
    if (!events) {
        std::fprintf(stderr, "usage: xsmp_session_manager EVENTS-FILE\n");
        return 1;
    }
    char error[256] = {};
    if (!SmsInitialize("merivane-test", "1.0", newClient, nullptr, acceptHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int listenerCount = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&listenerCount, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    for (int i = 0; i < listenerCount; ++i)
        IceSetHostBasedAuthProc(listeners[i], acceptHost);
    // The listeners are already open, so a client may connect as soon as it has read this address.
    // The flush matters when stdout is a pipe, which would otherwise hold the line back.
    char* address = IceComposeNetworkIdList(listenerCount, listeners);
    std::printf("ready %s\n", address);
    std::fflush(stdout);
    std::free(address);

    std::string input;
    for (;;) {
        // Rebuilt on each pass, since connections come and go. Slot 0 is standard input, then come
        // the listeners, then the connections: with two listeners, the first connection is slot 3.
        std::vector<pollfd> watched;
        watched.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < listenerCount; ++i)
            watched.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn ice : connections)
            watched.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;

        if (watched[0].revents) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break; // the test went
            input.append(buffer, size_t(n));
            // Handles whole lines and keeps the rest: "log" followed by "out\nx" triggers one
            // logout and leaves "x". The match is exact, and other lines are dropped.
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
                if (input.compare(0, end, "logout") == 0)
                    for (SmsConn client : clients)
                        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
        }
        for (int i = 0; i < listenerCount; ++i) {
            if (!watched[size_t(1 + i)].revents)
                continue;
            IceAcceptStatus accepted;
            IceConn ice = IceAcceptConnection(listeners[i], &accepted);
            if (!ice)
                continue;
            IceConnectStatus status;
            // ICE setup takes several messages, so they are processed until the status is settled;
            // the break stops the loop if the peer disappears midway.
            while ((status = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (IceConnectionStatus(ice) == IceConnectAccepted)
                connections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        // A copy, because closeConnection may erase from the list during IceProcessMessages.
        // Erasing A from A, B would move B to index 0 while its poll result stays one slot further
        // on.
        const std::vector<IceConn> open = connections;
        for (size_t i = 0; i < open.size(); ++i) {
            if (!watched[size_t(1 + listenerCount) + i].revents)
                continue;
            // An I/O error means the client went without closing, so closeConnection has not run
            // and no "closed" line is written. Its clients are cleaned up first, while their ICE
            // connection still exists.
            if (IceProcessMessages(open[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                std::erase_if(clients, [&](SmsConn c) {
                    if (SmsGetIceConnection(c) != open[i])
                        return false;
                    SmsCleanUp(c);
                    return true;
                });
                std::erase(connections, open[i]);
                IceSetShutdownNegotiation(open[i], False);
                IceCloseConnection(open[i]);
            }
        }
    }
    return 0;
}
