#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

// What one connection to the bridge may take.
struct ConnectionLimits {
    // A request's line and headers must arrive within this time of its first byte.
    std::chrono::milliseconds headTime{5000};
    // Its body within this time of the end of its headers.
    std::chrono::milliseconds bodyTime{60000};
    // Longest wait for any one byte of a request.
    std::chrono::milliseconds stallTime{5000};
    // A connection kept open waits this long for its next request.
    std::chrono::milliseconds idleTime{5000};
    // A write that cannot go on for this long ends the connection.
    std::chrono::milliseconds writeTime{5000};
    // Requests served on one connection before it is closed.
    std::size_t requestsPerConnection = 100;
    // Connections open at once, in all and from one client address.
    std::size_t connections = 32;
    std::size_t connectionsPerClient = 24;
};

// The bridge's HTTP server: the library's request handling with our own
// connection handling around it. Every connection has a worker thread of its
// own (the pool holds one more thread than `connections`), reads have
// deadlines, and when a bound on connections is reached the connection that
// has waited longest for its next request is closed to make room for the
// newcomer (one whose request is arriving only when no other waits; its
// request then never runs); when none can be closed the newcomer gets 503.
class BridgeServer : public httplib::Server {
public:
    explicit BridgeServer(ConnectionLimits limits);
    ~BridgeServer() override;

    // Wakes every connection that waits for a request and stops listening;
    // requests under way end on their own (see Server::stop).
    void shutDown();

    // Connections open now (for tests).
    std::size_t openConnections();

    struct Connection {
        int socket = -1;
        std::string client;
        enum class State {
            kWaiting,    // for the first byte of a request
            kReading,    // a request's head, from its first byte
            kAnswering,  // from the end of the head: never closed to make room
        };
        State state = State::kWaiting;
        // When the connection began to wait, or its request's first byte came.
        std::chrono::steady_clock::time_point since;
    };

private:
    bool process_and_close_socket(socket_t sock) override;
    // Registers a new connection; false when no room can be made.
    bool admit(std::list<Connection>::iterator& entry, int sock, const std::string& client);
    void release(std::list<Connection>::iterator entry);
    // Moves the connection into state; false when it was closed to make room.
    bool enter(std::list<Connection>::iterator entry, Connection::State state);
    // Closes (for reading and writing) the oldest idle connection among those
    // `matches` selects; false when there is none. Under `mutex`.
    template <typename Match>
    bool closeOldestIdle(Match matches);

    const ConnectionLimits limits;
    int wakeFd = -1;  // readable once the server is shutting down
    std::mutex mutex;
    std::list<Connection> connections;  // socket -1: closed to make room, ending

    friend class ConnectionStream;
};
