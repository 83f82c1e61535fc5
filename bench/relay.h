// A TCP relay for benchmarks: it listens on a loopback port, forwards every
// connection made to it to a server, holds each chunk a chosen delay in each
// direction, and counts round trips.
//
// A round trip is a burst of bytes from a client to the server that follows
// an answer (or opens the connection): bytes a client sends before the server
// has answered anything belong to the burst already counted. A request the
// client holds back and sends with its next one therefore costs nothing,
// which is what a client's user waits for on a network.
//
//   bench::Relay relay("127.0.0.1", 3050);
//   relay.SetDelay(std::chrono::microseconds(500));   // each way
//   if (!relay.Start()) ...;                           // its own thread
//   connect to "127.0.0.1/" + std::to_string(relay.Port()) + ":/path.fdb"
//   const long before = relay.RoundTrips(); ... relay.RoundTrips() - before
//
// Every method may be called from any thread while the relay runs.
#ifndef VOREL_BENCH_RELAY_H
#define VOREL_BENCH_RELAY_H

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace bench {

class Relay {
public:
    // The server the relay forwards to: an IPv4 address and its port.
    Relay(std::string serverAddress, int serverPort);
    ~Relay();  // stops the relay and closes every connection

    // Listens on an ephemeral loopback port and starts forwarding on a
    // thread of its own. False (and nothing started) when it cannot listen.
    bool Start();
    void Stop();

    // The port the relay listens on; 0 before Start.
    int Port() const { return port; }

    // The delay added to each chunk in each direction; applies to chunks
    // read from then on.
    void SetDelay(std::chrono::microseconds oneWay) { delayMicroseconds.store(oneWay.count()); }

    // Round trips on all connections since the start.
    long RoundTrips() const { return roundTrips.load(); }
    // Bytes forwarded each way since the start.
    long long BytesToServer() const { return toServer.load(); }
    long long BytesToClient() const { return toClient.load(); }

    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

private:
    struct Loop;
    void Run();

    std::string serverAddress;
    int serverPort;
    int port = 0;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;  // a pipe that wakes the thread to stop
    std::atomic<long long> delayMicroseconds{0};
    std::atomic<long> roundTrips{0};
    std::atomic<long long> toServer{0}, toClient{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

}  // namespace bench

#endif  // VOREL_BENCH_RELAY_H
