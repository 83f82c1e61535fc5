// A TCP relay for tests of what goes over the wire: it listens on a loopback
// port, forwards every connection made to it to a server on 127.0.0.1, and
// keeps every byte it forwards, each way, for the test to search.
//
//   RecordingRelay relay(server.Port());
//   ASSERT_TRUE(relay.Start());
//   connect to "127.0.0.1/" + std::to_string(relay.Port()) + ":/path.fdb"
//   relay.Recorded().find(marker)
//
// Every method may be called from any thread while the relay runs.
#ifndef VOREL_TEST_RECORDING_RELAY_H
#define VOREL_TEST_RECORDING_RELAY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorel_test {

class RecordingRelay {
public:
    explicit RecordingRelay(int serverPort);
    ~RecordingRelay();  // stops the relay and closes every connection

    // Listens on an ephemeral loopback port and forwards on threads of its
    // own. False (and nothing started) when it cannot listen.
    bool Start();
    int Port() const { return port; }
    // "127.0.0.1/PORT:file", the path of file on the server through the relay.
    std::string PathOf(const std::string& file) const;

    // Every byte forwarded so far, both ways, in the order each direction
    // sent it (client to server first, then server to client).
    std::string Recorded() const;
    // Bytes forwarded from the server to clients so far.
    long long BytesToClient() const { return toClient.load(); }
    // Forgets what was recorded and counted.
    void Clear();
    // From now on, a connection whose client sends these bytes (within one
    // read, or across reads) is closed both ways before they are forwarded:
    // the server never sees them, and the client finds its connection lost.
    void CutWhenSent(const std::string& marker);

    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

private:
    void Accept();
    void Forward(int client);

    int serverPort;
    int port = 0;
    int listener = -1;
    int wake[2] = {-1, -1};  // a pipe that wakes every thread to stop
    mutable std::mutex lock;
    std::string sent;      // client to server
    std::string received;  // server to client
    std::string cut;       // CutWhenSent's marker, empty for none
    std::atomic<long long> toClient{0};
    std::thread acceptor;
    std::vector<std::thread> connections;
};

}  // namespace vorel_test

#endif  // VOREL_TEST_RECORDING_RELAY_H
