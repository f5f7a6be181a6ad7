/*
 * Fans each published event out to every stream still in `streams`, under one mutex, with one
 * condition variable woken after each change. A stream leaves `streams` as soon as it ends, but it
 * counts in `unclosed` until close is called on it, so limits and waitUntilAllClosed track
 * connections rather than receivers. A reader loops on wait until it answers false, then calls
 * close.
 */
#include "host/browser/EventHub.h"

#include <algorithm>

std::shared_ptr<EventHub::Stream> EventHub::open(const std::string& page, std::size_t most) {
    auto stream = std::make_shared<Stream>();
    stream->page = page;
    std::lock_guard<std::mutex> lock(mutex);
    // The limit counts streams not yet closed, ended ones included: with most = 2 and two
    // unclosed, a third open answers null and `unclosed` stays 2.
    if (unclosed >= most) {
        return nullptr;
    }
    ++unclosed;
    // After shutDown a new stream is counted but born ended, so its first wait answers false at
    // once; it must still be closed.
    if (down) {
        stream->ended = true;
    } else {
        streams.push_back(stream);
    }
    return stream;
}

void EventHub::close(const std::shared_ptr<Stream>& stream) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stream->ended = true;
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        // `closed` makes a second close harmless: `unclosed` drops only once per stream.
        if (!stream->closed) {
            stream->closed = true;
            --unclosed;
        }
    }
    changed.notify_all();
}

void EventHub::publish(const Event& event) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& stream : streams) {
            // A stream already holding kStreamBacklog unread events loses them all and ends
            // instead of taking this one; its reader's next wait answers false.
            if (stream->pending.size() >= kStreamBacklog) {
                stream->ended = true;  // a reader that stopped reading: dropped
                stream->pending.clear();
            } else if (!stream->ended) {
                stream->pending.push_back(event);
            }
        }
        std::erase_if(streams, [](const auto& stream) { return stream->ended; });
    }
    changed.notify_all();
}

bool EventHub::wait(Stream& stream, std::vector<Event>& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Wakes early once the stream has ended or holds events; on timeout it falls through with
    // whatever is queued.
    changed.wait_for(lock, timeout, [&] { return stream.ended || !stream.pending.empty(); });
    const bool hadEvents = !stream.pending.empty();
    while (!stream.pending.empty()) {
        out.push_back(std::move(stream.pending.front()));
        stream.pending.pop_front();
    }
    // True with an empty `out` after a timeout on a live stream; an ended stream answers true once
    // more for its remaining events, then false.
    return hadEvents || !stream.ended;
}

void EventHub::closePage(const std::string& page) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& stream : streams) {
            if (stream->page == page) {
                stream->ended = true;
            }
        }
        std::erase_if(streams, [](const auto& stream) { return stream->ended; });
    }
    changed.notify_all();
}

// Ended streams are no longer in `streams`, so they never count here.
std::size_t EventHub::openStreamsExcept(const std::set<std::string>& closedPages) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(streams.begin(), streams.end(),
                      [&](const auto& s) { return !closedPages.count(s->page); }));
}

void EventHub::shutDown(const Event& last) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        down = true;
        for (const auto& stream : streams) {
            // `last` is queued past the backlog limit, so every reader receives it from wait
            // before wait answers false.
            stream->pending.push_back(last);
            stream->ended = true;
        }
        streams.clear();
    }
    changed.notify_all();
}

bool EventHub::waitUntilAllClosed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // close notifies after lowering `unclosed`, which rechecks this predicate.
    return changed.wait_for(lock, timeout, [this] { return unclosed == 0; });
}
