// A relay that keeps the bytes it forwards.
#include "recording_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vorel_test {
namespace {

// The caller owns the returned socket and must close it; on -1 there is nothing to close.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes all of size bytes; false when the peer is gone.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the whole test process. send may take only part of the data, hence
        // the loop.
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

RecordingRelay::RecordingRelay(int serverPort) : serverPort(serverPort) {}

RecordingRelay::~RecordingRelay() {
    // One byte is enough for every thread: nobody reads it, so the pipe stays readable and each
    // poll sees it. The acceptor is joined first because it may still be adding to connections,
    // and the descriptors are closed last because the threads poll them until they end.
    if (wake[1] >= 0) {
        const char stop = 's';
        (void)!write(wake[1], &stop, 1);
    }
    if (acceptor.joinable()) acceptor.join();
    for (std::thread& connection : connections) {
        if (connection.joinable()) connection.join();
    }
    for (int fd : {listener, wake[0], wake[1]}) {
        if (fd >= 0) close(fd);
    }
}

bool RecordingRelay::Start() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || pipe(wake) != 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks a free one and getsockname reads it back.
    // After a failure here the descriptors stay open until the destructor closes them.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { Accept(); });
    return true;
}

std::string RecordingRelay::PathOf(const std::string& file) const {
    return "127.0.0.1/" + std::to_string(port) + ":" + file;
}

std::string RecordingRelay::Recorded() const {
    std::lock_guard<std::mutex> held(lock);
    return sent + received;
}

void RecordingRelay::Clear() {
    // The marker set by CutWhenSent is left in place, so a cut can still happen after a Clear.
    std::lock_guard<std::mutex> held(lock);
    sent.clear();
    received.clear();
    toClient = 0;
}

void RecordingRelay::Accept() {
    for (;;) {
        pollfd waiting[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so a connection that arrives together with the stop is not
        // accepted.
        if (waiting[1].revents != 0) return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Only this thread adds threads; the destructor joins them after it.
        connections.emplace_back([this, client] { Forward(client); });
    }
}

void RecordingRelay::CutWhenSent(const std::string& marker) {
    std::lock_guard<std::mutex> held(lock);
    cut = marker;
}

void RecordingRelay::Forward(int client) {
    const int server = ConnectTo(serverPort);
    if (server < 0) {
        close(client);
        return;
    }
    char buffer[65536];
    for (bool open = true; open;) {
        pollfd waiting[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waiting, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waiting[2].revents != 0) break;
        for (int side = 0; side < 2 && open; ++side) {
            // Any event counts, not just POLLIN: a hangup or an error also goes to recv, whose
            // result of 0 or less ends the loop.
            if (waiting[side].revents == 0) continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t got = recv(from, buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = false;
                break;
            }
            bool cutHere = false;
            {
                std::lock_guard<std::mutex> held(lock);
                std::string& recorded = side == 0 ? sent : received;
                const std::size_t before = recorded.size();
                // Recorded before it is forwarded, so a client that has its answer finds those
                // bytes in Recorded(), and a read that is cut is recorded too.
                recorded.append(buffer, static_cast<std::size_t>(got));
                // Searched from where the marker could start in this read.
                const std::size_t from = before > cut.size() ? before - cut.size() : 0;
                // With 100 bytes recorded before and a 10-byte marker, the search starts at 90 and
                // finds a marker that began at 96 in the previous read.
                cutHere = side == 0 && !cut.empty() && recorded.find(cut, from) != std::string::npos;
            }
            if (cutHere) {
                open = false;
                break;
            }
            if (side == 1) toClient += got;
            open = WriteAll(to, buffer, static_cast<std::size_t>(got));
        }
    }
    // Every way out of the loop ends here, so when one side closes, the other loses its connection
    // as well.
    close(client);
    close(server);
}

}  // namespace vorel_test
