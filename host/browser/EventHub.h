#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The fan-out behind the bridge's event stream: every published event goes to
// each open stream, in publishing order. A stream belongs to a page (an id the
// page chose; may be empty); the streams of a closed page end. Any thread may
// publish; each stream is read by the one thread that serves it.
class EventHub {
public:
    // One server-sent event: `name` empty for a plain message.
    struct Event {
        std::string name;
        std::string data;
    };
    class Stream;

    // Events a stream may hold unread before it is dropped as too slow.
    static constexpr std::size_t kStreamBacklog = 4096;

    // Opens a stream for `page`; it receives the events published from now on.
    // Every stream opened must be closed once its connection is done. Null
    // when `most` streams are open already.
    std::shared_ptr<Stream> open(const std::string& page,
                                 std::size_t most = static_cast<std::size_t>(-1));
    // Ends `stream` (its connection is done).
    void close(const std::shared_ptr<Stream>& stream);
    void publish(const Event& event);
    // Waits up to `timeout` for events of `stream` and moves them to `out`.
    // False once the stream has ended (closed, dropped, its page closed, or
    // the hub shut down) and nothing is left to read.
    bool wait(Stream& stream, std::vector<Event>& out, std::chrono::milliseconds timeout);
    // Ends the streams of `page`.
    void closePage(const std::string& page);
    // Number of open streams whose page is not in `closedPages`.
    std::size_t openStreamsExcept(const std::set<std::string>& closedPages);
    // Sends `last` to every stream, then ends them all; later streams end at once.
    void shutDown(const Event& last);
    // Waits up to `timeout` until every stream opened has been closed; false
    // when some are still open then.
    bool waitUntilAllClosed(std::chrono::milliseconds timeout);

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Stream>> streams;  // those still receiving events
    std::size_t unclosed = 0;                      // opened and not yet closed
    bool down = false;
};

class EventHub::Stream {
private:
    friend class EventHub;
    std::string page;
    std::deque<Event> pending;
    bool ended = false;
    bool closed = false;
};
