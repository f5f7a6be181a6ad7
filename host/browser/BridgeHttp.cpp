/*
 * Supplies the HTTP helpers the bridge's routes share: JSON error answers, reading request bodies
 * against a per-request limit and a process-wide byte budget, the fixed answer for an oversized
 * head, checks on page ids, page file names and relative paths, and the JSON and server-sent-event
 * text of a command's reply. BodyMemory is a single static account behind a mutex. Each BodyShare
 * takes from it only what its body grows by and returns all of it on release or destruction, and
 * readBody ties one share to the body it reads.
 */
#include "host/browser/BridgeHttp.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/PathName.h"
#include "host/app/JsonLine.h"

namespace {

// Longest page id a page may choose.
constexpr std::size_t kLongestPageId = 64;
// Longest file name of the page.
constexpr std::size_t kLongestPageFileName = 100;

// `text` %-encoded for a query: every byte but letters, digits and "-._~".
std::string encodedForQuery(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // "a b" becomes "a%20b"; the byte is tested as unsigned char so non-ASCII bytes reach isalnum
    // in range and are then encoded.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string setsJson(const PlayerReply& reply) {
    std::string json = "[";
    for (std::size_t i = 0; i < reply.sets.size(); ++i) {
        json += i == 0 ? "" : ", ";
        json += formatVariableLine(reply.sets[i].first, reply.sets[i].second);
    }
    return json + "]";
}

std::string actionsJson(const PlayerReply& reply) {
    std::string json = "[";
    for (std::size_t i = 0; i < reply.actions.size(); ++i) {
        const auto& [action, text] = reply.actions[i];
        // Only "trace" and "link" add a second member, holding text as "text" or "address"; any
        // other action carries its name alone.
        json += i == 0 ? "{\"action\": " : ", {\"action\": ";
        json += encodeJsonString(action);
        if (action == "trace") {
            json += ", \"text\": " + encodeJsonString(text);
        } else if (action == "link") {
            json += ", \"address\": " + encodeJsonString(text);
        }
        json += "}";
    }
    return json + "]";
}

}  // namespace

void answerError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"error\": " + encodeJsonString(message) + "}", "application/json");
}

BodyMemory& BodyMemory::bridge() {
    static BodyMemory account;
    return account;
}

bool BodyMemory::take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Testing bytes > limit first keeps limit - bytes from wrapping: with a 256 MiB limit and 200
    // MiB held, taking 100 MiB fails since 200 > 156.
    if (bytes > limit || heldBytes > limit - bytes) {
        return false;
    }
    heldBytes += bytes;
    return true;
}

void BodyMemory::give(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Giving back more than is held clamps to zero instead of wrapping around.
    heldBytes -= std::min(bytes, heldBytes);
}

std::size_t BodyMemory::held() {
    std::lock_guard<std::mutex> lock(mutex);
    return heldBytes;
}

std::size_t BodyMemory::setLimit(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // The swap leaves the old limit in bytes to return; a limit set below what is held makes every
    // take fail until enough is given back.
    std::swap(limit, bytes);
    return bytes;
}

bool BodyShare::growTo(std::size_t wanted) {
    if (wanted <= bytes) {
        return true;
    }
    // Only the growth is taken from the account: a share of 10 bytes grown to 25 takes 15 more.
    if (!BodyMemory::bridge().take(wanted - bytes)) {
        return false;
    }
    bytes = wanted;
    return true;
}

void BodyShare::release() {
    BodyMemory::bridge().give(bytes);
    bytes = 0;
}

