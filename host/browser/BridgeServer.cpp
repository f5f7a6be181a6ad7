#include "host/browser/BridgeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/browser/BridgeHttp.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char kRefusal[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Cache-Control: no-store\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "Content-Length: 54\r\n"
    "\r\n"
    "{\"error\": \"the host has too many connections open\"}\r\n";
// How long a refused connection is drained, so that its client reads the 503.
constexpr milliseconds kRefusalDrain{100};

std::string addressOf(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

std::string peerOf(int sock, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        port = 0;
        return {};
    }
    return addressOf(address, port);
}

// Waits up to `timeout` for `events` on sock, or for `wakeFd` to become
// readable (then false). True when sock is ready (or hung up).
bool waitFor(int sock, short events, int wakeFd, milliseconds timeout) {
    pollfd fds[2] = {{sock, events, 0}, {wakeFd, POLLIN, 0}};
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::max<long>(left, 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (wakeFd >= 0 && fds[1].revents != 0)) {
            return false;
        }
        return fds[0].revents != 0;
    }
}

// Sends a whole answer and ends the writing side, then drains what the client
// sends for a moment, so that closing does not reset the answer away.
void answerAndDrain(int sock, const char* answer, std::size_t size) {
    (void)send(sock, answer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(sock, SHUT_WR);
    const Clock::time_point end = Clock::now() + kRefusalDrain;
    char sink[4096];
    while (Clock::now() < end &&
           waitFor(sock, POLLIN, -1,
                   std::chrono::duration_cast<milliseconds>(end - Clock::now()))) {
        if (recv(sock, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
            break;
        }
    }
}

// Answers 503 without reading the request, and closes.
void refuse(int sock) {
    answerAndDrain(sock, kRefusal, sizeof kRefusal - 1);
    close(sock);
}

}  // namespace

// One connection as the library's request handling sees it: buffered reads
// with the deadlines of the limits, writes that give up after writeTime.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(BridgeServer& server, std::list<BridgeServer::Connection>::iterator entry)
        : server(server), entry(entry), sock(entry->socket) {}

    // Waits for the first byte of the next request (idleTime), then starts
    // its head's deadline. False when none comes or the server shuts down.
    bool waitForRequest() {
        if (begin == end &&
            !waitFor(sock, POLLIN, server.wakeFd, server.limits.idleTime)) {
            return false;
        }
        deadline = Clock::now() + server.limits.headTime;
        inHead = true;
        headEnd = 0;
        head = HeadMeter();
        return true;
    }
    // The request is answered: the connection waits again and may be closed
    // to make room.
    void requestDone() {
        std::lock_guard<std::mutex> lock(server.mutex);
        entry->busy = false;
        entry->since = Clock::now();
    }

    bool is_readable() const override { return begin < end || waitReadable(); }

    bool is_writable() const override {
        if (!waitFor(sock, POLLOUT, -1, server.limits.writeTime)) {
            return false;
        }
        // Still connected: nothing to read, or what there is can be peeked.
        pollfd readable{sock, POLLIN, 0};
        if (poll(&readable, 1, 0) == 0) {
            return true;
        }
        char byte;
        return recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (headRefused) {
            return -1;
        }
        if (begin == end) {
            if (!waitReadable()) {
                return -1;
            }
            ssize_t count;
            do {
                count = recv(sock, buffer, sizeof buffer, 0);
            } while (count < 0 && errno == EINTR);
            if (count <= 0) {
                return count;
            }
            begin = 0;
            end = static_cast<std::size_t>(count);
        }
        const std::size_t count = std::min(size, end - begin);
        std::memcpy(ptr, buffer + begin, count);
        if (inHead && !watchHead(buffer + begin, count)) {
            // A head beyond its bounds is answered here; the library's own
            // answer finds the connection closed for writing.
            headRefused = true;
            const std::string& answer = headTooLargeAnswer();
            answerAndDrain(sock, answer.data(), answer.size());
            return -1;
        }
        begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (headRefused || !is_writable()) {
            return -1;
        }
        ssize_t count;
        do {
            count = send(sock, ptr, size, MSG_NOSIGNAL);
        } while (count < 0 && errno == EINTR);
        return count;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peerOf(sock, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ip.clear();
            port = 0;
            return;
        }
        ip = addressOf(address, port);
    }
    socket_t socket() const override { return sock; }

private:
    // Waits for more of the request until its deadline, at most stallTime.
    bool waitReadable() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        return waitFor(sock, POLLIN, server.wakeFd, std::min(left, server.limits.stallTime));
    }

    // The head ends with an empty line ("\n" then "\r\n"): from then on the
    // body's deadline holds and the request is under way. False when the head
    // goes beyond its bounds.
    bool watchHead(const char* data, std::size_t count) {
        static constexpr char kEnd[] = "\n\r\n";
        for (std::size_t i = 0; i < count && inHead; ++i) {
            if (!head.take(data[i])) {
                return false;
            }
            if (data[i] == kEnd[headEnd]) {
                ++headEnd;
            } else {
                headEnd = data[i] == '\n' ? 1 : 0;
            }
            if (headEnd == 3) {
                inHead = false;
                deadline = Clock::now() + server.limits.bodyTime;
                std::lock_guard<std::mutex> lock(server.mutex);
                entry->busy = true;
            }
        }
        return true;
    }

    BridgeServer& server;
    std::list<BridgeServer::Connection>::iterator entry;
    const int sock;
    char buffer[4096];
    std::size_t begin = 0;
    std::size_t end = 0;
    Clock::time_point deadline = Clock::now();
    bool inHead = true;
    std::size_t headEnd = 0;
    HeadMeter head;
    bool headRefused = false;
};

