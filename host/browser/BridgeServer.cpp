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
#include <string>
#include <string_view>

#include "host/browser/BridgeHttp.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A whole reply sent without the library: its Content-Length is the body's.
std::string cannedReply(std::string_view statusLine, std::string_view headers,
                        std::string_view body) {
    std::string reply;
    reply.append(statusLine).append("\r\n").append(headers);
    reply.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
    reply.append(body);
    return reply;
}

const std::string& refusal() {
    static const std::string reply = cannedReply(
        "HTTP/1.1 503 Service Unavailable",
        "Content-Type: application/json\r\n"
        "Cache-Control: no-store\r\n"
        "Retry-After: 1\r\n"
        "Connection: close\r\n",
        "{\"error\": \"the host has too many connections open\"}\r\n");
    return reply;
}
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
void answerAndDrain(int sock, const std::string& answer) {
    (void)send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    answerAndDrain(sock, refusal());
    close(sock);
}

}  // namespace

// One connection as the library's request handling sees it: buffered reads
// with the deadlines of the limits, writes that give up after writeTime.
class ConnectionStream final : public httplib::Stream {
public:
    // sock is the connection's own socket: the entry's copy is the server's,
    // read and written under its mutex.
    ConnectionStream(BridgeServer& server, std::list<BridgeServer::Connection>::iterator entry,
                     int sock)
        : server(server), entry(entry), sock(sock) {}

    // Waits for the first byte of the next request (idleTime), then starts
    // its head's deadline. False when none comes, the server shuts down or
    // the connection was closed to make room.
    bool waitForRequest() {
        using State = BridgeServer::Connection::State;
        if (begin == end &&
            (!server.enter(entry, State::kWaiting) ||
             !waitFor(sock, POLLIN, server.wakeFd, server.limits.idleTime))) {
            return false;
        }
        if (!server.enter(entry, State::kReading)) {
            return false;
        }
        deadline = Clock::now() + server.limits.headTime;
        inHead = true;
        headEnd = 0;
        head = HeadMeter();
        return true;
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
        if (inHead && !watchHead(buffer + begin, count)) {
            if (headRefused) {
                // A head beyond its bounds is answered here; the library's
                // own answer finds the connection closed for writing.
                answerAndDrain(sock, headTooLargeAnswer());
            }
            return -1;
        }
        std::memcpy(ptr, buffer + begin, count);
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
    // body's deadline holds and the request is under way, never closed to
    // make room. False when the head goes beyond its bounds (headRefused),
    // or when the connection was closed to make room before its head ended:
    // the head is then never handed over, so the request does not run and
    // its client may safely send it again.
    bool watchHead(const char* data, std::size_t count) {
        static constexpr char kEnd[] = "\n\r\n";
        for (std::size_t i = 0; i < count && inHead; ++i) {
            if (!head.take(data[i])) {
                headRefused = true;
                return false;
            }
            if (data[i] == kEnd[headEnd]) {
                ++headEnd;
            } else {
                headEnd = data[i] == '\n' ? 1 : 0;
            }
            if (headEnd == 3) {
                if (!server.enter(entry, BridgeServer::Connection::State::kAnswering)) {
                    return false;
                }
                inHead = false;
                deadline = Clock::now() + server.limits.bodyTime;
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

bool BridgeServer::enter(std::list<Connection>::iterator entry, Connection::State state) {
    std::lock_guard<std::mutex> lock(mutex);
    if (entry->socket < 0) {
        return false;
    }
    if (state != Connection::State::kAnswering) {
        entry->since = Clock::now();
    }
    entry->state = state;
    return true;
}

// A connection waiting with nothing of its next request arrived goes first;
// one whose request is arriving (bytes arrived or head under way) only when
// there is none such.
template <typename Match>
bool BridgeServer::closeOldestIdle(Match matches) {
    using State = Connection::State;
    const auto arriving = [](const Connection& c) {
        if (c.state == State::kReading) {
            return true;
        }
        pollfd readable{c.socket, POLLIN, 0};
        return poll(&readable, 1, 0) != 0;
    };
    auto oldest = connections.end();
    bool oldestArriving = true;
    for (auto c = connections.begin(); c != connections.end(); ++c) {
        if (c->socket < 0 || (c->state != State::kWaiting && c->state != State::kReading) ||
            !matches(*c)) {
            continue;
        }
        const bool cArriving = arriving(*c);
        if (oldest == connections.end() || (oldestArriving && !cArriving) ||
            (oldestArriving == cArriving && c->since < oldest->since)) {
            oldest = c;
            oldestArriving = cArriving;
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
    entry = connections.insert(connections.end(),
                               Connection{sock, client, Connection::State::kWaiting, Clock::now()});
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
        ConnectionStream stream(*this, entry, sock);
        for (std::size_t served = 0; served < limits.requestsPerConnection; ++served) {
            if (!stream.waitForRequest()) {
                break;
            }
            const bool last = served + 1 == limits.requestsPerConnection ||
                              svr_sock_ == INVALID_SOCKET;
            bool closed = false;
            ok = process_request(stream, last, closed, nullptr);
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