bool readBody(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
              std::string& body, BodyShare* share) {
    BodyShare ownShare;
    // Without a caller's share, the local one gives its bytes back when readBody returns.
    BodyShare& held = share != nullptr ? *share : ownShare;
    bool tooLarge = false;
    bool tooMuchHeld = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        // With limit 10 and two chunks of 6, the second makes 12 bytes, so the body is dropped;
        // later chunks land here too and are discarded.
        if (tooLarge || tooMuchHeld || body.size() + length > limit) {
            // Once the budget is exhausted, tooLarge stays false, so the answer is 503 rather than
            // 413.
            tooLarge = !tooMuchHeld;
            body.clear();
            // shrink_to_fit frees the buffer itself, and release returns its share, so a dropped
            // body stops counting against the budget.
            body.shrink_to_fit();
            held.release();
        } else if (!held.growTo(body.size() + length)) {
            // The bridge holds too much already: the rest is read and dropped.
            tooMuchHeld = true;
            body.clear();
            body.shrink_to_fit();
            held.release();
        } else {
            body.append(data, length);
        }
        // Returning true keeps the reader consuming the rest of the body, so the connection is
        // left at the next request.
        return true;
    });
    if (tooMuchHeld) {
        res.set_header("Retry-After", "1");
        answerError(res, 503, "the host holds too many requests at once; try again");
        return false;
    }
    // A 413 status already set on res is also answered as an over-limit body.
    if (tooLarge || res.status == 413) {
        answerError(res, 413,
                    "the request body is larger than " + std::to_string(limit) + " bytes");
        return false;
    }
    if (!complete) {
        answerError(res, 400, "the request body cannot be read");
        return false;
    }
    return true;
}

const std::string& headTooLargeAnswer() {
    // The answer is built once, on first use, and its Content-Length is counted from the finished
    // body.
    static const std::string answer = [] {
        const std::string body = "{\"error\": \"the request's headers are more than " +
                                 std::to_string(kMaxHeaderLines) + " lines or " +
                                 std::to_string(kMaxHeadBytes) + " bytes\"}";
        return "HTTP/1.1 431 Request Header Fields Too Large\r\n"
               "Content-Type: application/json\r\n"
               "Cache-Control: no-store\r\n"
               "Connection: close\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    return answer;
}

bool isPageId(const std::string& page) {
    // An empty id passes, since only length and characters are tested.
    if (page.size() > kLongestPageId) {
        return false;
    }
    for (const char c : page) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool isPageFileName(const std::string& name) {
    if (name.empty() || name.size() > kLongestPageFileName || name[0] == '.') {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    // ".." is refused anywhere in the name, so "a..js" fails, and "/" is outside the allowed
    // characters.
    return name.find("..") == std::string::npos;
}

const char* contentTypeOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // The extension is whatever follows the last dot and is matched case-sensitively, so
    // "page.HTML" and a name with no dot both give null.
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension == "html") {
        return "text/html; charset=utf-8";
    }
    if (extension == "js" || extension == "mjs") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == "css") {
        return "text/css; charset=utf-8";
    }
    if (extension == "json") {
        return "application/json; charset=utf-8";
    }
    if (extension == "svg") {
        return "image/svg+xml";
    }
    if (extension == "png") {
        return "image/png";
    }
    return nullptr;
}

bool isPlainRelativePath(std::string_view path) {
    for (;;) {
        const std::size_t slash = path.find('/');
        // Each slash-separated component goes to isPlainName in turn: "a/b" checks "a", then "b",
        // and "a/" checks "a", then "".
        if (!isPlainName(path.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

std::string_view pathToken(std::string_view path) {
    constexpr std::string_view kPrefix = "/s/";
    if (path.substr(0, kPrefix.size()) != kPrefix) {
        return {};
    }
    const std::string_view rest = path.substr(kPrefix.size());
    // "/s/abc/x" and "/s/abc" both give "abc", and the result views into path, so it is valid only
    // while path is.
    return rest.substr(0, rest.find('/'));
}

std::string queryWithoutToken(const httplib::Request& req) {
    std::string kept;
    for (const auto& [key, value] : req.params) {
        if (key != "token") {
            // Both keys and values are encoded again, and pairs are joined with "&" in the order
            // req.params yields them.
            kept += (kept.empty() ? "" : "&") + encodedForQuery(key) + "=" + encodedForQuery(value);
        }
    }
    return kept;
}

std::string replyJson(const PlayerReply& reply) {
    std::string json = "{\"sets\": " + setsJson(reply);
    // The "actions" member is left out when there are none, so a plain reply has "sets" alone.
    if (!reply.actions.empty()) {
        json += ", \"actions\": " + actionsJson(reply);
    }
    return json;
}

std::string formatEvent(const EventHub::Event& event) {
    std::string text;
    if (!event.name.empty()) {
        text += "event: " + event.name + "\n";
    }
    // An "event:" line appears only for a named event, and the blank line that follows the data
    // line ends the event.
    return text + "data: " + event.data + "\n\n";
}
