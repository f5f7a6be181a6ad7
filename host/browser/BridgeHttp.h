#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "host/browser/BrowserPlayer.h"
#include "host/browser/EventHub.h"

// The bridge's small pieces of HTTP: error answers, bounded bodies, the JSON
// of a command's answer and of an event, and the names a request may carry.

// Answers `status` with the body {"error": MESSAGE}.
void answerError(httplib::Response& res, int status, const std::string& message);

// The bytes that request bodies (and the XML files being sent) may hold in
// all at once in this process: each takes its share as it grows and gives it
// back when it is done with, so that many large requests together cannot take
// more than kBodyMemoryLimit.
class BodyMemory {
public:
    static constexpr std::size_t kBodyMemoryLimit = 256u << 20;

    // The bridge's one account.
    static BodyMemory& bridge();

    // Takes bytes; false (nothing taken) when the account would pass its limit.
    bool take(std::size_t bytes);
    void give(std::size_t bytes);
    std::size_t held();
    // Sets the limit (for tests); the previous one.
    std::size_t setLimit(std::size_t bytes);

private:
    std::mutex mutex;
    std::size_t limit = kBodyMemoryLimit;
    std::size_t heldBytes = 0;
};

// A share of the bridge's BodyMemory, given back when it goes.
class BodyShare {
public:
    BodyShare() = default;
    ~BodyShare() { release(); }
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    // Grows the share to `bytes` in all; false (share unchanged) when the
    // bridge holds too much.
    bool growTo(std::size_t bytes);
    void release();

private:
    std::size_t bytes = 0;
};

// Reads the body through `reader`, keeping at most `limit` bytes (the rest is
// read and dropped, so that the connection stays usable), counted in `share`
// (by default a share given back on return). False after an error answer: 413
// for a body over the limit, 503 when the bridge holds too much in request
// bodies already, 400 for a broken body.
bool readBody(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
              std::string& body, BodyShare* share = nullptr);

// The bounds of a request's head: header lines (besides the request line) and
// bytes in all. A head beyond them is answered kHeadTooLarge and its
// connection closed.
constexpr std::size_t kMaxHeaderLines = 100;
constexpr std::size_t kMaxHeadBytes = 32u << 10;

// Counts a request's head as its bytes arrive.
class HeadMeter {
public:
    // Takes the next byte of the head; false once the head is beyond its bounds.
    bool take(char byte) {
        ++bytes;
        if (byte == '\n') {
            ++lines;
        }
        // The request line and the empty line that ends the head end in a
        // line end too.
        return bytes <= kMaxHeadBytes && lines <= kMaxHeaderLines + 2;
    }

private:
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

// The whole answer (status line, headers, JSON body) to a head beyond the bounds.
const std::string& headTooLargeAnswer();

// A page id: letters, digits, '-' and '_', at most 64 of them.
bool isPageId(const std::string& page);
// A file name of the page's directory: letters, digits, '-', '_' and dots,
// no leading dot, no "..", no directory part.
bool isPageFileName(const std::string& name);
// The content type of a file of the page by its ending; null for a kind the
// page does not serve.
const char* contentTypeOf(const std::string& name);

// A relative path of plain components (no empty, "." or ".." component, no
// backslash, no NUL), so no leading "/" either.
bool isPlainRelativePath(std::string_view path);
// The token of a page address "/s/TOKEN/..." (empty for any other path).
std::string_view pathToken(std::string_view path);
// The query parameters of `req` but "token", encoded anew ("" when none is left).
std::string queryWithoutToken(const httplib::Request& req);

// {"sets": [...] (, "actions": [...])}: the JSON of what a request set, without
// the closing brace, so that the caller may add members.
std::string replyJson(const PlayerReply& reply);
// One server-sent event; its data is one line of JSON.
std::string formatEvent(const EventHub::Event& event);