BridgeServer::BridgeServer(ConnectionLimits limits) : limits(limits) {
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // One worker for each connection allowed, and one that refuses the next.
    // The library deletes the queue it asked for.
    const std::size_t threads = limits.connections + 1;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

BridgeServer::~BridgeServer() {
    if (wakeFd >= 0) {
        close(wakeFd);
    }
}

void BridgeServer::shutDown() {
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)::write(wakeFd, &one, sizeof one);
    }
    stop();
}

std::size_t BridgeServer::openConnections() {
    std::lock_guard<std::mutex> lock(mutex);
    return connections.size();
}

template <typename Match>
bool BridgeServer::closeOldestIdle(Match matches) {
    auto oldest = connections.end();
    for (auto c = connections.begin(); c != connections.end(); ++c) {
        if (!c->busy && c->socket >= 0 && matches(*c) &&
            (oldest == connections.end() || c->since < oldest->since)) {
            oldest = c;
        }
    }
    if (oldest == connections.end()) {
        return false;
    }
    // Its worker wakes, reads the end and lets the connection go.
    shutdown(oldest->socket, SHUT_RDWR);
    oldest->socket = -1;  // counted no more
    return true;
}

bool BridgeServer::admit(std::list<Connection>::iterator& entry, int sock,
                         const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto counted = [&](auto matches) {
        return static_cast<std::size_t>(std::count_if(
            connections.begin(), connections.end(),
            [&](const Connection& c) { return c.socket >= 0 && matches(c); }));
    };
    const auto sameClient = [&](const Connection& c) { return c.client == client; };
    const auto any = [](const Connection&) { return true; };
    if (counted(sameClient) >= limits.connectionsPerClient && !closeOldestIdle(sameClient)) {
        return false;
    }
    if (counted(any) >= limits.connections && !closeOldestIdle(any)) {
        return false;
    }
    entry = connections.insert(connections.end(), Connection{sock, client, false, Clock::now()});
    return true;
}

void BridgeServer::release(std::list<Connection>::iterator entry) {
    std::lock_guard<std::mutex> lock(mutex);
    connections.erase(entry);
}

bool BridgeServer::process_and_close_socket(socket_t sock) {
    int port = 0;
    const std::string client = peerOf(sock, port);
    std::list<Connection>::iterator entry;
    if (!admit(entry, sock, client)) {
        refuse(sock);
        return false;
    }
    bool ok = true;
    {
        ConnectionStream stream(*this, entry);
        for (std::size_t served = 0; served < limits.requestsPerConnection; ++served) {
            if (!stream.waitForRequest()) {
                break;
            }
            const bool last = served + 1 == limits.requestsPerConnection ||
                              svr_sock_ == INVALID_SOCKET;
            bool closed = false;
            ok = process_request(stream, last, closed, nullptr);
            stream.requestDone();
            if (!ok || closed) {
                break;
            }
        }
    }
    // Out of the list before the socket is closed: a closing for room never
    // reaches a number that the system has given to another file.
    release(entry);
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}
