// The relay's thread: one poll loop over the listening socket and both ends
// of every connection. Each chunk read is queued for the other end with the
// time it may leave; writes never block, so a slow reader on one side holds
// up nothing else.
#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <deque>
#include <list>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 64 * 1024;

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One way of a connection: what was read from `from` and waits to be
// written to `to`.
struct Way {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool ended = false;  // `from` closed its end

    bool Due(Clock::time_point now) const { return !queue.empty() && queue.front().due <= now; }
};

struct Connection {
    Way up;                // client to server
    Way down;              // server to client
    bool inBurst = false;  // the client has sent since the server last answered

    // Over once one end closed and what it sent has reached the other.
    bool Over() const { return (up.ended && up.queue.empty()) || (down.ended && down.queue.empty()); }
};

void NoDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
}

// Writes the due chunks of the way until the socket would block. False when
// the socket refused them for good.
bool Flush(Way& way, Clock::time_point now) {
    while (way.Due(now)) {
        Chunk& chunk = way.queue.front();
        const ssize_t n = send(way.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        chunk.sent += static_cast<std::size_t>(n);
        if (chunk.sent == chunk.bytes.size()) way.queue.pop_front();
    }
    return true;
}

// Reads what is waiting on the way's source into its queue. Returns the
// bytes read; 0 when nothing was there or the source ended.
std::size_t Take(Way& way, Clock::time_point due) {
    Chunk chunk;
    chunk.due = due;
    chunk.bytes.resize(kReadSize);
    const ssize_t n = recv(way.from, chunk.bytes.data(), chunk.bytes.size(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        way.ended = true;
        return 0;
    }
    if (n < 0) return 0;
    chunk.bytes.resize(static_cast<std::size_t>(n));
    way.queue.push_back(std::move(chunk));
    return static_cast<std::size_t>(n);
}

}  // namespace

Relay::Relay(std::string serverAddress, int serverPort)
    : serverAddress(std::move(serverAddress)), serverPort(serverPort) {}

Relay::~Relay() { Stop(); }

bool Relay::Start() {
    if (thread.joinable()) return true;
    listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipeEnds[2];
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(pipeEnds) != 0) {
        close(listener);
        listener = -1;
        return false;
    }
    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];
    port = ntohs(address.sin_port);
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void Relay::Stop() {
    if (!thread.joinable()) return;
    stopping = true;
    const char wake = 0;
    while (write(wakeWrite, &wake, 1) < 0 && errno == EINTR) {
    }
    thread.join();
    close(listener);
    close(wakeRead);
    close(wakeWrite);
    listener = wakeRead = wakeWrite = -1;
    port = 0;
}

void Relay::Run() {
    std::list<Connection> connections;
    std::vector<pollfd> polled;
    std::vector<Way*> ways;  // the way each polled socket after the first two reads or writes
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        polled.assign({{wakeRead, POLLIN, 0}, {listener, POLLIN, 0}});
        ways.clear();
        Clock::time_point next = Clock::time_point::max();
        for (Connection& c : connections) {
            for (Way* way : {&c.up, &c.down}) {
                short events = way->ended ? 0 : POLLIN;
                if (way->Due(now)) events |= POLLOUT;
                // Reading and writing are polled on different sockets: the
                // source for reading, the destination for writing.
                polled.push_back({way->from, static_cast<short>(events & POLLIN), 0});
                ways.push_back(way);
                polled.push_back({way->to, static_cast<short>(events & POLLOUT), 0});
                ways.push_back(way);
                if (!way->queue.empty() && way->queue.front().due > now) next = std::min(next, way->queue.front().due);
            }
        }
        timespec wait = {};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &wait;
        }
        if (ppoll(polled.data(), polled.size(), timeout, nullptr) < 0 && errno != EINTR) break;
        if (polled[0].revents != 0) break;
        const Clock::time_point due = Clock::now() + std::chrono::microseconds(delayMicroseconds.load());
        if (polled[1].revents & POLLIN) {
            const int client = accept(listener, nullptr, nullptr);
            if (client >= 0) {
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address = {};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(serverPort));
                inet_pton(AF_INET, serverAddress.c_str(), &address.sin_addr);
                if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    NoDelay(client);
                    NoDelay(server);
                    connections.emplace_back();
                    Connection& c = connections.back();
                    c.up.from = c.down.to = client;
                    c.up.to = c.down.from = server;
                } else {
                    if (server >= 0) close(server);
                    close(client);
                }
            }
        }
        // Reads first, so that a burst and its answer are told apart in the
        // order they arrived; then the writes that are due.
        for (std::size_t i = 2; i < polled.size(); i += 2) {
            if (polled[i].revents == 0) continue;
            Way& way = *ways[i - 2];
            const std::size_t n = Take(way, due);
            if (n == 0) continue;
            // Which connection this way belongs to: the two ways of one
            // connection sit next to each other.
            Connection* owner = nullptr;
            for (Connection& c : connections)
                if (&c.up == &way || &c.down == &way) owner = &c;
            if (&owner->up == &way) {
                toServer += static_cast<long long>(n);
                if (!owner->inBurst) ++roundTrips;
                owner->inBurst = true;
            } else {
                toClient += static_cast<long long>(n);
                owner->inBurst = false;
            }
        }
        const Clock::time_point written = Clock::now();
        for (auto c = connections.begin(); c != connections.end();) {
            const bool open = Flush(c->up, written) && Flush(c->down, written);
            if (!open || c->Over()) {
                close(c->up.from);
                close(c->up.to);
                c = connections.erase(c);
            } else {
                ++c;
            }
        }
    }
    for (Connection& c : connections) {
        close(c.up.from);
        close(c.up.to);
    }
}

}  // namespace bench
